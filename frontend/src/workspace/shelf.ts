import type { Book } from '@/api/books'
import type { IndustryAnnouncement } from '@/api/industry'
import type { WritingActivity } from '@/api/me'

/** The figures of the banner. */
export function shelfTotals(books: readonly Book[]) {
  let characters = 0
  let chapters = 0
  let settings = 0
  for (const book of books) {
    characters += book.words_count || 0
    chapters += book.stats?.plot_points || 0
    settings += book.stats?.entities || 0
  }
  return { characters, books: books.length, chapters, settings }
}

const stamp = (book: Book) => {
  const t = book.updated_at ? Date.parse(book.updated_at) : NaN
  return Number.isFinite(t) ? t : -Infinity
}

/** The book changed last; a book without a time counts as the earliest, and ties keep the list's order. */
export function mostRecentBook(books: readonly Book[]): Book | null {
  let best: Book | null = null
  let bestStamp = -Infinity
  for (const book of books) {
    const t = stamp(book)
    if (best === null || t > bestStamp) [best, bestStamp] = [book, t]
  }
  return best
}

/** What the settings dialog reports about a changed book. */
export interface BookChange {
  id: number
  name?: string
  cover_image?: string
}

/** The list with only the reported members of that one book replaced. */
export function patchBook(books: readonly Book[], change: BookChange): Book[] {
  return books.map((book) => {
    if (book.id !== change.id) return book
    const next = { ...book }
    if (change.name !== undefined) next.name = change.name
    if (change.cover_image !== undefined) next.cover_image = change.cover_image
    return next
  })
}

export function dropBook(books: readonly Book[], id: number): Book[] {
  return books.filter((book) => book.id !== id)
}

/** "YYYY-MM-DD" of the local day, as the activity's series names its days. */
export function localDateKey(now: Date): string {
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`
}

/** Today's characters: the series entry of the local today, else 0. */
export function todayWords(activity: WritingActivity | null | undefined, now: Date): number {
  const today = localDateKey(now)
  const entry = activity?.series?.find((day) => day.date === today)
  const words = Number(entry?.words)
  return Number.isFinite(words) && words > 0 ? words : 0
}

/** A running call with a deadline: it has a deadline text and has not expired. */
export function isUrgent(announcement: IndustryAnnouncement): boolean {
  return !!announcement.deadline_text && !announcement.is_expired
}

export const STRIP_SIZE = 6
export const WORKSPACE_ANNOUNCEMENTS = 8
