import axios from 'axios'
import { reactive } from 'vue'
import {
  DEFAULT_BOOK_CHANNEL,
  type Book,
  type ImportBookFields,
  type ImportPreview,
  type ImportResult,
  type ImportVolume,
  type PreviewImportOptions,
} from '@/api/books'
import { answerLost, AuthorError, failureText, localErrorText, serviceMessage } from '@/errors'
import { formatCount } from '@/format'
import type { ToastService } from '@/services/toast'
import { closingReset, type DialogTimers } from './closingReset'
import { shelfCheck, unknownOutcomeText } from './shelfCheck'

export { bookMadeSince } from './shelfCheck'

export const IMPORT_STEPS = [
  { key: 'upload', label: '上传' },
  { key: 'preview', label: '预览' },
  { key: 'info', label: '信息' },
  { key: 'done', label: '完成' },
] as const

export const IMPORT_ACCEPT = '.txt,.docx,.md,.text'
export const MAX_BOOK_NAME = 30
export const CREATING_TEXT = '正在创建作品…'
export const SCANNING_TEXT = '已导入，正在触发自动扫描…'
export const CHECKING_TEXT = '导入结果没有返回，正在核对书架…'
export const PARSING_TEXT = '解析中…'

export interface ImportForm {
  name: string
  type: number
  category_id: number | null
  intro: string
}

export const emptyImportForm = (): ImportForm => ({ name: '', type: DEFAULT_BOOK_CHANNEL, category_id: null, intro: '' })

/** The file's name without its manuscript ending, in whole characters, at most 30. */
export function nameFromFile(fileName: string): string {
  return [...fileName.replace(/\.(txt|docx|md|text)$/i, '')].slice(0, MAX_BOOK_NAME).join('')
}

