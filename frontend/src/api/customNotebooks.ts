import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, itemsOf, listField, pathId, type FieldSpec } from './types'

export interface CustomNotebook {
  id: number
  name: string
  description?: string
  /** Hexadecimal colour text; absent or empty for none. */
  color?: string
  cover?: string
  notes_count: number
  updated_at: string
  deleted_at?: string
}

export interface CustomNote {
  id: number
  notebook_id: number
  title: string
  /** Absent in list rows. */
  content_html?: string
  words_count: number
  updated_at: string
  deleted_at?: string
}

export interface NotebookFields {
  name: string
  description?: string
  color?: string
}

export interface NoteFields {
  title: string
  content_html: string
}

export interface NotebookNotes {
  notebook: CustomNotebook | null
  items: CustomNote[]
}

export interface NotebookTrash {
  notebooks: Pick<CustomNotebook, 'id' | 'name' | 'notes_count' | 'deleted_at'>[]
  notes: Pick<CustomNote, 'id' | 'title' | 'words_count' | 'deleted_at'>[]
}

export type NotebookTrashType = 'notebook' | 'note'

const BASE = '/api/mobile/custom-notebooks'
export const NOTEBOOK_SPEC: FieldSpec = { id: 'integer', name: 'string?', description: 'string?', color: 'string?', cover: 'string?', notes_count: 'number?', updated_at: 'string?', deleted_at: 'string?' }
export const NOTE_SPEC: FieldSpec = { id: 'integer', notebook_id: 'integer?', title: 'string?', content_html: 'string?', words_count: 'number?', updated_at: 'string?', deleted_at: 'string?' }
const memberOf = <T>(body: unknown, key: string): T => (dataOr<Record<string, unknown>>(body, {})[key] ?? null) as T

/** Name trimmed; description trimmed and left out when empty; colour left out when none is chosen. */
export function notebookBody(fields: NotebookFields): NotebookFields {
  const body: NotebookFields = { name: fields.name.trim() }
  const description = fields.description?.trim()
  if (description) body.description = description
  if (fields.color) body.color = fields.color
  return body
}

export async function listCustomNotebooks(): Promise<CustomNotebook[]> {
  const res = await http.get(BASE)
  return itemsOf<CustomNotebook>(dataOr<unknown>(res.data, null), NOTEBOOK_SPEC)
}

export async function createCustomNotebook(fields: NotebookFields): Promise<CustomNotebook> {
  const res = await http.post(BASE, notebookBody(fields))
  return memberOf<CustomNotebook>(res.data, 'notebook')
}

export async function updateCustomNotebook(id: number | string, fields: NotebookFields): Promise<CustomNotebook> {
  const res = await http.patch(`${BASE}/${pathId(id)}`, notebookBody(fields))
  return memberOf<CustomNotebook>(res.data, 'notebook')
}

export async function deleteCustomNotebook(id: number | string): Promise<void> {
  await http.delete(`${BASE}/${pathId(id)}`)
}

export async function listNotebookNotes(id: number | string): Promise<NotebookNotes> {
  const res = await http.get(`${BASE}/${pathId(id)}/notes`)
  const data = dataOr<{ notebook?: CustomNotebook | null } | null>(res.data, null)
  if (data?.notebook != null && !hasFields(data.notebook, NOTEBOOK_SPEC)) throw new MalformedAnswerError()
  return { notebook: data?.notebook ?? null, items: itemsOf<CustomNote>(data, NOTE_SPEC) }
}

export async function createNotebookNote(notebookId: number | string, fields: NoteFields): Promise<CustomNote> {
  const res = await http.post(`${BASE}/${pathId(notebookId)}/notes`, { title: fields.title, content_html: fields.content_html })
  return memberOf<CustomNote>(res.data, 'note')
}

export async function getNotebookNote(id: number | string): Promise<CustomNote> {
  const res = await http.get(`${BASE}/notes/${pathId(id)}`)
  const note = memberOf<CustomNote | null>(res.data, 'note')
  if (!hasFields(note, NOTE_SPEC)) throw new MalformedAnswerError()
  return note
}

/** Both fields always go, so an emptied title or text is saved as empty rather than kept. */
export async function updateNotebookNote(id: number | string, fields: Partial<NoteFields>): Promise<CustomNote> {
  const body: NoteFields = { title: fields.title ?? '', content_html: fields.content_html ?? '' }
  const res = await http.patch(`${BASE}/notes/${pathId(id)}`, body)
  return memberOf<CustomNote>(res.data, 'note')
}

export async function deleteNotebookNote(id: number | string): Promise<void> {
  await http.delete(`${BASE}/notes/${pathId(id)}`)
}

export async function listNotebookTrash(): Promise<NotebookTrash> {
  const res = await http.get(`${BASE}/trash`)
  const data = dataOr<Record<string, unknown> | null>(res.data, null)
  if (data === null) throw new MalformedAnswerError()
  return { notebooks: listField(data.notebooks, NOTEBOOK_SPEC), notes: listField(data.notes, NOTE_SPEC) }
}

export async function restoreNotebookTrashItem(type: NotebookTrashType, id: number): Promise<void> {
  await http.post(`${BASE}/trash/restore`, { type, id })
}

export async function purgeNotebookTrashItem(type: NotebookTrashType, id: number | string): Promise<void> {
  await http.delete(`${BASE}/trash/${encodeURIComponent(type)}/${pathId(id)}`)
}
