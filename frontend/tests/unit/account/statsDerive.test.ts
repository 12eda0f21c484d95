import { afterAll, describe, expect, it } from 'vitest'
import type { ActivityDay } from '@/api/me'
import { barWidth, chart, dayLevel, heatMap, lastDays, parseLocalDate, sumAndAverage, topBooks, totalWords } from '@/stats/derive'

const originalTz = process.env.TZ
afterAll(() => {
  process.env.TZ = originalTz
})

/** n consecutive days from a local start date, as the service lists them. */
function series(start: string, n: number, words: (i: number) => number = () => 100): ActivityDay[] {
  const d = parseLocalDate(start)!
  return Array.from({ length: n }, (_, i) => {
    const day = new Date(d.getFullYear(), d.getMonth(), d.getDate() + i)
    const pad = (x: number) => String(x).padStart(2, '0')
    return { date: `${day.getFullYear()}-${pad(day.getMonth() + 1)}-${pad(day.getDate())}`, words: words(i) }
  })
}

for (const tz of ['America/Los_Angeles', 'Asia/Shanghai']) {
  describe(`heat map in ${tz}`, () => {
    it('reads dates as local midnight, so the lead of the first column follows the local weekday', () => {
      process.env.TZ = tz
      expect(parseLocalDate('2026-03-08')!.getDate()).toBe(8)
      // 2026-03-01 is a Sunday: six empty cells first; 2026-03-02 a Monday: none.
      expect(heatMap(series('2026-03-01', 3)).columns[0]!.map((c) => c.level)).toEqual([-1, -1, -1, -1, -1, -1, 1])
      expect(heatMap(series('2026-03-02', 3)).columns[0]!.map((c) => c.level)).toEqual([1, 1, 1, -1, -1, -1, -1])
    })

    it('gives 365 days 53 columns whatever weekday they start on, with a label over each new month', () => {
      process.env.TZ = tz
      for (let start = 1; start <= 7; start++) {
        const map = heatMap(series(`2025-12-0${start}`, 365))
        expect(map.columns, `start ${start}`).toHaveLength(53)
        expect(map.columns.every((c) => c.length === 7)).toBe(true)
        expect(map.columns.flat().filter((c) => c.level >= 0)).toHaveLength(365)
      }
      const map = heatMap(series('2025-12-01', 365))
      expect(map.monthLabels[0]).toEqual({ column: 0, label: '12月' })
      expect(map.monthLabels.map((l) => l.label)).toEqual(['12月', '1月', '2月', '3月', '4月', '5月', '6月', '7月', '8月', '9月', '10月', '11月'])
      // 2026-01-01 is a Thursday; its column starts on Monday 2025-12-29, so January's label sits one column later.
      const january = map.monthLabels[1]!.column
      expect(map.columns[january - 1]!.find((c) => c.level >= 0)!.date).toBe('2025-12-29')
      expect(map.columns[january]!.find((c) => c.level >= 0)!.date).toBe('2026-01-05')
    })
  })
}

describe('levels, chart and bars', () => {
  it('puts daily words in five levels and draws negative days as nothing', () => {
    const rows: [number, number][] = [[0, 0], [-50, 0], [1, 1], [199, 1], [200, 2], [799, 2], [800, 3], [1999, 3], [2000, 4]]
    for (const [words, level] of rows) expect(dayLevel(words), String(words)).toBe(level)
    const map = heatMap([{ date: '2026-03-02', words: -300 }])
    expect(map.columns[0]![0]).toMatchObject({ level: 0, words: 0 })
    expect(chart([{ date: '2026-03-02', words: -300 }, { date: '2026-03-03', words: 100 }]).points.map((p) => p.y)).toEqual([116, 4])
  })

  it('draws one point at the middle, and n points across the width with one decimal', () => {
    const one = chart([{ date: '2026-03-02', words: 500 }])
    expect(one.points[0]).toMatchObject({ x: 300, y: 4 })
    expect(one.line).toBe('M300.0,4.0')
    expect(one.axis).toEqual(['3/2', '3/2', '3/2'])

    const three = chart(series('2026-03-01', 3, (i) => [0, 50, 100][i]!))
    expect(three.line).toBe('M0.0,116.0 L300.0,60.0 L600.0,4.0')
    expect(three.area).toBe('M0.0,120 L0.0,116.0 L300.0,60.0 L600.0,4.0 L600.0,120 Z')
    expect(three.axis).toEqual(['3/1', '3/2', '3/3'])
    expect(chart([])).toEqual({ points: [], line: '', area: '', axis: [] })
  })

  it('takes the last 30 days with their sum and rounded average', () => {
    const days = series('2026-01-01', 40, (i) => i)
    const last = lastDays(days)
    expect(last).toHaveLength(30)
    expect(last[0]!.words).toBe(10)
    expect(sumAndAverage(last)).toEqual({ sum: 735, average: 25 })
    expect(sumAndAverage(lastDays(days.slice(0, 3)))).toEqual({ sum: 3, average: 1 })
    expect(sumAndAverage([])).toEqual({ sum: 0, average: 0 })
  })

  it('lists the eight largest books with bars of at least 2 %, and the larger total', () => {
    const books = Array.from({ length: 10 }, (_, i) => ({ id: i + 1, name: `书${i + 1}`, words_count: i * 1000 }))
    expect(topBooks(books).map((b) => b.id)).toEqual([10, 9, 8, 7, 6, 5, 4, 3])
    expect(barWidth(9000, books)).toBe(100)
    expect(barWidth(4500, books)).toBe(50)
    expect(barWidth(0, books)).toBe(2)
    expect(barWidth(0, [{ id: 1, name: '空', words_count: 0 }])).toBe(2)
    expect(totalWords(books, { total_words: 1000 } as never)).toBe(45000)
    expect(totalWords([{ id: 1, name: 'x', words_count: null }], { total_words: 1000 } as never)).toBe(1000)
    expect(totalWords([], null)).toBe(0)
  })
})
