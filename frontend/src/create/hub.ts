import type { Book } from '@/api/books'
import type { BookStructure } from '@/api/chapters'
import type { CustomNotebook, NotebookFields } from '@/api/customNotebooks'
import type { QuickNote, QuickNoteFields } from '@/api/notebook'
import { answerLost, failureText } from '@/errors'
import type { ToastService } from '@/services/toast'

export interface RecentChapter {
  id: number
  name: string
  book_id: number
  book_name: string
  words_count: number
  updated_at: string
}

export const RECENT_BOOKS = 5
export const RECENT_CHAPTERS = 6
export const QUICK_NOTE_MAX = 2000
export const ESSAY_NOTEBOOK: Readonly<Required<Pick<NotebookFields, 'name' | 'description' | 'color'>>> = Object.freeze({
  name: '随笔',
  description: '短文 / 散文 / 不归属任何作品',
  color: '#FFA726',
})

/** Every chapter of the given structures, latest change first; a missing time goes last, equal times keep their order. */
export function recentChapters(structures: { book: Pick<Book, 'id' | 'name'>; structure: BookStructure | null }[]): RecentChapter[] {
  const entries: RecentChapter[] = []
  for (const { book, structure } of structures) {
    for (const volume of structure?.volumes ?? []) {
      for (const c of volume.chapters) {
        entries.push({ id: c.id, name: c.name, book_id: book.id, book_name: book.name, words_count: c.words_count ?? 0, updated_at: c.updated_at ?? '' })
      }
    }
  }
  // Array.prototype.sort is stable, so chapters of the same second stay in the books' order.
  return entries.sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0)).slice(0, RECENT_CHAPTERS)
}

export interface RecentApi {
  listMyBooks: () => Promise<Book[]>
  getBookStructure: (bookId: number) => Promise<BookStructure>
}

/** The chapters to continue with: a failed shelf throws, a book whose structure fails is only left out. */
export async function loadRecentChapters(api: RecentApi): Promise<RecentChapter[]> {
  const books = await api.listMyBooks()
  const first = books.slice(0, RECENT_BOOKS)
  const structures = await Promise.all(first.map((book) => api.getBookStructure(book.id).catch(() => null)))
  return recentChapters(first.map((book, i) => ({ book, structure: structures[i] ?? null })))
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

export function relativeWhen(iso: string | null | undefined, now: number): string {
  const at = iso ? Date.parse(iso) : NaN
  if (!Number.isFinite(at)) return '未知'
  const ago = now - at
  if (ago < MINUTE) return '刚刚'
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)} 分钟前`
  if (ago < DAY) return `${Math.floor(ago / HOUR)} 小时前`
  if (ago < 7 * DAY) return `${Math.floor(ago / DAY)} 天前`
  const d = new Date(at)
  return `${d.getMonth() + 1}-${d.getDate()}`
}

export interface HubApi {
  createQuickNote: (fields: QuickNoteFields) => Promise<QuickNote>
  listCustomNotebooks: () => Promise<CustomNotebook[]>
  createCustomNotebook: (fields: NotebookFields) => Promise<CustomNotebook>
}

export interface QuickNoteState {
  text: string
  saving: boolean
}

/**
 * The hub's two writing actions; each ignores a second start while its request runs. Once the hub is
 * left (`dispose`), a late answer steers nothing: no navigation, no toast.
 */
export function createHubActions(deps: { api: HubApi; toast: ToastService; openNotebook: (id: number) => void }) {
  let openingEssay = false
  let gone = false

  /** True when the note was saved (its dialog may close); the text is emptied then. */
  async function saveQuickNote(note: QuickNoteState): Promise<boolean> {
    const content = note.text.trim()
    if (!content || note.saving) return false
    note.saving = true
    try {
      await deps.api.createQuickNote({ content })
      note.text = ''
      deps.toast.success('已保存到闪念')
      return true
    } catch (error) {
      deps.toast.error(failureText('保存', error))
      return false
    } finally {
      note.saving = false
    }
  }

  const findEssay = async () => (await deps.api.listCustomNotebooks()).find((n) => n.name === ESSAY_NOTEBOOK.name) ?? null

  /** A create whose answer was lost may have made the notebook: the list is asked again before anything else. */
  async function createEssay(): Promise<CustomNotebook> {
    try {
      return await deps.api.createCustomNotebook({ ...ESSAY_NOTEBOOK })
    } catch (error) {
      const made = answerLost(error) ? await findEssay().catch(() => null) : null
      if (made) return made
      throw error
    }
  }

  async function openEssayNotebook(): Promise<void> {
    if (openingEssay || gone) return
    openingEssay = true
    try {
      const existing = await findEssay()
      if (gone) return
      const notebook = existing ?? (await createEssay())
      if (!gone) deps.openNotebook(notebook.id)
    } catch (error) {
      if (!gone) deps.toast.error(failureText('打开', error))
    } finally {
      openingEssay = false
    }
  }

  function dispose(): void {
    gone = true
  }

  return { saveQuickNote, openEssayNotebook, dispose }
}
