import { listMyBooks, type Book } from '@/api/books'
import {
  bindOutlineBook,
  getOutline,
  importOutlineToWorldbuild,
  updateOutlineChapter,
  type Outline,
} from '@/api/outline'
import { answerLost, AuthorError, errorText, failureText } from '@/errors'
import { discardQuestion } from '@/services/closeGuard'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { outlineMarkdown } from './outlineText'
import { insertCitation } from './settingLinks'
import type { PickableSetting, PickerTab } from './settingPicker'

export interface DetailState {
  outline: Outline | null
  /** "加载失败：<text>" when the outline cannot be shown. */
  loadError: string
  importing: boolean
  bind: { shown: boolean; books: Book[]; loading: boolean; loadError: string; binding: boolean }
  edit: { position: number | null; summary: string; key_events: string[] }
  saving: boolean
  picker: { shown: boolean; loading: boolean; search: string; tab: PickerTab; records: PickableSetting[] }
}

export const emptyDetailState = (): DetailState => ({
  outline: null,
  loadError: '',
  importing: false,
  bind: { shown: false, books: [], loading: false, loadError: '', binding: false },
  edit: { position: null, summary: '', key_events: [] },
  saving: false,
  picker: { shown: false, loading: false, search: '', tab: 'all', records: [] },
})

export interface DetailApi {
  getOutline: typeof getOutline
  updateOutlineChapter: typeof updateOutlineChapter
  bindOutlineBook: typeof bindOutlineBook
  importOutlineToWorldbuild: typeof importOutlineToWorldbuild
  listMyBooks: () => Promise<Book[]>
  listSettings: (bookId: number) => Promise<{ items: PickableSetting[] }>
}

export interface DetailDeps {
  toast: ToastService
  dialogs: DialogService
  openEditor: (bookId: number) => void
  openWorldbuild: (bookId: number, highlight?: number) => void
  copyText: (text: string) => Promise<void>
  api: Partial<DetailApi> & Pick<DetailApi, 'listSettings'>
}

/** The route's id when it names an outline: a positive integer. */
export function outlineIdOf(raw: unknown): number | null {
  const text = Array.isArray(raw) ? raw[0] : raw
  if (typeof text !== 'string' || !/^\d+$/.test(text)) return null
  const id = Number(text)
  return Number.isSafeInteger(id) && id > 0 ? id : null
}

const BEAT_DISCARD = discardQuestion('这一章的梗概改动还没有保存。')

/**
 * The outline detail's behaviour without its view. Every answer is checked against the outline still
 * shown, so a route to another outline, a late reload or a late picker list changes nothing.
 */
