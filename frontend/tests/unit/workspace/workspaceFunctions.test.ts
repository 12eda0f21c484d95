import { describe, expect, it } from 'vitest'
import type { Book } from '@/api/books'
import { challengeLine, clipLine } from '@/workspace/challenge'
import { formatChars, relativeTime } from '@/workspace/format'
import { clampGoal, goalRing, RING_CIRCUMFERENCE } from '@/workspace/goal'
import { dateEyebrow, greetingSubtitle, greetingTitle, moodOf } from '@/workspace/greeting'
import { dropBook, isUrgent, mostRecentBook, patchBook, shelfTotals, todayWords } from '@/workspace/shelf'

const at = (hh: number, mm: number) => new Date(2026, 11, 16, hh, mm)

describe('greeting', () => {
  it.each([
    [at(0, 0), 'night', '夜深了'],
    [at(5, 59), 'night', '夜深了'],
    [at(6, 0), 'morning', '早上好'],
    [at(11, 59), 'morning', '早上好'],
    [at(12, 0), 'afternoon', '下午好'],
    [at(17, 59), 'afternoon', '下午好'],
    [at(18, 0), 'evening', '晚上好'],
    [at(23, 59), 'evening', '晚上好'],
  ])('%s is %s', (now, mood, title) => {
    expect(moodOf(now)).toBe(mood)
    expect(greetingTitle(now, '林墨')).toBe(`${title}，林墨`)
  })

  it('greets a user without a name without the comma', () => {
    expect(greetingTitle(at(9, 0), '')).toBe('早上好')
    expect(greetingTitle(at(9, 0), null)).toBe('早上好')
  })

  it('writes the date without leading zeros and the weekday', () => {
    expect(dateEyebrow(new Date(2026, 2, 1))).toBe('3月1日 · 周日')
    expect(dateEyebrow(new Date(2026, 11, 16))).toBe('12月16日 · 周三')
  })

  it.each([
    [false, 500, 3000, '从一个故事开始 · 你的作家职业空间'],
    [true, 0, 3000, '今天还没写字 · 翻开作品继续吧'],
    [true, 0, 0, '今天还没写字 · 翻开作品继续吧'],
    [true, 3000, 3000, '今日已达成目标 · 3000 字'],
    [true, 1200, 3000, '继续保持 · 离目标还有 1800 字'],
  ])('subtitle with books=%s, today %i of %i', (hasBooks, today, goal, text) => {
    expect(greetingSubtitle(hasBooks, today, goal)).toBe(text)
  })
})

describe('number and time formats', () => {
  it.each([
    [0, '0'],
    [9_999, '9,999'],
    [10_000, '1.0 万'],
    [12_345, '1.2 万'],
    [1_234_567, '123.5 万'],
  ])('%i characters show as %s', (n, text) => {
    expect(formatChars(n)).toBe(text)
  })

  const now = Date.parse('2026-12-16T12:00:00Z')
  const ago = (ms: number) => new Date(now - ms).toISOString()
  it.each([
    ['30 seconds', ago(30_000), '1 分钟前'],
    ['a time slightly ahead of the clock', ago(-5_000), '1 分钟前'],
    ['59 minutes 59 seconds', ago(3_599_000), '59 分钟前'],
    ['one hour', ago(3_600_000), '1 小时前'],
    ['23 hours 59 minutes', ago(86_340_000), '23 小时前'],
    ['25 hours', ago(25 * 3_600_000), '1 天前'],
    ['29 days', ago(29 * 86_400_000), '29 天前'],
    ['40 days', new Date(2026, 10, 6, 12).toISOString(), '2026/11/6'],
    ['no time', '', ''],
    ['a time that cannot be read', 'gestern', ''],
  ])('%s ago', (_name, iso, text) => {
    expect(relativeTime(iso, now)).toBe(text)
  })
})

describe('challenge line', () => {
  it.each([
    ['empty content', '', null],
    ['plain text', '写一封信', '写一封信'],
    ['an object with situation and prompt', JSON.stringify({ prompt: '敲门声', situation: '雨夜' }), '雨夜'],
    ['scenario first of all', JSON.stringify({ text: '甲', scenario: '乙' }), '乙'],
    ['none of the five: the first text over 4 characters', JSON.stringify({ a: '四个字啊', b: '这是十二个字的一段挑战内容', c: '再来一段更长的挑战内容' }), '这是十二个字的一段挑战内容'],
    ['a preferred member that is no text falls to the long texts', JSON.stringify({ prompt: 3, hint: '五个字以上的' }), '五个字以上的'],
    ['a list of numbers', '[1, 2, 3]', '[1, 2, 3]'],
    ['a list of texts', JSON.stringify(['短', '一二三四五六']), '一二三四五六'],
    ['broken JSON', '{"prompt": ', '{"prompt": '],
    ['an object without text', '{"n": 1}', '{"n": 1}'],
    ['leading blanks before the brace', '  {"prompt": "雨夜来客"}', '雨夜来客'],
  ])('%s', (_name, content, line) => {
    expect(challengeLine(content)).toBe(line)
  })

  it('cuts at 80 characters with an ellipsis', () => {
    expect(clipLine('字'.repeat(80))).toBe('字'.repeat(80))
    expect(clipLine('字'.repeat(81))).toBe(`${'字'.repeat(80)}…`)
  })
})