export function fileSizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`
}

export const chapterCount = (preview: ImportPreview | null): number =>
  preview ? preview.volumes.reduce((sum, v) => sum + v.chapters.length, 0) : 0

/** The volumes to send: emptied ones dropped, blank names given their defaults. */
export function importVolumes(preview: ImportPreview): ImportVolume[] {
  return preview.volumes
    .filter((v) => v.chapters.length > 0)
    .map((v) => ({
      name: v.name.trim() ? v.name : '未命名卷',
      chapters: v.chapters.map((c) => ({ name: c.name.trim() ? c.name : '未命名章节', content: c.content })),
    }))
}

export function importBook(form: ImportForm): ImportBookFields {
  const book: ImportBookFields = { name: form.name.trim(), type: form.type, category_id: form.category_id ?? 0 }
  if (form.intro.trim()) book.intro = form.intro
  return book
}

/** The line under the drop zone while a parse runs: the upload's share, then the wait for the answer. */
export const parseProgressText = (uploadPercent: number): string =>
  uploadPercent < 100 ? `上传中 ${uploadPercent}%` : PARSING_TEXT

/**
 * The success toast; a warning naming both counts when the service took fewer chapters than were sent.
 * A count the answer did not give is unknown, not zero: the toast then names the characters alone.
 */
export function importedToast(result: ImportResult, sent: number): { kind: 'success' | 'warning'; text: string } {
  if (result.chapters_count === null) return { kind: 'success', text: `已导入：${formatCount(result.total_words)} 字` }
  if (result.chapters_count < sent) {
    return { kind: 'warning', text: `只导入了 ${result.chapters_count} 章（提交了 ${sent} 章）· ${formatCount(result.total_words)} 字，请在编辑器里核对` }
  }
  return { kind: 'success', text: `已导入：${result.chapters_count} 章 · ${formatCount(result.total_words)} 字` }
}

/** The error line of a failed parse: the service's message, else the local text of a failed call or of our own error, else a fixed one. */
export function parseErrorText(error: unknown): string {
  const known = axios.isAxiosError(error) || error instanceof AuthorError
  if (!known) console.error('[import] parse failed', error)
  return serviceMessage(error) ?? (known ? localErrorText(error) : '解析失败')
}

/** The toast of an import whose answer never came but whose book is on the shelf. */
export const foundToast = (book: Book): string =>
  `已导入：《${book.name}》· ${formatCount(book.words_count ?? 0)} 字（导入结果没有返回，已在书架上找到）`

/** Drag feedback on the zone: nested enter/leave pairs keep it lit until the pointer really leaves. */
export interface DragState {
  depth: number
  over: boolean
}
export function dragStep(state: DragState, event: 'enter' | 'over' | 'leave' | 'drop'): DragState {
  switch (event) {
    case 'enter':
      return { depth: state.depth + 1, over: true }
    case 'over':
      return { depth: state.depth, over: true }
    case 'leave':
      return state.depth - 1 <= 0 ? { depth: 0, over: false } : { depth: state.depth - 1, over: state.over }
    case 'drop':
      return { depth: 0, over: false }
  }
}

export interface ImportWizardDeps extends DialogTimers {
  previewImport(file: File, aiAssist: boolean, options: PreviewImportOptions): Promise<ImportPreview | null>
  createImport(book: ImportBookFields, volumes: ImportVolume[]): Promise<ImportResult>
  startBookScan(bookId: number): Promise<void>
  listMyBooks(): Promise<Book[]>
  toast: ToastService
  created(bookId: number): void
  openEditor(bookId: number): void
  close(): void
}

export function createImportWizard(deps: ImportWizardDeps) {
  const state = reactive({
    step: 0,
    file: null as File | null,
    aiAssist: true,
    error: '',
    drag: { depth: 0, over: false } as DragState,
    preview: null as ImportPreview | null,
    form: emptyImportForm(),
    autoScan: false,
    progress: CREATING_TEXT,
    parsing: false,
    uploadPercent: 0,
    creating: false,
  })
  const busy = () => state.parsing || state.creating
  let parseAbort: AbortController | null = null
  let gone = false
  const shelf = shelfCheck(deps)
  /** An import whose outcome stayed unknown: its name and the shelf from before it, checked before the next one. */
  let unsettled: { name: string; before: Set<number> | null } | null = null
  /** The import landed: the wizard makes no second book until it is emptied. */
  let imported = false

  const reset = closingReset(() => {
    state.step = 0
    state.file = null
    state.preview = null
    state.form = emptyImportForm()
    state.autoScan = false
    state.error = ''
    state.drag = { depth: 0, over: false }
    imported = false
  }, deps)

  function showChanged(show: boolean): void {
    reset.showChanged(show)
  }
  function requestClose(): void {
    if (!busy()) deps.close()
  }

  function chooseFile(file: File | null | undefined): void {
    if (!file || busy()) return
    state.file = file
    state.error = ''
    if (state.form.name === '') state.form.name = nameFromFile(file.name)
  }
  function clearFile(): void {
    if (!busy()) state.file = null
  }
  function drag(event: 'enter' | 'over' | 'leave' | 'drop'): void {
    state.drag = dragStep(state.drag, event)
  }

  /** A click on a done step goes back to it; the bar does not react while busy. */
  function goTo(step: number): void {
    if (!busy() && step < state.step) state.step = step
  }
  function next(): void {
    if (state.step === 1 && chapterCount(state.preview) > 0) state.step = 2
  }
  function back(): void {
    if (!busy() && (state.step === 1 || state.step === 2)) state.step--
  }

  function removeVolume(index: number): void {
    if (state.preview && state.preview.volumes.length > 1) state.preview.volumes.splice(index, 1)
  }
  function removeChapter(volume: number, chapter: number): void {
    state.preview?.volumes[volume]?.chapters.splice(chapter, 1)
  }

  async function parse(): Promise<void> {
    const file = state.file
    if (!file || busy()) return
    state.parsing = true
    state.uploadPercent = 0
    state.error = ''
    const abort = new AbortController()
    parseAbort = abort
    try {
      const preview = await deps.previewImport(file, state.aiAssist, {
        signal: abort.signal,
        onUploadProgress: (percent) => {
          if (!gone) state.uploadPercent = Math.max(state.uploadPercent, percent)
        },
      })
      if (gone) return
      if (!preview || !Array.isArray(preview.volumes) || preview.volumes.length === 0) state.error = '解析后没找到任何内容'
      else {
        state.preview = preview
        state.step = 1
      }
    } catch (error) {
      if (gone) return
      state.error = parseErrorText(error)
    } finally {
      if (parseAbort === abort) parseAbort = null
      state.parsing = false
    }
  }

  async function scan(bookId: number): Promise<void> {
    state.progress = SCANNING_TEXT
    try {
      await deps.startBookScan(bookId)
      deps.toast.info('扫描已在后台启动，稍后在笔记本里查看')
    } catch (error) {
      const message = serviceMessage(error)
      if (message) deps.toast.warning(`扫描未启动：${message}`)
    }
  }

  /**
   * Never aborted: once sent, an import may have been carried out, so its answer is always reported.
   * An answer that may hide a landed import (none, a 5xx, a garbled one) is checked against the shelf,
   * and what the shelf shows is the result; only a book not found leaves the retry to the author.
   */
  async function startImport(): Promise<void> {
    const preview = state.preview
    const name = state.form.name.trim()
    if (!preview || !name || busy() || imported) return
    state.creating = true
    state.step = 3
    state.progress = CREATING_TEXT
    const volumes = importVolumes(preview)
    const sent = volumes.reduce((sum, v) => sum + v.chapters.length, 0)
    let bookId: number | null = null
    let lost: unknown = null
    try {
      const earlier = unsettled
      const landed = earlier ? await shelf.madeSince(earlier.name, earlier.before, 1) : null
      const before = earlier?.before ?? (await shelf.idsBefore())
      if (landed) {
        deps.toast.success(foundToast(landed))
        bookId = landed.id
      } else {
        try {
          const result = await deps.createImport(importBook(state.form), volumes)
          const toast = importedToast(result, sent)
          deps.toast[toast.kind](toast.text)
          bookId = result.book_id
        } catch (error) {
          if (!answerLost(error)) throw error
          state.progress = CHECKING_TEXT
          const found = await shelf.madeSince(name, before)
          if (!found) {
            unsettled = earlier ?? { name, before }
            lost = error
            throw error
          }
          deps.toast.success(foundToast(found))
          bookId = found.id
        }
      }
      unsettled = null
      imported = true
      if (state.autoScan) await scan(bookId)
      if (gone) return
      deps.created(bookId)
      deps.close()
      deps.openEditor(bookId)
    } catch (error) {
      if (lost !== null) deps.toast.warning(unknownOutcomeText('导入', lost))
      else deps.toast.error(failureText('创建', error))
      if (!gone) state.step = 2
    } finally {
      state.creating = false
    }
  }

  /** The wizard went away: a running parse is aborted, an import only stops steering the page. */
  function dispose(): void {
    gone = true
    reset.cancel()
    parseAbort?.abort()
    parseAbort = null
  }

  return {
    state,
    busy,
    showChanged,
    requestClose,
    chooseFile,
    clearFile,
    drag,
    goTo,
    next,
    back,
    removeVolume,
    removeChapter,
    parse,
    startImport,
    dispose,
  }
}

export type ImportWizardController = ReturnType<typeof createImportWizard>
