import { afterEach, describe, expect, it } from 'vitest'
import * as books from '@/api/books'
import { MalformedAnswerError } from '@/errors'
import { envelope, fakeService } from './fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('books wrappers', () => {
  it('falls back to empty defaults only for absent members', async () => {
    const answers: Record<string, unknown> = {
      '/api/mobile/notebook/my/books': { code: 200, message: 'ok', data: {} },
      '/api/mobile/notebook/books/7/revenue-config': { code: 200, message: 'ok', data: { config: null } },
    }
    svc = fakeService((req) => {
      if (req.method === 'PUT') return envelope({})
      return { body: answers[req.url] }
    })
    await expect(books.listMyBooks()).resolves.toEqual([])
    await expect(books.getRevenueConfig(7)).resolves.toEqual(books.DEFAULT_REVENUE_CONFIG)
    const mine: books.RevenueConfig = { ...books.DEFAULT_REVENUE_CONFIG, mode: 'flat', flat_price_per_kword: 80 }
    await expect(books.saveRevenueConfig(7, mine)).resolves.toEqual(mine)
  })

  it('lists the books inside data.items', async () => {
    const item = { id: 3, name: '剑起云州' }
    svc = fakeService(() => envelope({ items: [item] }))
    await expect(books.listMyBooks()).resolves.toEqual([item])
  })

  it('creates a book with station "desktop", a trimmed name and no empty fields', async () => {
    svc = fakeService(() => envelope({ id: 9, name: '新书' }))
    await books.createBook({ name: '  新书 ' })
    await books.createBook({ name: '雨夜', intro: '', keywords: [], one_liner: '一句话', type: 2, category_id: 5, target_words: 0 })
    expect(svc.sent[0]).toMatchObject({ method: 'POST', url: '/api/mobile/notebook/books', body: { name: '新书', station: 'desktop' } })
    expect(Object.keys(svc.sent[0]!.body as object).sort()).toEqual(['name', 'station'])
    // 0 is a value the author chose, not an empty field.
    expect(svc.sent[1]!.body).toEqual({ name: '雨夜', one_liner: '一句话', type: 2, category_id: 5, target_words: 0, station: 'desktop' })
  })

  it.each([
    ['without data', { code: 200, message: '创建成功', data: null }],
    ['without an id', { code: 200, data: { name: '新书' } }],
    ['with no envelope', { ok: true }],
  ])('an answer %s is no new book', async (_n, answer) => {
    svc = fakeService(() => ({ body: answer }))
    await expect(books.createBook({ name: '新书' })).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('sends the import switches as "1"/"0" and gives the long calls their own time-outs', async () => {
    svc = fakeService(() => envelope({ volumes: [], total_words: 0, ai_assisted: false, cover_image: 'u', image_url: 'g' }))
    const file = new File(['第一章 开始\n正文'], '稿子.txt', { type: 'text/plain' })
    await books.previewImport(file, true)
    await books.previewImport(file, false)
    await books.uploadBookCover(1, new File([new Uint8Array([1])], 'c.png', { type: 'image/png' }))
    await books.generateBookCover(1)
    await books.startBookScan(1)
    const [on, off, cover, ai, scan] = svc.sent
    expect((on!.body as FormData).get('ai_assist')).toBe('1')
    expect((off!.body as FormData).get('ai_assist')).toBe('0')
    expect(((on!.body as FormData).get('file') as File).name).toBe('稿子.txt')
    expect(on!.timeout).toBe(180_000)
    expect(cover).toMatchObject({ url: '/api/mobile/notebook/books/1/cover', timeout: 60_000 })
    expect((cover!.body as FormData).get('image')).toBeInstanceOf(File)
    expect(ai).toMatchObject({ url: '/api/mobile/notebook/books/1/cover/generate', body: {}, timeout: 120_000 })
    expect(scan).toMatchObject({ url: '/api/mobile/notebook/books/1/scan', body: { force: false }, timeout: 5_000 })
  })

  it('imports with category 0 for no genre, leaves out an empty intro, and fails without book_id', async () => {
    let answer: unknown = envelope({ book_id: 42, chapters_count: 3, total_words: 1200 }).body
    svc = fakeService(() => ({ body: answer }))
    const volumes = [{ name: '第一卷', chapters: [{ name: '第一章', content: '正文' }] }]
    await expect(books.createImport({ name: ' 雾港 ', intro: '', type: 1, category_id: null }, volumes)).resolves.toEqual({
      book_id: 42,
      chapters_count: 3,
      total_words: 1200,
    })
    expect(svc.sent[0]).toMatchObject({ timeout: 240_000, body: { book: { name: '雾港', type: 1, category_id: 0 }, volumes } })
    expect(svc.sent[0]!.body).not.toHaveProperty('book.intro')

    answer = { code: 200, message: '额度不足，无法导入', data: {} }
    await expect(books.createImport({ name: 'x', type: 1, category_id: 3 }, volumes)).rejects.toThrow('额度不足，无法导入')
    answer = { code: 200, message: '', data: null }
    await expect(books.createImport({ name: 'x', type: 1, category_id: 3 }, volumes)).rejects.toThrow('后端返回数据为空')
  })

  it('never raises for the daily panels', async () => {
    svc = fakeService((req) => (req.url.endsWith('quote') ? new Error('offline') : { status: 200, body: { code: 200 } }))
    await expect(books.getDailyQuote()).resolves.toBeNull()
    await expect(books.getDailyChallenge()).resolves.toBeNull()
  })

  it('encodes ids that are not integers before they reach a path', async () => {
    svc = fakeService(() => envelope(null))
    await books.deleteBook('1/../../v1/user')
    await books.updateBook(12, { serial_status: 1 })
    expect(svc.sent.map((r) => r.url)).toEqual([
      '/api/mobile/notebook/books/1%2F..%2F..%2Fv1%2Fuser',
      '/api/mobile/notebook/books/12',
    ])
  })

  it('maps the code tables', () => {
    expect(books.BOOK_GENRES).toHaveLength(18)
    expect(books.BOOK_GENRES.map((g) => g.id)).toEqual(Array.from({ length: 18 }, (_, i) => i + 1))
    expect([books.genreLabel(13), books.genreLabel(0), books.channelLabel(3), books.serialStatusLabel(2)]).toEqual(['现言', '', '不限', '暂停'])
  })
})

describe('estimateRevenue', () => {
  const D = books.DEFAULT_REVENUE_CONFIG
  it.each([
    ['default share, 100,000 characters', D, 100_000, 90_000],
    ['mixed, flat part larger than the text', { ...D, mode: 'mixed', mixed_flat_words: 500_000 }, 100_000, 5_000],
    ['mixed, split between the rates', { ...D, mode: 'mixed', mixed_flat_words: 10_000 }, 20_000, 500 + 9_000],
    ['mixed with a negative flat part', { ...D, mode: 'mixed', mixed_flat_words: -5 }, 1_000, 900],
    ['negative characters', D, -100, 0],
    ['characters that are no number', D, 'abc', 0],
    ['flat without a price', { mode: 'flat' }, 100_000, 0],
    ['missing share fields count as 0', { mode: 'share', share_price_per_kword: 1 }, 1_000, 0],
    ['an unknown mode', { ...D, mode: 'other' }, 100_000, 0],
  ] as const)('%s', (_name, config, words, expected) => {
    expect(books.estimateRevenue(config as Partial<books.RevenueConfig>, words)).toBeCloseTo(expected, 6)
  })
})