export function createDetailSession(state: DetailState, deps: DetailDeps) {
  const api: DetailApi = {
    getOutline,
    updateOutlineChapter,
    bindOutlineBook,
    importOutlineToWorldbuild,
    listMyBooks,
    ...deps.api,
  }
  /** Which outline the page shows; bumps on every route change. */
  let shownId: number | null = null
  let visit = 0
  let picked = false

  const current = (id: number, mine: number) => shownId === id && visit === mine
  const boundBookId = () => state.outline?.book?.id ?? null

  async function fetchOutline(id: number, mine: number): Promise<void> {
    try {
      const outline = await api.getOutline(id)
      if (!current(id, mine)) return
      if (!outline) throw new AuthorError('大纲不存在')
      state.outline = outline
      state.loadError = ''
    } catch (error) {
      if (current(id, mine) && !state.outline) state.loadError = failureText('加载', error)
    }
  }

  /** A new visit: everything of the previous outline is dropped. */
  async function open(rawId: unknown): Promise<void> {
    const mine = ++visit
    Object.assign(state, emptyDetailState())
    picked = false
    const id = outlineIdOf(rawId)
    shownId = id
    if (id === null) {
      state.loadError = failureText('加载', new AuthorError('大纲编号不正确'))
      return
    }
    await fetchOutline(id, mine)
  }

  async function runImport(): Promise<void> {
    const outline = state.outline
    if (!outline?.book || state.importing) return
    const id = outline.id
    const mine = visit
    state.importing = true
    try {
      const { message } = await api.importOutlineToWorldbuild(id)
      if (!current(id, mine)) return
      deps.toast.success(message || '已导入')
      await fetchOutline(id, mine)
    } catch (error) {
      if (current(id, mine)) deps.toast.error(failureText('导入', error))
    } finally {
      if (current(id, mine)) state.importing = false
    }
  }

  async function loadBooks(): Promise<void> {
    const mine = visit
    state.bind.loading = true
    state.bind.loadError = ''
    try {
      const books = await api.listMyBooks()
      if (mine === visit) state.bind.books = books
    } catch (error) {
      if (mine === visit) state.bind.loadError = `加载失败：${errorText(error)}`
    } finally {
      if (mine === visit) state.bind.loading = false
    }
  }

  function openBind(): void {
    state.bind.shown = true
    if (!state.bind.books.length && !state.bind.loading) void loadBooks()
  }

  /** The book the outline is bound to after a bind whose answer was lost, when the bind took. */
  async function boundAfterAll(id: number, mine: number, choice: { mode: 'create' } | { mode: 'existing'; book_id: number }): Promise<{ id: number; name: string } | null> {
    try {
      const outline = await api.getOutline(id)
      const book = outline?.book
      if (!book || (choice.mode === 'existing' && book.id !== choice.book_id)) return null
      if (current(id, mine) && state.outline) state.outline.book = book
      return book
    } catch {
      return null
    }
  }

  async function bind(choice: { mode: 'create' } | { mode: 'existing'; book_id: number }): Promise<void> {
    const outline = state.outline
    if (!outline || state.bind.binding) return
    state.bind.binding = true
    const id = outline.id
    const mine = visit
    const done = (text: string, bookId: number) => {
      deps.toast.success(text)
      state.bind.shown = false
      deps.openEditor(bookId)
    }
    try {
      const result = await api.bindOutlineBook(id, choice)
      done(choice.mode === 'existing' ? `已绑定到《${result.book_name}》` : result.created ? `已创建《${result.book_name}》` : `已绑定《${result.book_name}》`, result.book_id)
    } catch (error) {
      // No answer: the service may have made the book. The outline says whether it is bound now,
      // so asking again never makes a second one.
      const book = answerLost(error) ? await boundAfterAll(id, mine, choice) : null
      if (book) done(choice.mode === 'create' ? `已创建《${book.name}》` : `已绑定到《${book.name}》`, book.id)
      else deps.toast.error(failureText(choice.mode === 'create' ? '开书' : '绑定', error))
    } finally {
      state.bind.binding = false
    }
  }

  const editedBeat = () => (state.edit.position === null ? undefined : state.outline?.chapters[state.edit.position])

  function hasUnsavedEdit(): boolean {
    const beat = editedBeat()
    if (!beat) return false
    const events = beat.key_events ?? []
    return state.edit.summary !== (beat.summary ?? '') || state.edit.key_events.length !== events.length || state.edit.key_events.some((e, i) => e !== events[i])
  }

  /** True when nothing unsaved is lost, or the author chose to drop it. */
  async function confirmDiscard(): Promise<boolean> {
    if (!hasUnsavedEdit()) return true
    return deps.dialogs.confirm(BEAT_DISCARD)
  }

  async function startEdit(position: number): Promise<void> {
    const beat = state.outline?.chapters[position]
    if (!state.outline?.book || !beat || state.saving || state.edit.position === position) return
    const mine = visit
    if (!(await confirmDiscard()) || mine !== visit) return
    state.edit = { position, summary: beat.summary ?? '', key_events: [...(beat.key_events ?? [])] }
  }

  function cancelEdit(): void {
    if (state.saving) return
    state.edit = { position: null, summary: '', key_events: [] }
  }

  async function saveEdit(): Promise<void> {
    const outline = state.outline
    const position = state.edit.position
    if (!outline || position === null || state.saving) return
    const id = outline.id
    const mine = visit
    state.saving = true
    try {
      // The save owns what it sent; what is typed meanwhile stays in the open box, unsaved.
      const sent = { summary: state.edit.summary, key_events: [...state.edit.key_events] }
      const { chapter, mentions } = await api.updateOutlineChapter(id, position, sent)
      if (!current(id, mine)) return
      const beat = state.outline!.chapters[position]
      if (beat) Object.assign(beat, chapter)
      deps.toast.success(mentions.length > 0 ? `已保存（${mentions.length} 个设定引用）` : '已保存')
      const edit = state.edit
      const untouched = edit.position === position && edit.summary === sent.summary && edit.key_events.length === sent.key_events.length && edit.key_events.every((e, i) => e === sent.key_events[i])
      if (untouched) state.edit = { position: null, summary: '', key_events: [] }
    } catch (error) {
      if (current(id, mine)) deps.toast.error(failureText('保存', error))
    } finally {
      if (current(id, mine)) state.saving = false
    }
  }

  async function openPicker(): Promise<void> {
    const bookId = boundBookId()
    if (bookId === null || state.edit.position === null) return
    state.picker.shown = true
    state.picker.search = ''
    if (picked && state.picker.records.length) return
    const id = shownId!
    const mine = visit
    state.picker.loading = true
    try {
      const { items } = await api.listSettings(bookId)
      if (!current(id, mine) || boundBookId() !== bookId) return
      state.picker.records = items
      picked = true
    } catch (error) {
      if (current(id, mine)) deps.toast.error(failureText('加载设定', error))
    } finally {
      if (current(id, mine)) state.picker.loading = false
    }
  }

  function closePicker(): void {
    state.picker.shown = false
  }

  function pick(record: { id: number; name: string }): void {
    if (state.edit.position === null) return
    state.edit.summary = insertCitation(state.edit.summary, record)
    state.picker.shown = false
  }

  function goAddSettings(): void {
    const bookId = boundBookId()
    state.picker.shown = false
    if (bookId !== null) deps.openWorldbuild(bookId)
  }

  /** A citation chip: inert until the outline is bound to a book. */
  function openCitation(settingId: number): void {
    const bookId = boundBookId()
    if (bookId !== null) deps.openWorldbuild(bookId, settingId)
  }

  async function copyMarkdown(): Promise<void> {
    if (!state.outline) return
    try {
      await deps.copyText(outlineMarkdown(state.outline))
      deps.toast.success('已复制 Markdown 到剪贴板')
    } catch {
      deps.toast.error('复制失败')
    }
  }

  function dispose(): void {
    visit++
    shownId = null
  }

  return {
    open,
    runImport,
    openBind,
    loadBooks,
    bind,
    hasUnsavedEdit,
    confirmDiscard,
    startEdit,
    cancelEdit,
    saveEdit,
    openPicker,
    closePicker,
    pick,
    goAddSettings,
    openCitation,
    copyMarkdown,
    dispose,
  }
}
