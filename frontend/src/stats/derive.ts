/** What the writing-statistics page draws, derived from the books and the activity series. */
import type { ActivityDay, WritingActivity } from '@/api/me'
import { formatCount } from '@/format'

export interface StatsBook {
  id: number
  name: string
  words_count?: number | null
}

export interface HeatCell {
  /** -1 for a padding cell. */
  level: number
  date?: string
  words?: number
}

export interface HeatMap {
  columns: HeatCell[][]
  monthLabels: { column: number; label: string }[]
}

export interface ChartPoint {
  x: number
  y: number
  date: string
  words: number
}

export interface Chart {
  points: ChartPoint[]
  line: string
  area: string
  axis: string[]
}

export const CHART_WIDTH = 600
export const CHART_HEIGHT = 120
export const TOP_BOOKS = 8

export const thousands = (n: number) => formatCount(Math.round(n))

/** "YYYY-MM-DD" as local midnight; `new Date(text)` would read it as UTC midnight, a day early west of it. */
export function parseLocalDate(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text)
  if (!m) return null
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]))
  return Number.isNaN(date.getTime()) ? null : date
}

const wordsOf = (n: unknown) => (typeof n === 'number' && Number.isFinite(n) ? n : 0)
/** A negative day (a correction on the service) is drawn as nothing written. */
const drawnWords = (n: unknown) => Math.max(0, wordsOf(n))

export function totalWords(books: StatsBook[], activity: WritingActivity | null): number {
  const sum = books.reduce((s, b) => s + wordsOf(b.words_count), 0)
  return Math.max(sum, wordsOf(activity?.total_words))
}

export function topBooks(books: StatsBook[]): StatsBook[] {
  return [...books].sort((a, b) => wordsOf(b.words_count) - wordsOf(a.words_count)).slice(0, TOP_BOOKS)
}

/** The bar of a book in percent of the largest book, at least 2 so an empty book still shows. */
export function barWidth(words: number | null | undefined, books: StatsBook[]): number {
  const largest = Math.max(1, ...books.map((b) => wordsOf(b.words_count)))
  return Math.max(2, Math.round((wordsOf(words) / largest) * 100))
}

export function dayLevel(words: number): number {
  if (words <= 0) return 0
  if (words < 200) return 1
  if (words < 800) return 2
  if (words < 2000) return 3
  return 4
}

export const LEVEL_COLOURS: Record<number, string> = {
  [-1]: 'transparent',
  0: 'var(--bg-variant)',
  1: '#a23b3340',
  2: '#a23b3373',
  3: '#a23b33b3',
  4: '#a23b33f2',
}

/** Weeks as columns, Monday first; padding before the first day and after the last. */
export function heatMap(series: ActivityDay[]): HeatMap {
  const columns: HeatCell[][] = []
  if (!series.length) return { columns, monthLabels: [] }
  const first = parseLocalDate(series[0]!.date)
  const lead = first ? (first.getDay() + 6) % 7 : 0
  let column: HeatCell[] = Array.from({ length: lead }, () => ({ level: -1 }))
  for (const day of series) {
    const words = drawnWords(day.words)
    column.push({ date: day.date, words, level: dayLevel(words) })
    if (column.length === 7) {
      columns.push(column)
      column = []
    }
  }
  if (column.length) {
    while (column.length < 7) column.push({ level: -1 })
    columns.push(column)
  }
  const monthLabels: HeatMap['monthLabels'] = []
  let previous: number | null = null
  columns.forEach((cells, i) => {
    const cell = cells.find((c) => c.level >= 0 && c.date)
    const month = cell?.date ? parseLocalDate(cell.date)?.getMonth() : undefined
    if (month === undefined || month === previous) return
    monthLabels.push({ column: i, label: `${month + 1}月` })
    previous = month
  })
  return { columns, monthLabels }
}

export function lastDays(series: ActivityDay[], n = 30): ActivityDay[] {
  return series.slice(Math.max(0, series.length - n))
}

export function sumAndAverage(days: ActivityDay[]): { sum: number; average: number } {
  const sum = days.reduce((s, d) => s + drawnWords(d.words), 0)
  return { sum, average: days.length ? Math.round(sum / days.length) : 0 }
}

function shortDate(text: string): string {
  const d = parseLocalDate(text)
  return d ? `${d.getMonth() + 1}/${d.getDate()}` : text
}

export function chart(days: ActivityDay[]): Chart {
  const n = days.length
  const m = Math.max(1, ...days.map((d) => drawnWords(d.words)))
  const points = days.map((d, i) => {
    const words = drawnWords(d.words)
    return {
      x: n === 1 ? CHART_WIDTH / 2 : (i / (n - 1)) * CHART_WIDTH,
      y: CHART_HEIGHT - (words / m) * 112 - 4,
      date: d.date,
      words,
    }
  })
  const f = (v: number) => v.toFixed(1)
  const line = points.map((p, i) => `${i ? 'L' : 'M'}${f(p.x)},${f(p.y)}`).join(' ')
  const area = points.length
    ? `M${f(points[0]!.x)},${CHART_HEIGHT} ${points.map((p) => `L${f(p.x)},${f(p.y)}`).join(' ')} L${f(points[n - 1]!.x)},${CHART_HEIGHT} Z`
    : ''
  const axis = n ? [days[0]!, days[Math.floor(n / 2)]!, days[n - 1]!].map((d) => shortDate(d.date)) : []
  return { points, line, area, axis }
}
