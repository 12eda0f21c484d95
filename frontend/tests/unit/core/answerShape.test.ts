import { afterEach, describe, expect, it } from 'vitest'
import { checkedData, dataOr, hasFields, itemsOf, listField, numberField, paginationOf, type Pagination } from '@/api/types'
import { getOutline } from '@/api/outline'
import { getMyProfile, getWritingActivity } from '@/api/me'
import { listMyBooks } from '@/api/books'
import { listTrash } from '@/api/trash'
import { listNotifications } from '@/api/notifications'
import { listMyFeedback } from '@/api/feedback'
import { fakeService } from '../books/fakeAdapter'
import { EnvelopeCodeError, failureText, MalformedAnswerError } from '@/errors'

const isDoc = (d: unknown) => hasFields(d, { name: 'string?', content: 'string' })

describe('checkedData', () => {
  it('returns data of the expected shape', () => {
    expect(checkedData({ code: 200, message: 'ok', data: { content: '<p>x</p>' } }, isDoc)).toEqual({ content: '<p>x</p>' })
    expect(checkedData({ data: { name: null, content: '' } }, isDoc)).toEqual({ name: null, content: '' })
  })

  it.each([
    ['an empty body', ''],
    ['null', null],
    ['an array', [{ content: 'x' }]],
    ['no data', { code: 200, message: 'ok' }],
    ['data of the wrong type', { code: 200, data: 'x' }],
    ['a field of the wrong type', { code: 200, data: { content: 3 } }],
    ['an optional field of the wrong type', { code: 200, data: { name: {}, content: '' } }],
    ['a string code', { code: '200', data: { content: 'x' } }],
  ])('refuses %s as malformed, with our own text', (_n, body) => {
    let caught: unknown
    try {
      checkedData(body, isDoc)
    } catch (e) {
      caught = e
    }
    expect(caught).toBeInstanceOf(MalformedAnswerError)
    expect(failureText('加载', caught)).toBe('加载失败：服务返回了无法识别的数据')
  })

  it('turns a failing envelope code into an error carrying the code and the message', () => {
    const read = (body: unknown) => {
      try {
        checkedData(body, isDoc)
      } catch (e) {
        return [e instanceof EnvelopeCodeError && e.code, failureText('加载', e)]
      }
      return null
    }
    expect(read({ code: 404, message: '不存在', data: null })).toEqual([404, '加载失败：不存在'])
    expect(read({ code: 500, message: '', data: { content: 'x' } })).toEqual([500, '加载失败：服务返回错误（500）'])
  })

  it('tells integers from other numbers', () => {
    expect(hasFields({ n: 3 }, { n: 'integer' })).toBe(true)
    expect([1.5, Number.NaN, 2 ** 53, '3'].map((n) => hasFields({ n }, { n: 'integer' }))).toEqual([false, false, false, false])
    expect(hasFields({ n: Number.POSITIVE_INFINITY }, { n: 'number' })).toBe(false)
  })
})

