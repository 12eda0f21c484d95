import type { State } from '../state.js'

/** Kinds of record the global trash holds. */
export type TrashType = 'book' | 'chapter' | 'notebook' | 'note' | 'setting'

export interface TrashEntry {
  type: TrashType
  id: number
  user_id: number
  name: string
  meta?: string
  deleted_at: string
  /** Puts the record back; answers an error text when it cannot go back yet. */
  restore(): string | null
  /** Drops whatever the entry still holds elsewhere (default: nothing). */
  purge?(): void
}

/** The one trash of the stand-in: every area that deletes moves its records here. */
const trashArea = {
  name: 'trash',
  seed: (): TrashEntry[] => [],
}

export function trashEntries(state: State): TrashEntry[] {
  return state.area(trashArea)
}

export function moveToTrash(state: State, entry: Omit<TrashEntry, 'deleted_at'> & { deleted_at?: string }): TrashEntry {
  const entries = trashEntries(state)
  const full: TrashEntry = { ...entry, deleted_at: entry.deleted_at ?? state.clock.iso() }
  const at = entries.findIndex((e) => e.type === full.type && e.id === full.id)
  if (at >= 0) entries.splice(at, 1)
  entries.push(full)
  return full
}

/** A user's entries, newest first, optionally of one type. */
export function listTrash(state: State, userId: number, type?: TrashType): TrashEntry[] {
  return trashEntries(state)
    .filter((e) => e.user_id === userId && (!type || e.type === type))
    .sort((a, b) => (a.deleted_at < b.deleted_at ? 1 : a.deleted_at > b.deleted_at ? -1 : 0))
}

export function findTrash(state: State, userId: number, type: string, id: number): TrashEntry | undefined {
  return trashEntries(state).find((e) => e.user_id === userId && e.type === type && e.id === id)
}

/** Restores an entry; null on success, else the reason it stays in the trash. */
export function restoreFromTrash(state: State, userId: number, type: string, id: number): string | null {
  const entry = findTrash(state, userId, type, id)
  if (!entry) return '回收站里没有这一项'
  const problem = entry.restore()
  if (problem) return problem
  removeEntry(state, entry)
  return null
}

export function purgeFromTrash(state: State, userId: number, type: string, id: number): boolean {
  const entry = findTrash(state, userId, type, id)
  if (!entry) return false
  entry.purge?.()
  removeEntry(state, entry)
  return true
}

function removeEntry(state: State, entry: TrashEntry): void {
  const entries = trashEntries(state)
  const at = entries.indexOf(entry)
  if (at >= 0) entries.splice(at, 1)
}
