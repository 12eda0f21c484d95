import { http } from '@/http'
import type { SettingType } from '@/markdown/settingRef'
import { dataOr, itemsOf, paginationOf, pathId, type FieldSpec } from './types'

/** A short captured note, optionally tied to a book. */
export interface QuickNote {
  id: number
  content: string
  book_id: number | null
  source?: string
  pinned_at: string | null
  created_at: string
}

/** A name the service's AI scan found in a book's chapters. */
export interface Entity {
  id: number
  type: SettingType | string
  name: string
  aliases?: string[]
  description: string
  importance: number | null
  first_chapter_index: number
  mention_count: number
}

export interface QuickNoteQuery {
  bookId?: number | null
  source?: string | null
  perPage?: number | null
}

export interface QuickNoteFields {
  content: string
  book_id?: number | null
  source?: string
}

export interface QuickNotePage {
  items: QuickNote[]
  total: number
}

const QUICK_NOTES = '/api/mobile/notes'

export const QUICK_NOTE_SPEC: FieldSpec = { id: 'integer', content: 'string?', book_id: 'integer?', source: 'string?', pinned_at: 'string?', created_at: 'string?' }
export const ENTITY_SPEC: FieldSpec = { id: 'integer', type: 'string?', name: 'string?', aliases: 'array?', description: 'string?', importance: 'number?', first_chapter_index: 'number?', mention_count: 'number?' }

/** Query parameters without the keys whose value was not given. */
export function givenParams(params: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(params).filter(([, v]) => v !== undefined && v !== null))
}

async function listEntities(bookId: number | string, type?: string | null): Promise<Entity[]> {
  const res = await http.get(`/api/mobile/notebook/books/${pathId(bookId)}/entities`, { params: givenParams({ type }) })
  return itemsOf<Entity>(dataOr<unknown>(res.data, null), ENTITY_SPEC)
}

async function listQuickNotes(options: QuickNoteQuery = {}): Promise<QuickNotePage> {
  const params = givenParams({ book_id: options.bookId, source: options.source, per_page: options.perPage ?? 30 })
  const res = await http.get(QUICK_NOTES, { params })
  const data = dataOr<unknown>(res.data, null)
  return { items: itemsOf<QuickNote>(data, QUICK_NOTE_SPEC), total: paginationOf(data).total }
}

/** The fields go as given: a `book_id` of null is the "no book" scope, not a missing key. */
async function createQuickNote(fields: QuickNoteFields): Promise<QuickNote> {
  const res = await http.post(QUICK_NOTES, fields)
  return dataOr<QuickNote>(res.data, null as unknown as QuickNote)
}

async function deleteQuickNote(id: number | string): Promise<void> {
  await http.delete(`${QUICK_NOTES}/${pathId(id)}`)
}

async function toggleQuickNotePin(id: number | string): Promise<QuickNote> {
  const res = await http.patch(`${QUICK_NOTES}/${pathId(id)}/pin`)
  return dataOr<QuickNote>(res.data, null as unknown as QuickNote)
}

export const notebook = { listEntities, listQuickNotes, createQuickNote, deleteQuickNote, toggleQuickNotePin }
