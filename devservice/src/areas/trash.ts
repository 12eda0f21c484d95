import type { State } from '../state.js'
import { seedTrash } from './trashSeed.js'

/** Kinds of record the global trash holds. */
export const TRASH_TYPES = ['book', 'chapter', 'notebook', 'note', 'setting'] as const
export type TrashType = (typeof TRASH_TYPES)[number]

export function isTrashType(value: unknown): value is TrashType {
  return typeof value === 'string' && (TRASH_TYPES as readonly string[]).includes(value)
}

/** An entry is cleared for good once it is this old by the stand-in's clock. */
export const TRASH_CLEAR_MS = 16 * 24 * 3600_000

export interface TrashEntry {
  type: TrashType
  id: number
  user_id: number
  name: string
  meta?: string
  deleted_at: string
  /** The record it belongs to: purging that parent purges this entry with it. */
  parent?: { type: TrashType; id: number }
  /** Extra members of this entry's rows in the notebooks' recycle bin. */
  detail?: Record<string, unknown>
  /** Puts the record back; answers an error text when it cannot go back yet. */
  restore(): string | null
  /** Drops whatever the entry still holds elsewhere (default: nothing). */
  purge?(): void
}

export type TrashOutcome = { ok: true } | { ok: false; status: 404 | 422; message: string }

/** The one trash of the stand-in: every area that deletes moves its records here. */
const trashArea = {
  name: 'trash',
  seed: (): TrashEntry[] => [],
}
// The seed goes through the areas' own trash moves, which need the area to exist already.
const seededStores = new WeakSet<TrashEntry[]>()

/** Every entry still held; those past the clearing age go first, as the service's daily sweep would. */
export function trashEntries(state: State): TrashEntry[] {
  const entries = state.area(trashArea)
  if (!seededStores.has(entries)) {
    seededStores.add(entries)
    seedTrash(state)
  }
  const cutoff = state.clock.now() - TRASH_CLEAR_MS
  for (let i = entries.length - 1; i >= 0; i--) {
    const entry = entries[i]!
    if (Date.parse(entry.deleted_at) <= cutoff) {
      entries.splice(i, 1)
      entry.purge?.()
    }
  }
  return entries
}

export function moveToTrash(state: State, entry: Omit<TrashEntry, 'deleted_at'> & { deleted_at?: string }): TrashEntry {
  const entries = trashEntries(state)
  const full: TrashEntry = { ...entry, deleted_at: entry.deleted_at ?? state.clock.iso() }
  const at = entries.findIndex((e) => e.type === full.type && e.id === full.id)
  if (at >= 0) entries.splice(at, 1)
  entries.push(full)
  return full
}

/** A user's entries, newest first, optionally of some types only (the views of the notebooks and world-building bins). */
export function listTrash(state: State, userId: number, types?: TrashType | readonly TrashType[]): TrashEntry[] {
  const wanted = types === undefined ? null : Array.isArray(types) ? types : [types]
  return trashEntries(state)
    .filter((e) => e.user_id === userId && (!wanted || wanted.includes(e.type)))
    .sort((a, b) => (a.deleted_at < b.deleted_at ? 1 : a.deleted_at > b.deleted_at ? -1 : 0))
}

export function findTrash(state: State, userId: number, type: string, id: number): TrashEntry | undefined {
  return trashEntries(state).find((e) => e.user_id === userId && e.type === type && e.id === id)
}

/** The row every trash list shows. */
export function trashItemView(entry: TrashEntry) {
  return { id: entry.id, name: entry.name, ...(entry.meta ? { meta: entry.meta } : {}), deleted_at: entry.deleted_at }
}

const MISSING: TrashOutcome = { ok: false, status: 404, message: '回收站里没有这一项' }

/** Restores an entry; a record whose parent is still in the trash stays, with the reason. */
export function restoreFromTrash(state: State, userId: number, type: string, id: number): TrashOutcome {
  const entry = findTrash(state, userId, type, id)
  if (!entry) return MISSING
  const problem = entry.restore()
  if (problem) return { ok: false, status: 422, message: problem }
  removeEntry(state, entry)
  return { ok: true }
}

/** Purges an entry and every trashed record that belongs to it. */
export function purgeFromTrash(state: State, userId: number, type: string, id: number): TrashOutcome {
  const entry = findTrash(state, userId, type, id)
  if (!entry) return MISSING
  const children = trashEntries(state).filter((e) => e.parent?.type === entry.type && e.parent.id === entry.id)
  for (const doomed of [entry, ...children]) {
    doomed.purge?.()
    removeEntry(state, doomed)
  }
  return { ok: true }
}

function removeEntry(state: State, entry: TrashEntry): void {
  const entries = state.area(trashArea)
  const at = entries.indexOf(entry)
  if (at >= 0) entries.splice(at, 1)
}
