import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createSettingRecord, worldSettings } from '../src/areas/worldSettings.js'
import { outlineRefsOf } from '../src/areas/outlineImport.js'
import { library } from '../src/areas/library.js'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(async () => {
  c.reset()
  await c.call('POST', '/__control/outlines', { delayMs: 0 })
})

const BASE = '/api/mobile/outline'
const KNOWN_BACKGROUND_KEYS = ['setting', 'world_rules', 'tone', 'power_system', 'factions']
const characterRequest = (over: Record<string, unknown> = {}) => ({
  genre: 'guyan',
  archetype_ids: ['revenge', 'mystery'],
  character_ids: ['tsundere', 'iceberg'],
  extra: { title_hint: ' 长夜 ', channel: 2, target_words: 300000, mode: 'character' },
  ...over,
})
const eventRequest = (over: Record<string, unknown> = {}) => ({
  main_line: ' 落魄县令凭破案翻盘 ',
  archetype_ids: ['growth'],
  character_ids: [],
  extra: { title_hint: '县令', channel: 1, target_words: 0, mode: 'event' },
  ...over,
})
const generate = (body: unknown) => c.call('POST', `${BASE}/generate`, body)
const data = async (method: string, path: string, body?: unknown) => {
  const res = await c.call(method, path, body)
  expect(res.status, JSON.stringify(res.body)).toBe(200)
  return res.body.data
}

describe('outline recipes', () => {
  it('carries behaviours, purposes and every form of lens', async () => {
    const r = await data('GET', `${BASE}/recipes`)
    expect(r.characters.length).toBeGreaterThanOrEqual(8)
    expect(r.archetypes.length).toBeGreaterThanOrEqual(6)
    expect(r.genres.length).toBeGreaterThan(3)
    expect(r.characters.every((e: { behaviors: string[] }) => e.behaviors.length > 0)).toBe(true)
    expect(r.archetypes.every((e: { purpose: string }) => e.purpose)).toBe(true)
    const lenses = new Set([...r.characters, ...r.archetypes].map((e: { lens?: string[] }) => JSON.stringify(e.lens ?? 'missing')))
    for (const form of ['[]', '["both"]', '["male"]', '["female"]', '"missing"']) expect(lenses).toContain(form)
  })
})

