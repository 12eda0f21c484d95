import { http } from '@/http'
import { dataOr, pathId } from './types'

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

export function emptyTrash(): TrashLists {
  return { books: [], chapters: [], notebooks: [], notes: [], settings: [] }
}

export async function listTrash(): Promise<TrashLists> {
  const res = await http.get('/api/mobile/trash')
  const data = dataOr<Record<string, unknown>>(res.data, {})
  const lists = emptyTrash()
  for (const key of TRASH_LIST_KEYS) {
    const value = data[key]
    if (Array.isArray(value)) lists[key] = value as TrashItem[]
  }
  return lists
}

export async function restoreTrashItem(type: TrashType, id: number): Promise<void> {
  await http.post('/api/mobile/trash/restore', { type, id })
}

export async function purgeTrashItem(type: TrashType, id: number | string): Promise<void> {
  await http.delete(`/api/mobile/trash/${encodeURIComponent(type)}/${pathId(id)}`)
}
