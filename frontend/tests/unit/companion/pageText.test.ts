import { describe, expect, it, vi } from 'vitest'
import { atTyped, clockTime, filterReferences, relativeTime } from '@/companion/pageText'
import { createFrameRenderer } from '@/companion/frameRender'
import { createMemoryBook } from '@/companion/memories'

describe('side list times', () => {
  const now = new Date(2026, 2, 20, 12, 0, 0).getTime()
  const ago = (ms: number) => new Date(now - ms).toISOString()
  it.each([
    [ago(30_000), '刚刚'],
    [ago(90_000), '1分钟前'],
    [ago(59 * 60_000), '59分钟前'],
    [ago(3 * 3600_000 + 5), '3小时前'],
    [ago(6 * 86400_000), '6天前'],
    [new Date(2026, 2, 12, 12, 0, 0).toISOString(), '3/12'],
    [null, ''],
    ['不是时间', ''],
  ])('%s reads %s', (iso, text) => expect(relativeTime(iso, now)).toBe(text))

  it('message times are two-digit hours and minutes', () => {
    expect(clockTime(new Date(2026, 0, 1, 7, 5).toISOString())).toBe('07:05')
  })
})

describe('picker search', () => {
  it('keeps, per kind, resources whose name or subtitle holds the text, ignoring case', () => {
    const refs = {
      books: [{ id: 1, name: '雾港灯塔' }, { id: 2, name: 'Night Tide' }],
      chapters: [{ id: 3, name: '第一章', sub: '《雾港灯塔》' }],
      custom_notes: [{ id: 4, name: '人物', sub: '素材本' }],
      quick_notes: [],
    }
    const got = filterReferences(refs, '  雾港 ')
    expect([got.books.map((r) => r.id), got.chapters.map((r) => r.id), got.custom_notes.length]).toEqual([[1], [3], 0])
    expect(filterReferences(refs, 'TIDE').books.map((r) => r.id)).toEqual([2])
    expect(filterReferences(refs, '')).toEqual(refs)
  })
})

describe('frame-rate rendering of a growing reply', () => {
  it('renders a live text once per frame with its latest text, and a finished one at once', () => {
    const frames: (() => void)[] = []
    const html = vi.fn()
    const render = vi.fn((t: string) => `<p>${t}</p>`)
    const r = createFrameRenderer(html, render, { request: (run) => frames.push(run), cancel: () => undefined })
    r.update('a', true)
    r.update('ab', true)
    r.update('abc', true)
    expect(render).not.toHaveBeenCalled()
    expect(frames).toHaveLength(1)
    frames[0]!()
    expect(html.mock.calls).toEqual([['<p>abc</p>']])
    r.update('abcd', false)
    expect(html).toHaveBeenLastCalledWith('<p>abcd</p>')
  })
})

describe('memories', () => {
  const toast = () => ({ success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() })
  it('is full at the limit; a refused add shows the service message, else a plain one', async () => {
    const items = Array.from({ length: 10 }, (_, i) => ({ id: i, content: `记${i}` }))
    const refused = Object.assign(new Error('x'), { isAxiosError: true, response: { status: 422, data: { message: '最多记住 10 条' } } })
    const t = toast()
    const book = createMemoryBook(t, {
      list: vi.fn(async () => ({ items, limit: 10 })),
      add: vi.fn().mockRejectedValueOnce(refused).mockRejectedValueOnce(new Error('断网')),
      remove: vi.fn(async () => undefined),
    })
    await book.load()
    expect(book.full()).toBe(true)
    book.state.text = '新的'
    await book.add()
    await book.add()
    expect(t.error.mock.calls).toEqual([['最多记住 10 条'], ['添加失败']])
    expect(book.state.text).toBe('新的')
    await book.remove(items[0]!)
    expect(book.full()).toBe(false)
  })
})

describe('the "@" that opens the picker', () => {
  it.each([
    ['typed at the end', { inputType: 'insertText', data: '@' }, '问问@', 3, { text: '问问', caret: 2 }],
    ['typed mid-text', { inputType: 'insertText', data: '@' }, '问@问', 2, { text: '问问', caret: 1 }],
    ['a deletion leaving "@" last', { inputType: 'deleteContentBackward', data: null }, '邮箱a@', 4, null],
    ['a paste ending in "@"', { inputType: 'insertFromPaste', data: null }, '联系我@', 4, null],
    ['another character typed after an "@"', { inputType: 'insertText', data: 'b' }, 'a@b', 3, null],
  ] as const)('%s', (_, event, text, caret, want) => {
    expect(atTyped({ ...event, isComposing: false }, false, text, caret)).toEqual(want)
  })

  it('opens nothing while a composition runs', () => {
    expect(atTyped({ inputType: 'insertText', data: '@', isComposing: true }, false, '@', 1)).toBeNull()
    expect(atTyped({ inputType: 'insertText', data: '@', isComposing: false }, true, '@', 1)).toBeNull()
  })
})
