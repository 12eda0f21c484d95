import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const WB = '/api/mobile/worldbuild'
const TYPES = ['character', 'place', 'world', 'system', 'faction', 'item', 'timeline']
const list = async (bookId: number, type?: string) => (await c.call('GET', `${WB}/books/${bookId}/settings${type ? `?type=${type}` : ''}`)).body.data
const create = (fields: object, bookId = 1) => c.call('POST', `${WB}/books/${bookId}/settings`, fields)
const png = () => {
  const form = new FormData()
  form.append('image', new Blob([Buffer.from('89504e470d0a1a0a', 'hex')], { type: 'image/png' }), 'a.png')
  return form
}

describe('setting records', () => {
  it("the shelf's tags count the same records the world-building page lists, before and after a new one", async () => {
    const shelf = async () => (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items as { id: number; stats: Record<string, number> }[]
    const tagsOf = async (bookId: number) => (await shelf()).find((b) => b.id === bookId)!.stats
    const expected = async (bookId: number) => {
      const { counts } = await list(bookId)
      const total = Object.values(counts as Record<string, number>).reduce((sum, n) => sum + n, 0)
      return { characters: counts.character, places: counts.place, entities: total }
    }
    for (const bookId of [1, 2, 3]) expect(await tagsOf(bookId), `book ${bookId}`).toMatchObject(await expected(bookId))
    expect((await create({ type: 'place', name: '旧码头' })).status).toBe(200)
    expect(await tagsOf(1)).toMatchObject(await expected(1))
  })

  it('seeds every type for books 1 and 3 with aliases, all importance levels and one linked entity', async () => {
    for (const bookId of [1, 3]) {
      const { items, counts } = await list(bookId)
      expect(Object.keys(counts)).toEqual(TYPES)
      for (const t of TYPES) expect(counts[t], `${bookId} ${t}`).toBeGreaterThan(0)
      expect(items.every((s: any) => s.content === '')).toBe(true)
    }
    const all = [...(await list(1)).items, ...(await list(3)).items]
    expect(new Set(all.map((s: any) => s.importance))).toEqual(new Set([1, 2, 3, 4, 5, 6, 7, 8, 9, 10]))
    expect(all.find((s: any) => s.name === '沈棠')).toMatchObject({ type: 'character', aliases: ['小沈', '沈姑娘'] })
    expect(all.some((s: any) => s.linked_entity_id !== null)).toBe(true)
    const places = await list(1, 'place')
    expect(places.items.every((s: any) => s.type === 'place')).toBe(true)
    expect(places.counts).toEqual((await list(1)).counts)
    expect((await list(2)).counts).toEqual(Object.fromEntries(TYPES.map((t) => [t, 0])))
  })

  it('creates with trimmed, de-duplicated aliases and importance 5, reads it whole, and stamps each change', async () => {
    const made = (await create({ type: 'item', name: ' 铜哨 ', aliases: [' 哨子', '哨子 ', '', '铜笛'], summary: '吹响就起雾', content: '## 来历\n\n不明' })).body.data.setting
    expect(made).toMatchObject({ name: '铜哨', aliases: ['哨子', '铜笛'], importance: 5, content: '## 来历\n\n不明', linked_entity_id: null })
    c.service.state.clock.advance(1000)
    const updated = (await c.call('PATCH', `${WB}/settings/${made.id}`, { summary: '', content: '', importance: 10 })).body.data.setting
    expect(updated).toMatchObject({ summary: '', content: '', importance: 10, name: '铜哨' })
    expect(updated.updated_at > made.updated_at).toBe(true)
    expect((await c.call('GET', `${WB}/settings/${made.id}`)).body.data.setting).toEqual(updated)
  })

  it.each([
    [{ type: 'monster', name: '海妖' }],
    [{ type: 'place', name: '   ' }],
    [{ type: 'place', name: '长'.repeat(201) }],
    [{ type: 'place', name: '港', aliases: Array.from({ length: 21 }, (_, i) => `别名${i}`) }],
    [{ type: 'place', name: '港', summary: '字'.repeat(501) }],
    [{ type: 'place', name: '港', importance: 0 }],
    [{ type: 'place', name: '港', importance: 5.5 }],
    [{ type: 'place', name: '港', importance: '5' }],
  ])('refuses %j with 422 and a message', async (fields) => {
    const res = await create(fields)
    expect(res.status).toBe(422)
    expect(res.body.message).toEqual(expect.any(String))
  })

  it('adopts a found name once per book: a second live record linked to it is refused, a trashed one frees it', async () => {
    const first = await create({ type: 'item', name: '铜哨', linked_entity_id: 4242 })
    expect(first.status).toBe(200)
    const second = await create({ type: 'item', name: '铜哨', linked_entity_id: 4242 })
    expect([second.status, second.body.message]).toEqual([422, '这个名字已经采纳为设定了'])
    expect((await create({ type: 'item', name: '铜哨', linked_entity_id: 4242 }, 3)).status).toBe(200)
    await c.call('DELETE', `${WB}/settings/${first.body.data.setting.id}`)
    expect((await create({ type: 'item', name: '铜哨', linked_entity_id: 4242 })).status).toBe(200)
    expect((await list(1)).items.filter((s: any) => s.linked_entity_id === 4242)).toHaveLength(1)
  })

  it('answers 404 for unknown and foreign ids', async () => {
    const other = c.service.state.issueToken(2)
    for (const [method, path] of [
      ['GET', `${WB}/settings/1`],
      ['PATCH', `${WB}/settings/1`],
      ['DELETE', `${WB}/settings/1`],
      ['GET', `${WB}/settings/1/mentions`],
      ['GET', `${WB}/books/1/settings`],
    ] as const) {
      expect((await c.call(method, path, method === 'PATCH' ? { name: '改' } : undefined, { token: other })).status, path).toBe(404)
    }
    expect((await c.call('GET', `${WB}/settings/99999`)).status).toBe(404)
  })

  it('deletes into the book bin and the global trash; restores and purges from either', async () => {
    const id = (await list(1)).items[0].id
    await c.call('DELETE', `${WB}/settings/${id}`)
    expect((await list(1)).items.map((s: any) => s.id)).not.toContain(id)
    const bin = (await c.call('GET', `${WB}/books/1/settings-trash`)).body.data.items
    expect(bin.find((s: any) => s.id === id)).toMatchObject({ name: '沈棠', deleted_at: expect.any(String) })
    expect((await c.call('GET', '/api/mobile/trash')).body.data.settings.map((s: any) => s.id)).toContain(id)
    expect((await c.call('GET', `${WB}/books/3/settings-trash`)).body.data.items).toEqual([])
    expect((await c.call('POST', `${WB}/settings/${id}/restore`)).body.data.setting.name).toBe('沈棠')
    expect((await c.call('GET', '/api/mobile/trash')).body.data.settings.map((s: any) => s.id)).not.toContain(id)
    await c.call('DELETE', `${WB}/settings/${id}`)
    expect((await c.call('DELETE', `${WB}/settings/${id}/purge`)).status).toBe(200)
    expect((await c.call('POST', `${WB}/settings/${id}/restore`)).status).toBe(404)
    expect((await c.call('POST', '/api/mobile/trash/restore', { type: 'setting', id })).status).toBe(404)
  })

  it('counts mentions from the references in the chapters', async () => {
    const ch = (await c.call('GET', '/api/mobile/notebook/chapters/102')).body.data
    const ref = '<setting-ref data-id="1" data-type="character" data-name="沈棠">沈棠</setting-ref>'
    await c.call('PATCH', '/api/mobile/notebook/chapters/102', { name: ch.name, content: `${ref}上了塔。\n\n后来${ref}下了楼。` })
    const mentions = (await c.call('GET', `${WB}/settings/1/mentions`)).body.data
    expect(mentions).toMatchObject({ total_chapters: 1, total_mentions: 2 })
    expect(mentions.items[0]).toMatchObject({ chapter_id: 102, mentions_count: 2 })
    expect(mentions.items[0].snippets[0]).toContain('沈棠上了塔')
    const refs = (await c.call('GET', `${WB}/settings/1/outline-refs`)).body.data
    expect(refs.total).toBe(refs.items.length)
    expect(refs.items[0]).toMatchObject({ kind: 'character_root', outline_id: expect.any(Number), outline_title: expect.any(String) })
    expect((await c.call('GET', `${WB}/settings/2/outline-refs`)).body.data).toEqual({ items: [], total: 0 })
  })

  it('proposes AI candidates of a type that are not yet records', async () => {
    const items = (await c.call('POST', `${WB}/books/1/ai-generate`, { type: 'item', count: 3 })).body.data.items
    expect(items).toHaveLength(3)
    for (const i of items) expect(i).toMatchObject({ name: expect.any(String), summary: expect.any(String), content: expect.any(String), importance: expect.any(Number) })
    expect((await c.call('POST', `${WB}/books/1/ai-generate`, { type: 'dragon', count: 3 })).status).toBe(422)
  })
})

describe('setting images', () => {
  it('keeps up to three reference images and deletes by index', async () => {
    const upload = () => c.call('POST', `${WB}/settings/1/reference-image`, png())
    for (let i = 1; i <= 3; i++) expect((await upload()).body.data.reference_images).toHaveLength(i)
    expect((await upload()).status).toBe(422)
    const before = (await c.call('GET', `${WB}/settings/1`)).body.data.setting.meta.reference_images
    const after = (await c.call('DELETE', `${WB}/settings/1/reference-image?index=1`)).body.data.reference_images
    expect(after).toEqual([before[0], before[2]])
    expect((await c.call('DELETE', `${WB}/settings/1/reference-image?index=5`)).status).toBe(422)
    expect((await fetch(after[0])).headers.get('content-type')).toBe('image/png')
  })

  it('draws PNG images at absolute addresses into the gallery, up to the monthly quota', async () => {
    await c.call('POST', '/__control/worldbuild', { imageDelayMs: 0 })
    const request = { style: 'anime', pose: 'standing', user_hint: '雨夜', count: 2, advanced: {}, auto_extract: true, apply_as_face: false }
    const result = (await c.call('POST', `${WB}/settings/1/generate-image`, request)).body.data
    expect(result).toMatchObject({ image_urls: [expect.stringMatching(/^http:\/\/127\.0\.0\.1:\d+\/.+\.png$/), expect.any(String)], quota: { quota: 20, used_month: 2 }, audit_blocked: 0 })
    expect(result.extracted).toMatchObject({ hair_color: '银白', hair_style: '短发' })
    // No token: image elements and cross-origin fetches read them as they are.
    const image = await fetch(result.image_urls[0], { headers: { Origin: 'quillora://localhost' } })
    expect(image.headers.get('content-type')).toBe('image/png')
    expect(image.headers.get('access-control-allow-origin')).toBe('quillora://localhost')
    const bytes = Buffer.from(await image.arrayBuffer())
    expect(bytes.subarray(1, 4).toString('ascii')).toBe('PNG')
    const second = Buffer.from(await (await fetch(result.image_urls[1])).arrayBuffer())
    expect(second.equals(bytes)).toBe(false)
    const setting = (await c.call('GET', `${WB}/settings/1`)).body.data.setting
    expect(setting.meta.gallery).toEqual(result.image_urls.map((url: string) => ({ url, style: 'anime', prompt: expect.stringContaining('沈棠') })))
    expect(setting.meta).toMatchObject({ hair_color: '银白' })
    expect(setting.cover_url).toBe('')
    expect((await c.call('POST', `${WB}/settings/1/set-face`, { url: result.image_urls[0] })).status).toBe(200)
    expect((await c.call('GET', `${WB}/settings/1`)).body.data.setting).toMatchObject({ cover_url: result.image_urls[0], meta: { face: result.image_urls[0] } })
    expect((await c.call('POST', `${WB}/settings/1/set-face`, { url: 'https://elsewhere.example/x.png' })).status).toBe(422)

    await c.call('POST', '/__control/quotas', { imagesUsedMonth: 20 })
    const over = await c.call('POST', `${WB}/settings/1/generate-image`, request)
    expect(over.status).toBe(402)
    expect(over.body.message).toContain('额度')
  })

  it('refuses systems and timelines, and follows the control of quota, review and delay', async () => {
    const { items } = await list(1)
    const idOf = (type: string) => items.find((s: any) => s.type === type).id
    const request = { style: 'epic', user_hint: '', count: 2, advanced: {}, apply_as_face: false }
    await c.call('POST', '/__control/worldbuild', { imageDelayMs: 0, imageQuota: 5, imageUsed: 1, auditBlocked: { blocked: 2, returned: 1 } })
    for (const type of ['system', 'timeline']) expect((await c.call('POST', `${WB}/settings/${idOf(type)}/generate-image`, request)).status).toBe(422)
    const blocked = (await c.call('POST', `${WB}/settings/${idOf('world')}/generate-image`, request)).body.data
    expect(blocked).toMatchObject({ image_urls: [expect.any(String)], audit_blocked: 2, quota: { quota: 5, used_month: 2 } })
    expect(blocked.extracted).toBeUndefined()

    await c.call('POST', '/__control/worldbuild', { auditBlocked: null, imageDelayMs: 150 })
    const started = Date.now()
    expect((await c.call('POST', `${WB}/settings/${idOf('world')}/generate-image`, request)).status).toBe(200)
    expect(Date.now() - started).toBeGreaterThanOrEqual(140)
    expect((await c.call('POST', '/__control/worldbuild', { imageQuota: -1 })).status).toBe(400)
    await c.reset()
    await c.call('POST', '/__control/worldbuild', { imageDelayMs: 0 })
    const fresh = (await c.call('POST', `${WB}/settings/${idOf('world')}/generate-image`, request)).body.data
    expect(fresh).toMatchObject({ quota: { quota: 20, used_month: 2 }, audit_blocked: 0 })
  })

  it('proposes nothing while candidates are set empty', async () => {
    await c.call('POST', '/__control/worldbuild', { candidates: 'empty' })
    expect((await c.call('POST', `${WB}/books/1/ai-generate`, { type: 'item', count: 3 })).body.data.items).toEqual([])
  })

})