describe('the list and record readers', () => {
  const malformed = (read: () => unknown) => expect(read).toThrow(MalformedAnswerError)

  it.each<[string, unknown, unknown]>([
    ['an object for an object', { data: { a: 1 } }, { a: 1 }],
    ['no data: the fallback', { code: 200 }, 'fallback'],
    ['null data: the fallback', { data: null }, 'fallback'],
    ['a bare list body', [{ a: 1 }], MalformedAnswerError],
    ['text for the body', '<html>', MalformedAnswerError],
    ['a list for an object', { data: [{ a: 1 }] }, MalformedAnswerError],
    ['text for an object', { data: 'x' }, MalformedAnswerError],
  ])('dataOr with an object fallback: %s', (_n, body, expected) => {
    const fallback = { fallback: true }
    if (expected === MalformedAnswerError) malformed(() => dataOr(body, fallback))
    else expect(dataOr(body, fallback)).toEqual(expected === 'fallback' ? fallback : expected)
  })

  it.each<[string, unknown, unknown[] | null]>([
    ['items of the spec', { items: [{ id: 1, name: 'a' }, { id: 2 }] }, [{ id: 1, name: 'a' }, { id: 2 }]],
    ['no items: empty', { total: 0 }, []],
    ['null items: empty', { items: null }, []],
    ['no data at all', null, null],
    ['a list for data', [{ id: 1 }], null],
    ['items that are an object', { items: { id: 1 } }, null],
    ['an entry that is text', { items: ['a'] }, null],
    ['an entry without its id', { items: [{ name: 'a' }] }, null],
    ['an optional field of the wrong type', { items: [{ id: 1, name: { text: 'a' } }] }, null],
    ['a number id as text', { items: [{ id: '1' }] }, null],
  ])('itemsOf: %s', (_n, data, expected) => {
    const spec = { id: 'integer', name: 'string?' } as const
    if (expected === null) malformed(() => itemsOf(data, spec))
    else expect(itemsOf(data, spec)).toEqual(expected)
  })

  it.each<[string, unknown, Pagination | null]>([
    ['absent', {}, { current_page: 1, total: 0, last_page: 1 }],
    ['partial', { pagination: { total: 41 } }, { current_page: 1, total: 41, last_page: 1 }],
    ['whole', { pagination: { current_page: 2, total: 41, last_page: 3 } }, { current_page: 2, total: 41, last_page: 3 }],
    ['a total as text', { pagination: { total: '41' } }, null],
    ['a list', { pagination: [] }, null],
  ])('paginationOf: %s', (_n, data, expected) => {
    if (expected === null) malformed(() => paginationOf(data))
    else expect(paginationOf(data)).toEqual(expected)
  })

  it('reads absent numbers and lists as their defaults and refuses other kinds', () => {
    expect([numberField(undefined), numberField(null, 10), numberField(3)]).toEqual([0, 10, 3])
    for (const bad of ['3', Number.NaN, {}, true]) malformed(() => numberField(bad))
    expect(listField(undefined)).toEqual([])
    for (const bad of ['x', {}, [1], [null]]) malformed(() => listField(bad))
  })
})

describe('pages read no half answer', () => {
  let svc: ReturnType<typeof fakeService> | null = null
  afterEach(() => {
    svc?.restore()
    svc = null
  })

  // Each row is a shape a page once showed as "[object Object]", "NaN" or an empty list.
  it.each<[string, () => Promise<unknown>, unknown]>([
    ['an outline whose beat title is an object', () => getOutline(3), { id: 3, title: '雾港', chapters: [{ title: { zh: '开端' } }] }],
    ['an outline whose key events are objects', () => getOutline(3), { id: 3, chapters: [{ key_events: [{}] }] }],
    ['an outline whose background holds numbers', () => getOutline(3), { id: 3, background: { 世界: 3 } }],
    ['an outline without data', () => getOutline(3), undefined],
    ['writing activity with a total as text', () => getWritingActivity(30), { total_words: '1200', series: [] }],
    ['writing activity with a day of no words', () => getWritingActivity(30), { total_words: 1200, series: [{ date: '2026-12-01' }] }],
    ['a profile with figures as text', () => getMyProfile(), { user: { id: 1 }, stats: { books: '2' } }],
    ['books whose name is a number', () => listMyBooks(), { items: [{ id: 1, name: 7 }] }],
    ['trash with a list of the wrong type', () => listTrash(), { books: {} }],
    ['notifications of text', () => listNotifications({ limit: 5 }), { items: ['新消息'] }],
  ])('%s is malformed', async (_n, call, data) => {
    svc = fakeService(() => ({ body: data === undefined ? { code: 200, message: 'ok' } : { code: 200, data } }))
    await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('an outline with its lists absent reads them as empty', async () => {
    svc = fakeService(() => ({ body: { code: 200, data: { id: 3, title: '雾港', status: 'done' } } }))
    await expect(getOutline(3)).resolves.toEqual({ id: 3, title: '雾港', status: 'done', characters: [], chapters: [], background: [] })
  })

  it('never hands a page more rows than it asked for', async () => {
    const items = Array.from({ length: 10_000 }, (_, i) => ({ id: i + 1, title: `第${i + 1}条` }))
    svc = fakeService(() => ({ body: { code: 200, data: { items, unread_count: 10_000 } } }))
    expect((await listNotifications({ limit: 100 })).items).toHaveLength(100)
    expect((await listMyFeedback(50)).items).toHaveLength(50)
  })
})
