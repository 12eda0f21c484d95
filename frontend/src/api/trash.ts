import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, listField, pathId, type FieldSpec } from './types'

export type TrashType = 'book' | 'chapter' | 'notebook' | 'note' | 'setting'

export interface TrashItem {
  id: number
  name: string
  meta?: string
  deleted_at: string
}

export interface TrashLists {
  books: TrashItem[]
  chapters: TrashItem[]
  notebooks: TrashItem[]
  notes: TrashItem[]
  settings: TrashItem[]
}

export const TRASH_LIST_KEYS = ['books', 'chapters', 'notebooks', 'notes', 'settings'] as const satisfies readonly (keyof TrashLists)[]

const TRASH_ITEM_SPEC: FieldSpec = { id: 'integer', name: 'string?', meta: 'string?', deleted_at: 'string?' }

export function emptyTrash(): TrashLists {
  return { books: [], chapters: [], notebooks: [], notes: [], settings: [] }
}

export async function listTrash(): Promise<TrashLists> {
  const res = await http.get('/api/mobile/trash')
  const data = dataOr<Record<string, unknown>>(res.data, null as unknown as Record<string, unknown>)
  if (data === null) throw new MalformedAnswerError()
  const lists = emptyTrash()
  for (const key of TRASH_LIST_KEYS) lists[key] = listField<TrashItem>(data[key], TRASH_ITEM_SPEC)
  return lists
}

export async function restoreTrashItem(type: TrashType, id: number): Promise<void> {
  await http.post('/api/mobile/trash/restore', { type, id })
}

export async function purgeTrashItem(type: TrashType, id: number | string): Promise<void> {
  await http.delete(`/api/mobile/trash/${encodeURIComponent(type)}/${pathId(id)}`)
}
