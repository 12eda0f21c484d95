import type { QuickNote } from '@/api/notebook'
import { formatDate } from '@/format'

/** Pinned notes first, then the newer before the older (the service's time stamps compare as text). */
export function sortNotes(notes: readonly QuickNote[]): QuickNote[] {
  return [...notes].sort((a, b) => {
    if (!!a.pinned_at !== !!b.pinned_at) return a.pinned_at ? -1 : 1
    return b.created_at < a.created_at ? -1 : b.created_at > a.created_at ? 1 : 0
  })
}

export function matchingNotes(notes: readonly QuickNote[], search: string): QuickNote[] {
  const q = search.trim().toLowerCase()
  if (!q) return [...notes]
  return notes.filter((n) => n.content.toLowerCase().includes(q))
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** "刚刚", "<m> 分钟前", "<h> 小时前", else the local date; a time ahead of this clock reads "刚刚". */
export function noteAge(iso: string, now: number): string {
  const at = Date.parse(iso)
  if (!Number.isFinite(at)) return ''
  const ago = now - at
  if (ago < MINUTE) return '刚刚'
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)} 分钟前`
  if (ago < DAY) return `${Math.floor(ago / HOUR)} 小时前`
  return formatDate(at)
}

export type NoteScope = 'book' | 'all'

/** The book a scope lists and saves to: none in "all", or while no book is open. */
export function scopeBook(scope: NoteScope, bookId: number): number | null {
  return scope === 'book' && bookId > 0 ? bookId : null
}