describe('outline generation', () => {
  it('makes a character-mode outline from the request, bound to the book, and lists it first', async () => {
    const res = await generate(characterRequest({ book_id: 1 }))
    expect(res.status).toBe(200)
    const o = res.body.data
    expect(o).toMatchObject({ title: '长夜', status: 'done', book: { id: 1, name: '雾港灯塔' }, genre: '古言' })
    expect(o.characters.map((ch: { archetype: string }) => ch.archetype)).toEqual(['傲娇', '冰山'])
    expect(o.characters.filter((ch: { role?: string }) => !ch.role)).toHaveLength(1)
    expect(o.chapters.length).toBeGreaterThanOrEqual(4)
    expect(o.chapters.map((b: { index: number }) => b.index)).toEqual(o.chapters.map((_: unknown, i: number) => i + 1))
    const summaries = o.chapters.map((b: { summary: string }) => b.summary).join('')
    expect(summaries).toMatch(/@\[沈棠\]\(setting:\d+\)/)
    expect(summaries.match(/@\[/g)).toHaveLength(1)
    expect(Object.keys(o.background).every((k) => KNOWN_BACKGROUND_KEYS.includes(k))).toBe(true)
    expect(o).not.toHaveProperty('imported_counts')
    // The same request gives the same outline.
    const again = (await generate(characterRequest({ book_id: 1 }))).body.data
    expect({ ...again, id: 0, created_at: '' }).toEqual({ ...o, id: 0, created_at: '' })

    const list = await data('GET', `${BASE}/my?per_page=2`)
    expect(list.items.map((i: { id: number }) => i.id)).toEqual([again.id, o.id])
    expect(list.items[0]).toMatchObject({ book_name: '雾港灯塔', genre: '古言', chapters_count: o.chapters.length })
    expect(list.pagination).toEqual({ current_page: 1, total: 9, last_page: 5 })
  })

  it('makes an event-mode outline with a list background and no book citation', async () => {
    const o = (await generate(eventRequest())).body.data
    expect(o).toMatchObject({ title: '县令', main_line: '落魄县令凭破案翻盘', book: null })
    expect(Array.isArray(o.background)).toBe(true)
    expect(o.background.some((e: { value: string }) => e.value === '落魄县令凭破案翻盘')).toBe(true)
    expect(o.characters.filter((ch: { role?: string }) => !ch.role)).toHaveLength(1)
    const summaries = o.chapters.map((b: { summary: string }) => b.summary).join('')
    expect(summaries).not.toContain('@[')
  })

  it('adds a citation of no record and an unknown heading only with the hostile seed set', async () => {
    await c.call('POST', '/__control/fixtures', { set: 'hostile' })
    const o = (await generate(characterRequest({ book_id: 1 }))).body.data
    const summaries = o.chapters.map((b: { summary: string }) => b.summary).join('')
    expect(summaries).toContain('@[旧案](setting:abc)')
    expect(summaries).toMatch(/@\[沈棠\]\(setting:\d+\)/)
    expect(Object.keys(o.background).filter((k) => !KNOWN_BACKGROUND_KEYS.includes(k))).toEqual(['inspiration'])
    const seeded = await data('GET', `${BASE}/2`)
    expect(seeded.chapters[0].summary).toContain('@[旧案](setting:abc)')

    c.reset()
    await c.call('POST', '/__control/outlines', { delayMs: 0 })
    expect((await data('GET', `${BASE}/2`)).chapters[0].summary).not.toContain('@[')
  })

  it.each([
    ['an unknown genre', characterRequest({ genre: 'scifi' })],
    ['an unknown archetype', characterRequest({ archetype_ids: ['nope'] })],
    ['an unknown character type', characterRequest({ character_ids: ['nope'] })],
    ['no archetype', characterRequest({ archetype_ids: [] })],
    ['four archetypes', characterRequest({ archetype_ids: ['revenge', 'growth', 'mystery', 'rebirth'] })],
    ['character mode without types', characterRequest({ character_ids: [] })],
    ['character mode with four types', characterRequest({ character_ids: ['tsundere', 'iceberg', 'genius', 'rival'] })],
    ['event mode without a main line', eventRequest({ main_line: '   ' })],
    ['a main line over 200', eventRequest({ main_line: '字'.repeat(201) })],
    ['a title over 30', characterRequest({ extra: { title_hint: '名'.repeat(31), channel: 1, target_words: 0, mode: 'character' } })],
    ['a bad channel', characterRequest({ extra: { title_hint: 'a', channel: 4, target_words: 0, mode: 'character' } })],
    ['a bad target', characterRequest({ extra: { title_hint: 'a', channel: 1, target_words: 5, mode: 'character' } })],
    ['a bad mode', characterRequest({ extra: { title_hint: 'a', channel: 1, target_words: 0, mode: 'plot' } })],
    ["another user's book", characterRequest({ book_id: 999 })],
  ])('refuses %s with a message and makes nothing', async (_name, body) => {
    const res = await generate(body)
    expect(res.status).toBe(422)
    expect(res.body.message).toEqual(expect.any(String))
    expect((await data('GET', `${BASE}/my`)).pagination.total).toBe(7)
  })

  it('answers the status the control asks for and takes its time; a reset restores the default', async () => {
    await c.call('POST', '/__control/outlines', { status: 'pending', delayMs: 150 })
    const started = Date.now()
    const o = (await generate(characterRequest())).body.data
    expect(Date.now() - started).toBeGreaterThanOrEqual(140)
    expect(o.status).toBe('pending')
    expect((await data('GET', `${BASE}/${o.id}`)).status).toBe('pending')
    expect((await c.call('POST', '/__control/outlines', { status: 'soon' })).status).toBe(400)
    const after = await c.call('POST', '/__control/reset', {})
    expect(after.status).toBe(200)
    c.token = c.service.state.issueToken(1)
    expect((await c.call('POST', '/__control/outlines', {})).body.generation).toEqual({ status: 'done', delayMs: 2000 })
  })
})

describe('outline list and records', () => {
  it('seeds the cases the pages show and hides other users', async () => {
    const items = (await data('GET', `${BASE}/my?per_page=50`)).items
    const byTitle = (t: string) => items.find((i: { title: string }) => i.title === t)
    expect(items.map((i: { status: string }) => i.status)).toEqual(expect.arrayContaining(['done', 'pending', 'failed']))
    expect(byTitle('雾港守灯人')).toMatchObject({ book_name: '雾港灯塔' })
    expect(byTitle('旧城往事')).toMatchObject({ logline: '', main_line: expect.stringContaining('拆迁') })
    expect(byTitle('')).toMatchObject({ genre: '' })
    expect(byTitle('')).not.toHaveProperty('book_name')
    expect(items.map((i: { created_at: string }) => i.created_at)).toEqual(items.map((i: { created_at: string }) => i.created_at).sort().reverse())
    expect(items.find((i: { id: number }) => i.id === 8)).toBeUndefined()

    expect((await c.call('GET', `${BASE}/8`)).status).toBe(404)
    expect((await c.call('GET', `${BASE}/424242`)).status).toBe(404)
    expect((await data('GET', `${BASE}/1`)).imported_counts).toEqual({ characters: 1, backgrounds: 0 })
    expect((await c.call('GET', `${BASE}/my?per_page=0`)).status).toBe(422)
  })

  it('stores a beat by its position and reports the citations of the bound book', async () => {
    const [keeper] = worldSettings(c.service.state).filter((s) => s.book_id === 1 && s.name === '沈棠')
    const other = createSettingRecord(c.service.state, 1, 2, { type: 'character', name: '外书' })
    const summary = `@[沈棠](setting:${keeper!.id}) 与 @[外书](setting:${other.id}) 和 @[x](setting:abc)`
    const saved = await data('PATCH', `${BASE}/1/chapters/0`, { summary, key_events: ['一', '二'] })
    expect(saved.chapter).toMatchObject({ index: 1, summary, key_events: ['一', '二'] })
    expect(saved.mentions).toEqual([{ id: keeper!.id, name: '沈棠', type: 'character' }])
    expect((await data('GET', `${BASE}/1`)).chapters[0].summary).toBe(summary)
    expect((await c.call('PATCH', `${BASE}/1/chapters/4`, { summary: 'x', key_events: [] })).status).toBe(404)
    expect((await c.call('PATCH', `${BASE}/1/chapters/0`, { summary: 3 })).status).toBe(422)
    expect((await c.call('PATCH', `${BASE}/8/chapters/0`, { summary: 'x' })).status).toBe(404)

    const refs = outlineRefsOf(c.service.state, keeper!)
    expect(refs).toEqual([
      { kind: 'character_root', outline_id: 1, outline_title: '雾港守灯人', chapter_index: null, chapter_title: '' },
      { kind: 'chapter_ref', outline_id: 1, outline_title: '雾港守灯人', chapter_index: 0, chapter_title: '起雾的早晨' },
      { kind: 'chapter_ref', outline_id: 1, outline_title: '雾港守灯人', chapter_index: 1, chapter_title: '塔顶的信' },
    ])
  })

  it('binds to a new book with one chapter, or to an own existing book only', async () => {
    const made = await data('POST', `${BASE}/2/bind-book`, { mode: 'create' })
    expect(made).toMatchObject({ created: true, book_name: '长安春雨' })
    const structure = await data('GET', `/api/mobile/notebook/books/${made.book_id}/structure`)
    expect(structure.volumes.flatMap((v: { chapters: unknown[] }) => v.chapters)).toHaveLength(1)
    expect((await data('GET', `${BASE}/2`)).book).toEqual({ id: made.book_id, name: '长安春雨' })
    // The same create again (its answer lost, resent) names that book and makes none.
    const books = library(c.service.state).books.length
    expect(await data('POST', `${BASE}/2/bind-book`, { mode: 'create' })).toEqual({ created: false, book_id: made.book_id, book_name: '长安春雨' })
    expect(library(c.service.state).books.length).toBe(books)

    expect(await data('POST', `${BASE}/5/bind-book`, { mode: 'existing', book_id: 3 })).toEqual({ created: false, book_id: 3, book_name: '剑起云州' })
    for (const body of [{ mode: 'existing', book_id: 999 }, { mode: 'existing', book_id: '3' }, { mode: 'other' }]) {
      expect((await c.call('POST', `${BASE}/6/bind-book`, body)).status).toBe(422)
    }
    expect((await data('GET', `${BASE}/6`)).book).toBeNull()
  })

  it('imports what is missing into world-building, idempotently, and refuses while unbound', async () => {
    expect((await c.call('POST', `${BASE}/2/import-to-worldbuild`, { types: ['character', 'background'] })).status).toBe(422)
    const first = await data('POST', `${BASE}/1/import-to-worldbuild`, { types: ['character', 'background'] })
    expect(first.message).toBe('已导入 2 个人物、3 条背景设定')
    const book1 = worldSettings(c.service.state).filter((s) => s.book_id === 1)
    const typeOf = (name: string) => book1.find((s) => s.name === name)?.type
    expect([typeOf('老周'), typeOf('林秋'), typeOf('时空背景'), typeOf('力量体系'), typeOf('势力格局')]).toEqual([
      'character',
      'character',
      'world',
      'system',
      'faction',
    ])
    expect(book1.find((s) => s.name === '老周')!.content).toContain('外框：码头上修船的老人')
    expect((await data('GET', `${BASE}/1`)).imported_counts).toEqual({ characters: 3, backgrounds: 3 })
    const again = await data('POST', `${BASE}/1/import-to-worldbuild`, {})
    expect(again.message).toBe('没有新的内容需要导入')
    expect(worldSettings(c.service.state).filter((s) => s.book_id === 1)).toHaveLength(book1.length)
    const power = book1.find((s) => s.name === '力量体系')!
    expect(outlineRefsOf(c.service.state, power).map((r) => r.kind)).toEqual(['background_root'])

    await data('POST', `${BASE}/5/bind-book`, { mode: 'existing', book_id: 3 })
    const before = worldSettings(c.service.state).filter((s) => s.book_id === 3).length
    expect((await data('POST', `${BASE}/5/import-to-worldbuild`, { types: ['background'] })).message).toBe('已导入 3 条背景设定')
    expect(worldSettings(c.service.state).filter((s) => s.book_id === 3).slice(before).map((s) => [s.type, s.name])).toEqual([
      ['world', '时代'],
      ['world', '核心矛盾'],
      ['world', '县衙只有三个衙役。'],
    ])
    expect((await c.call('POST', `${BASE}/5/import-to-worldbuild`, { types: ['plot'] })).status).toBe(422)
  })
})
