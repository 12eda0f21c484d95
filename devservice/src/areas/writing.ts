import type { State } from '../state.js'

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

// A steady but uneven history: most days something, some days nothing, now and then a long session.
function seededDay(i: number): number {
  const x = Math.sin(i * 12.9898) * 43_758.5453
  const r = x - Math.floor(x)
  if (r < 0.28) return 0
  if (r > 0.95) return 2_600 + Math.round(r * 1_000)
  return Math.round(150 + r * 1_700)
}

const SEEDED_DAYS = 420
/** What the demo author has already written on the day the stand-in starts. */
export const SEEDED_TODAY_WORDS = 860

const writingArea = {
  name: 'writing',
  seed(state: State): WritingHistory {
    const now = state.clock.now()
    const demo = new Map<string, number>()
    for (let i = SEEDED_DAYS; i >= 1; i--) demo.set(dayBefore(now, i), seededDay(i))
    demo.set(dayBefore(now, 0), SEEDED_TODAY_WORDS)
    return { byUser: new Map([[1, demo]]) }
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

export function totalWritten(state: State, userId: number): number {
  let sum = 0
  for (const words of writing(state).byUser.get(userId)?.values() ?? []) sum += words
  return sum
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
    total_words: totalWritten(state, userId),
    active_days: series.filter((d) => d.words > 0).length,
    current_streak: current,
    max_streak: longest,
    best_day: best && { ...best },
    series,
  }
}