describe('goal', () => {
  it.each([
    [60_000, 50_000],
    [50_000, 50_000],
    [-5, 0],
    [1234.6, 1235],
    ['800', 800],
    ['abc', 0],
    [null, 0],
    [undefined, 0],
    [Number.NaN, 0],
  ])('%s is saved as %i', (input, saved) => {
    expect(clampGoal(input)).toBe(saved)
  })

  it.each([
    [0, 0, 0, RING_CIRCUMFERENCE],
    [500, 0, 0, RING_CIRCUMFERENCE],
    [0, 3000, 0, RING_CIRCUMFERENCE],
    [750, 3000, 25, RING_CIRCUMFERENCE * 0.75],
    [1, 3000, 0, RING_CIRCUMFERENCE * (1 - 1 / 3000)],
    [2995, 3000, 100, RING_CIRCUMFERENCE * (1 - 2995 / 3000)],
    [9000, 3000, 100, 0],
  ])('today %i of %i fills %i %%', (today, goal, percent, offset) => {
    const ring = goalRing(today, goal)
    expect(ring.percent).toBe(percent)
    expect(ring.dashOffset).toBeCloseTo(offset, 6)
  })
})

const book = (id: number, fields: Partial<Book> = {}) => ({ id, name: `书${id}`, words_count: 0, updated_at: '', cover_image: '', ...fields }) as Book

describe('shelf', () => {
  it('sums characters, chapters and settings with missing stats as 0', () => {
    const books = [
      book(1, { words_count: 1200, stats: { characters: 1, places: 0, plot_points: 3, entities: 7 } }),
      book(2, { words_count: 300 }),
    ]
    expect(shelfTotals(books)).toEqual({ characters: 1500, books: 2, chapters: 3, settings: 7 })
    expect(shelfTotals([])).toEqual({ characters: 0, books: 0, chapters: 0, settings: 0 })
  })

  it.each([
    ['the latest time wins', [book(1, { updated_at: '2026-01-01T00:00:00Z' }), book(2, { updated_at: '2026-03-01T00:00:00Z' })], 2],
    ['a book without a time counts as the earliest', [book(1), book(2, { updated_at: '2020-01-01T00:00:00Z' })], 2],
    ['among equal times the earlier in the list', [book(1, { updated_at: '2026-01-01T00:00:00Z' }), book(2, { updated_at: '2026-01-01T00:00:00.000Z' })], 1],
    ['none has a time: the first', [book(3), book(4)], 3],
  ])('continue book: %s', (_name, books, id) => {
    expect(mostRecentBook(books)?.id).toBe(id)
  })
  it('has no continue book without books', () => expect(mostRecentBook([])).toBeNull())

  it('patches only the members that came, and drops a deleted book', () => {
    const books = [book(1, { name: '旧名', cover_image: 'a.png', words_count: 9 }), book(2)]
    const renamed = patchBook(books, { id: 1, name: '新名' })
    expect(renamed[0]).toMatchObject({ name: '新名', cover_image: 'a.png', words_count: 9 })
    expect(renamed[1]).toBe(books[1])
    expect(patchBook(renamed, { id: 1, cover_image: 'b.png' })[0]).toMatchObject({ name: '新名', cover_image: 'b.png' })
    expect(patchBook(books, { id: 99, name: 'x' })).toEqual(books)
    expect(dropBook(books, 1).map((b) => b.id)).toEqual([2])
  })

  it("reads today's characters from the local today's entry", () => {
    const now = new Date(2026, 11, 16, 0, 30)
    const activity = (series: { date: string; words: number }[]) => ({ total_words: 0, active_days: 0, current_streak: 0, max_streak: 0, best_day: null, series })
    expect(todayWords(activity([{ date: '2026-12-15', words: 900 }, { date: '2026-12-16', words: 420 }]), now)).toBe(420)
    expect(todayWords(activity([{ date: '2026-12-15', words: 900 }]), now)).toBe(0)
    expect(todayWords(null, now)).toBe(0)
    expect(todayWords({ series: undefined } as never, now)).toBe(0)
  })

  it.each([
    [{ deadline_text: '12月31日截止', is_expired: false }, true],
    [{ deadline_text: '12月31日截止', is_expired: true }, false],
    [{ deadline_text: '', is_expired: false }, false],
    [{ is_expired: false }, false],
  ])('urgency of %o is %s', (fields, urgent) => {
    expect(isUrgent({ id: 1, title: 't', click_count: 0, ...fields } as never)).toBe(urgent)
  })
})
