import axios from 'axios'
import { reactive } from 'vue'
import type { Book, BookUpdateFields } from '@/api/books'
import { errorText, failureText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import type { BookChange } from '@/workspace/shelf'

export const SETTINGS_TABS = [
  { key: 'meta', label: '详情' },
  { key: 'cover', label: '封面' },
  { key: 'danger', label: '更多' },
] as const
export type SettingsTab = (typeof SETTINGS_TABS)[number]['key']

export const COVER_STYLES = [
  { key: 'realistic', label: '写实' },
  { key: 'anime', label: '二次元' },
  { key: 'ink', label: '水墨' },
] as const
export type CoverStyle = (typeof COVER_STYLES)[number]['key']

export const COVER_ACCEPT = 'image/jpeg,image/png,image/webp'

export interface SettingsForm {
  name: string
  one_liner: string
  intro: string
  type: number
  category_id: number
  target_words: number
  serial_status: number
  cover_image: string
}

/** A number the service may have sent as text ("2"); anything unusable counts as the fallback. */
function count(value: unknown, fallback: number): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN
  return Number.isFinite(n) ? n : fallback
}
const text = (value: unknown): string => (typeof value === 'string' ? value : '')

export function formFromBook(book: Partial<Book> | null | undefined): SettingsForm {
  const b = (book ?? {}) as Record<string, unknown>
  return {
    name: text(b.name),
    one_liner: text(b.one_liner),
    intro: text(b.intro),
    type: count(b.type, 1),
    category_id: count(b.category_id, 0),
    target_words: count(b.target_words, 0),
    serial_status: count(b.serial_status, 0),
    cover_image: text(b.cover_image),
  }
}

/** All seven details, changed or not: the service takes the dialog's form as the whole truth. */
export function detailFields(form: SettingsForm): BookUpdateFields {
  return {
    name: form.name.trim(),
    one_liner: form.one_liner,
    intro: form.intro,
    type: form.type,
    category_id: form.category_id,
    target_words: form.target_words,
    serial_status: form.serial_status,
  }
}

/** An out-of-quota refusal (402) is a warning in the service's words; anything else a failure. */
export function coverFailure(error: unknown): { kind: 'warning' | 'error'; text: string } {
  if (axios.isAxiosError(error) && error.response?.status === 402) return { kind: 'warning', text: errorText(error) }
  return { kind: 'error', text: failureText('生成', error) }
}

export interface SettingsDeps {
  updateBook(id: number, fields: BookUpdateFields): Promise<Book>
  uploadBookCover(id: number, file: File): Promise<{ cover_image: string }>
  generateBookCover(id: number, options: { style: string; apply: boolean }): Promise<{ image_url: string }>
  deleteBook(id: number): Promise<void>
  toast: ToastService
  dialog: DialogService
  updated(change: BookChange): void
  deleted(id: number): void
  close(): void
}

export function createBookSettings(deps: SettingsDeps) {
  const state = reactive({
    book: null as Book | null,
    form: formFromBook(null),
    tab: 'meta' as SettingsTab,
    saving: false,
    uploading: false,
    generating: false,
    preview: '',
    style: 'realistic' as CoverStyle,
  })
  // Each opening has its own number, so an answer meant for an earlier one touches nothing.
  let opening = 0
  const busy = () => state.saving || state.uploading || state.generating

  function open(book: Book | null): void {
    opening++
    state.book = book
    state.form = formFromBook(book)
    state.tab = 'meta'
    state.preview = ''
  }
  /** The dialog went away (closed or unmounted): late answers are dropped. */
  function gone(): void {
    opening++
    state.saving = state.uploading = state.generating = false
  }
  function requestClose(): void {
    if (!busy()) deps.close()
  }

  async function save(): Promise<void> {
    const book = state.book
    if (!book || state.form.name.trim() === '' || state.saving) return
    const mine = opening
    state.saving = true
    try {
      const saved = await deps.updateBook(book.id, detailFields(state.form))
      if (mine !== opening) return
      deps.toast.success('已保存')
      deps.updated({ id: book.id, name: saved?.name ?? state.form.name.trim() })
      state.saving = false
      deps.close()
    } catch (error) {
      if (mine === opening) deps.toast.error(failureText('保存', error))
    } finally {
      if (mine === opening) state.saving = false
    }
  }

  async function upload(file: File | undefined): Promise<void> {
    const book = state.book
    if (!book || !file || state.uploading) return
    const mine = opening
    state.uploading = true
    try {
      const { cover_image } = await deps.uploadBookCover(book.id, file)
      if (mine !== opening) return
      state.form.cover_image = cover_image
      deps.updated({ id: book.id, cover_image })
      deps.toast.success('封面已更新')
    } catch (error) {
      if (mine === opening) deps.toast.error(failureText('上传', error))
    } finally {
      if (mine === opening) state.uploading = false
    }
  }

  async function generate(): Promise<void> {
    const book = state.book
    if (!book || state.generating) return
    const mine = opening
    state.generating = true
    state.preview = ''
    try {
      const { image_url } = await deps.generateBookCover(book.id, { style: state.style, apply: false })
      if (mine === opening) state.preview = image_url
    } catch (error) {
      if (mine !== opening) return
      const failure = coverFailure(error)
      deps.toast[failure.kind](failure.text)
    } finally {
      if (mine === opening) state.generating = false
    }
  }

  async function applyPreview(): Promise<void> {
    const book = state.book
    const url = state.preview
    if (!book || !url) return
    const mine = opening
    try {
      await deps.updateBook(book.id, { cover_image: url })
      if (mine !== opening) return
      state.form.cover_image = url
      deps.updated({ id: book.id, cover_image: url })
      state.preview = ''
      deps.toast.success('封面已应用')
    } catch (error) {
      if (mine === opening) deps.toast.error(failureText('应用', error))
    }
  }

  async function remove(): Promise<void> {
    const book = state.book
    if (!book) return
    const sure = await deps.dialog.confirm({
      title: '确认移到回收站？',
      content: `《${book.name}》会被隐藏，30 天内可在「回收站」还原。`,
      positiveText: '确认删除',
      negativeText: '取消',
    })
    if (!sure) return
    try {
      await deps.deleteBook(book.id)
      deps.toast.success('已移到回收站')
      deps.deleted(book.id)
      deps.close()
    } catch (error) {
      deps.toast.error(failureText('删除', error))
    }
  }

  return { state, busy, open, gone, requestClose, save, upload, generate, applyPreview, remove }
}

export type BookSettingsController = ReturnType<typeof createBookSettings>
