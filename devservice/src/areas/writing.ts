import type { State } from '../state.js'
import { bookWords, library } from './library.js'
import { seedLibrary } from './librarySeed.js'

const DAY_MS = 86_400_000

/** A local calendar date as "YYYY-MM-DD"; the stand-in's days are those of the machine it runs on. */
export function localDateKey(ms: number): string {
  const d = new Date(ms)
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`
}

/** The local day `offset` days before the one holding `ms` (daylight-saving safe: steps by calendar). */
function dayBefore(ms: number, offset: number): string {
  const d = new Date(ms)
  return localDateKey(new Date(d.getFullYear(), d.getMonth(), d.getDate() - offset, 12).getTime())
}

/** Words written per local day, per user. */
export interface WritingHistory {
  byUser: Map<number, Map<string, number>>
}

const writingArea = {
  name: 'writing',
  // The demo author's history is the writing of the seeded shelf: each chapter's words on the day it
  // was written, so the history and the shelf tell one figure. Read from the seed itself, not the live
  // shelf, so a save made before the history is first read is not counted twice.
  seed(state: State): WritingHistory {
    const now = state.clock.now()
    const seeded = seedLibrary(state)
    const byUser = new Map<number, Map<string, number>>()
    for (const chapter of seeded.chapters) {
      const owner = seeded.books.find((b) => b.id === chapter.book_id)?.user_id
      if (owner === undefined || chapter.words_count <= 0) continue
      let days = byUser.get(owner)
      if (!days) byUser.set(owner, (days = new Map()))
      // By whole days back from now, so a chapter written hours ago is today's at any time of day.
      const day = dayBefore(now, Math.floor(Math.max(0, now - Date.parse(chapter.created_at)) / DAY_MS))
      days.set(day, (days.get(day) ?? 0) + chapter.words_count)
    }
    return { byUser }
  },
}

export function writing(state: State): WritingHistory {
  return state.area(writingArea)
}

/** Counts words the author added today; removals do not undo what was written. */
export function recordWords(state: State, userId: number, added: number): void {
  if (!(added > 0)) return
  const history = writing(state)
  let days = history.byUser.get(userId)
  if (!days) history.byUser.set(userId, (days = new Map()))
  const today = localDateKey(state.clock.now())
  days.set(today, (days.get(today) ?? 0) + added)
}

/** The author's total: the words on the author's own shelf, one figure for the profile, the activity and the ranking. */
export function authorTotalWords(state: State, userId: number): number {
  const lib = library(state)
  return lib.books.filter((b) => b.user_id === userId).reduce((sum, b) => sum + bookWords(lib, b.id), 0)
}

export const MAX_ACTIVITY_DAYS = 730

/** The activity of the last `days` local days ending today, one entry per day, oldest first. */
export function activityOf(state: State, userId: number, days: number) {
  const now = state.clock.now()
  const history = writing(state).byUser.get(userId) ?? new Map<string, number>()
  const wordsOn = (key: string) => history.get(key) ?? 0

  const series = []
  for (let i = days - 1; i >= 0; i--) {
    const date = dayBefore(now, i)
    series.push({ date, words: wordsOn(date) })
  }
  let best: { date: string; words: number } | null = null
  for (const day of series) if (day.words > 0 && (!best || day.words > best.words)) best = day

  // A streak survives a today without writing yet; it counts back from yesterday then.
  let current = 0
  for (let i = wordsOn(dayBefore(now, 0)) > 0 ? 0 : 1; wordsOn(dayBefore(now, i)) > 0; i++) current++

  const written = [...history.entries()].filter(([, w]) => w > 0).map(([date]) => date).sort()
  let longest = 0
  let run = 0
  let previous: number | null = null
  for (const date of written) {
    const t = Date.parse(`${date}T12:00:00Z`)
    run = previous !== null && Math.round((t - previous) / DAY_MS) === 1 ? run + 1 : 1
    longest = Math.max(longest, run)
    previous = t
  }

  return {
    total_words: authorTotalWords(state, userId),
    active_days: series.filter((d) => d.words > 0).length,
    current_streak: current,
    max_streak: longest,
    best_day: best && { ...best },
    series,
  }
}
