import type { State } from '../state.js'
import { nextStamp } from './library.js'
import { moveToTrash, trashEntries } from './trash.js'

export interface QuickNoteRecord {
  id: number
  user_id: number
  content: string
  book_id: number | null
  source?: string
  pinned_at: string | null
  created_at: string
}

export interface NotebookRecord {
  id: number
  user_id: number
  name: string
  description: string
  color: string
  cover: string
  created_at: string
  updated_at: string
}

export interface NoteRecord {
  id: number
  notebook_id: number
  title: string
  content_html: string
  words_count: number
  created_at: string
  updated_at: string
}

export interface Notebooks {
  quickNotes: QuickNoteRecord[]
  notebooks: NotebookRecord[]
  notes: NoteRecord[]
}

const notebooksArea = {
  name: 'notebooks',
  seed: (state: State): Notebooks => seedNotebooks(state),
}

export const SEEDED_NOTEBOOK_ID = 601
export const EMPTY_NOTEBOOK_ID = 602
/** A note written by another client as HTML that the Markdown editor would not give back unchanged. */
export const FOREIGN_HTML_NOTE_ID = 6003
export const FOREIGN_HTML = '<div class="imported"><b>沈砚</b>：灯塔看守<br>年纪 <span style="color:#c00">三十</span></div><p>  旧港口的<u>钟声</u>。</p>'

function seedNotebooks(state: State): Notebooks {
  const hoursAgo = (h: number) => new Date(state.clock.now() - h * 3600_000).toISOString()
  const at = hoursAgo(26)
  const note = (id: number, title: string, html: string, when: string): NoteRecord => ({
    id,
    notebook_id: SEEDED_NOTEBOOK_ID,
    title,
    content_html: html,
    words_count: htmlWords(html),
    created_at: when,
    updated_at: when,
  })
  return {
    quickNotes: [],
    notebooks: [
      { id: SEEDED_NOTEBOOK_ID, user_id: 1, name: '素材本', description: '随手收集的素材', color: '#42A5F5', cover: '', created_at: at, updated_at: at },
      { id: EMPTY_NOTEBOOK_ID, user_id: 1, name: '空白本', description: '', color: '', cover: '', created_at: hoursAgo(50), updated_at: hoursAgo(50) },
    ],
    // Listed newest first: the weather note opens first.
    notes: [
      note(6001, '雾港的天气', '<p>雾港的冬天多雾，<strong>清晨</strong>最浓。</p>', at),
      note(6002, '灯塔', '<h2>灯塔</h2><p>夜里每隔十秒亮一次。</p>', hoursAgo(27)),
      note(FOREIGN_HTML_NOTE_ID, '人物小传', FOREIGN_HTML, hoursAgo(28)),
    ],
  }
}

export function notebooks(state: State): Notebooks {
  return state.area(notebooksArea)
}

/** The characters of a note: tags removed, entities read as one character, white space not counted. */
export function htmlWords(html: string): number {
  const plain = html.replace(/<[^>]*>/g, '').replace(/&(#\d+|#x[0-9a-f]+|[a-z]+);/gi, 'x')
  let n = 0
  for (const ch of plain) if (!/\s/u.test(ch)) n++
  return n
}

export function ownNotebook(state: State, userId: number, id: number | null): NotebookRecord | undefined {
  return notebooks(state).notebooks.find((n) => n.id === id && n.user_id === userId)
}

export function ownNote(state: State, userId: number, id: number | null): NoteRecord | undefined {
  const note = notebooks(state).notes.find((n) => n.id === id)
  return note && ownNotebook(state, userId, note.notebook_id) ? note : undefined
}

export function notesOf(state: State, notebookId: number): NoteRecord[] {
  return notebooks(state).notes.filter((n) => n.notebook_id === notebookId)
}

export function notebookView(state: State, nb: NotebookRecord) {
  return {
    id: nb.id,
    name: nb.name,
    ...(nb.description ? { description: nb.description } : {}),
    ...(nb.color ? { color: nb.color } : {}),
    ...(nb.cover ? { cover: nb.cover } : {}),
    notes_count: notesOf(state, nb.id).length,
    updated_at: nb.updated_at,
  }
}

export function noteRow(note: NoteRecord) {
  return { id: note.id, notebook_id: note.notebook_id, title: note.title, words_count: note.words_count, updated_at: note.updated_at }
}

export function noteView(note: NoteRecord) {
  return { ...noteRow(note), content_html: note.content_html }
}

export function addNotebook(state: State, userId: number, fields: { name: string; description?: string; color?: string }): NotebookRecord {
  const stamp = state.clock.iso()
  const nb: NotebookRecord = {
    id: state.nextId('notebook', 700),
    user_id: userId,
    name: fields.name,
    description: fields.description ?? '',
    color: fields.color ?? '',
    cover: '',
    created_at: stamp,
    updated_at: stamp,
  }
  notebooks(state).notebooks.push(nb)
  return nb
}

export function addNote(state: State, nb: NotebookRecord, fields: { title: string; content_html: string }, id?: number): NoteRecord {
  const stamp = nextStamp(state)
  const note: NoteRecord = {
    id: id ?? state.nextId('note', 7000),
    notebook_id: nb.id,
    title: fields.title,
    content_html: fields.content_html,
    words_count: htmlWords(fields.content_html),
    created_at: stamp,
    updated_at: stamp,
  }
  notebooks(state).notes.push(note)
  nb.updated_at = nextStamp(state, nb.updated_at)
  return note
}

/** A notebook goes into the trash with the notes it holds; they come back with it. */
export function trashNotebook(state: State, nb: NotebookRecord, deletedAt?: string): void {
  // The seeded trash files notes under the seeded notebook; it must exist before that notebook can leave.
  trashEntries(state)
  const area = notebooks(state)
  const held = notesOf(state, nb.id)
  area.notebooks = area.notebooks.filter((n) => n !== nb)
  area.notes = area.notes.filter((n) => n.notebook_id !== nb.id)
  moveToTrash(state, {
    type: 'notebook',
    id: nb.id,
    user_id: nb.user_id,
    name: nb.name,
    meta: `${held.length} 条笔记`,
    detail: { notes_count: held.length },
    deleted_at: deletedAt,
    restore: () => {
      const now = notebooks(state)
      now.notebooks.push(nb)
      now.notes.push(...held)
      return null
    },
  })
}

export function trashNote(state: State, userId: number, note: NoteRecord, deletedAt?: string): void {
  trashEntries(state)
  const area = notebooks(state)
  area.notes = area.notes.filter((n) => n !== note)
  const nb = ownNotebook(state, userId, note.notebook_id)
  if (nb) nb.updated_at = nextStamp(state, nb.updated_at)
  moveToTrash(state, {
    type: 'note',
    id: note.id,
    user_id: userId,
    name: note.title || '无标题笔记',
    meta: nb ? `${nb.name} · ${note.words_count} 字` : `${note.words_count} 字`,
    parent: { type: 'notebook', id: note.notebook_id },
    detail: { title: note.title, words_count: note.words_count },
    deleted_at: deletedAt,
    restore: () => {
      const home = ownNotebook(state, userId, note.notebook_id)
      if (!home) return '所属笔记本已删除，请先恢复笔记本'
      notebooks(state).notes.push(note)
      home.updated_at = nextStamp(state, home.updated_at)
      return null
    },
  })
}
