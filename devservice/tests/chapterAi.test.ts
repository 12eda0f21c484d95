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

const NB = '/api/mobile/notebook'
const chapter = async (id: number) => (await c.call('GET', `${NB}/chapters/${id}`)).body.data
const save = async (id: number, content: string) => {
  const ch = await chapter(id)
  return c.call('PATCH', `${NB}/chapters/${id}`, { name: ch.name, content, if_unchanged_since: ch.updated_at })
}
const suggestions = async (id: number) => (await c.call('GET', `${NB}/chapters/${id}/suggestions`)).body.data

describe('reference suggestions', () => {
  it('each save matches names and aliases outside references into pending suggestions, replacing the earlier ones', async () => {
    const ref = '<setting-ref data-id="1" data-type="character" data-name="沈棠">沈棠</setting-ref>'
    await save(101, `${ref}推开门。老周在门口。\n\n沈棠点点头，灯塔亮了。`)
    const first = await suggestions(101)
    expect(first.total).toBe(3)
    expect(first.items.map((s: any) => [s.suggested_name, s.setting_name, s.setting_type, s.is_new, s.source])).toEqual([
      ['老周', '周海生', 'character', false, 'match'],
      ['沈棠', '沈棠', 'character', false, 'match'],
      ['灯塔', '灯塔', 'place', false, 'match'],
    ])
    expect(first.items[1].context_snippet).toBe('沈棠点点头，灯塔亮了。')
    await save(101, '只剩老灯塔。')
    expect((await suggestions(101)).items.map((s: any) => s.suggested_name)).toEqual(['老灯塔'])
  })

  it('the AI scan finds a form of address of a recorded character and a name without a record; repeated it adds nothing', async () => {
    const scan = (id: number) => c.call('POST', `${NB}/chapters/${id}/ai-scan-mentions`)
    const a = (await scan(103)).body.data
    const b = (await scan(111)).body.data
    expect(a.added).toBeGreaterThan(0)
    expect(b.added).toBeGreaterThan(0)
    const address = (await suggestions(103)).items.find((s: any) => s.suggested_name === '阿梅')
    expect(address).toMatchObject({ setting_name: '梅秀兰', is_new: false, source: 'ai', setting_id: expect.any(Number) })
    expect(address.confidence).toBeGreaterThan(0)
    const unknown = (await suggestions(111)).items.find((s: any) => s.suggested_name === '陈远山')
    expect(unknown).toMatchObject({ setting_id: null, is_new: true, source: 'ai', setting_type: 'character' })
    expect((await scan(103)).body.data).toEqual({ added: 0, total_proposed: a.total_proposed })
  })

  it('ignores one, and accepts or ignores in a batch; only pending own suggestions count', async () => {
    await save(102, '沈棠、老周和阿梅。沈棠又来了。')
    const ids = (await suggestions(102)).items.map((s: any) => s.id)
    expect(ids).toHaveLength(3)
    expect((await c.call('POST', `${NB}/suggestions/${ids[0]}/ignore`)).status).toBe(200)
    expect((await c.call('POST', `${NB}/suggestions/${ids[0]}/ignore`)).status).toBe(404)
    const other = c.service.state.issueToken(2)
    expect((await c.call('POST', `${NB}/suggestions/batch`, { ids, action: 'accept' }, { token: other })).body.data).toEqual({ processed: 0, action: 'accept' })
    expect((await c.call('POST', `${NB}/suggestions/batch`, { ids, action: 'accept' })).body.data).toEqual({ processed: 2, action: 'accept' })
    expect((await suggestions(102)).items).toEqual([])
    for (const body of [{ ids, action: 'keep' }, { ids: ['1'], action: 'ignore' }, { action: 'ignore' }]) {
      expect((await c.call('POST', `${NB}/suggestions/batch`, body)).status).toBe(422)
    }
  })
})

describe('rewrites, scenes, polish and the consistency check', () => {
  it('answers from their input, deterministically', async () => {
    const edit = async () => (await c.call('POST', `${NB}/chapters/101/inline-edit`, { prompt: '更紧张', selection: '她走上楼。灯灭了。', context: '' })).body
    const first = await edit()
    expect(first.code).toBe(200)
    expect(first.data.result.startsWith('她走上楼，灯灭了。')).toBe(true)
    expect((await edit()).data.result).toBe(first.data.result)

    const scenes = (await c.call('GET', `${NB}/ai-scenes`)).body.data
    expect(scenes.items.map((s: any) => s.slug)).toEqual(['expand', 'shorten', 'dialogue', 'tension', 'scenery'])
    const applied = (await c.call('POST', `${NB}/chapters/101/scene-apply`, { slug: 'shorten', selection: '她走上楼。灯灭了。', context: '' })).body.data
    expect(applied).toEqual({ result: '她走上楼。', scene: { name: '精简' } })

    // Without a selection both write new text for the cursor from the context, the same each time.
    const generate = async () => (await c.call('POST', `${NB}/chapters/101/inline-edit`, { prompt: '加一段', selection: '', context: '雾很大。' })).body.data.result
    const generated = await generate()
    expect(generated.length).toBeGreaterThan(10)
    expect(await generate()).toBe(generated)
    const sceneAtCursor = (await c.call('POST', `${NB}/chapters/101/scene-apply`, { slug: 'expand', selection: '', context: '雾很大。' })).body.data
    expect(sceneAtCursor.scene).toEqual({ name: '扩写' })
    expect(sceneAtCursor.result.length).toBeGreaterThan(10)

    const polish = async (style?: string) => (await c.call('POST', `${NB}/polish`, { content: '其实我挺想去的！！', ...(style ? { style } : {}) })).body.data.polished
    expect(await polish()).toBe('其实我挺想去的！')
    expect(await polish('concise')).toBe('我挺想去的！')
    expect(await polish('formal')).toBe('其实我颇想去的。')
  })

  it.each([
    ['inline-edit without a prompt', `${NB}/chapters/101/inline-edit`, { prompt: ' ', selection: '字', context: '' }, 422],
    ['an unknown scene', `${NB}/chapters/101/scene-apply`, { slug: 'nope', selection: '字', context: '' }, 422],
    ['polish over 2,000 characters', `${NB}/polish`, { content: '字'.repeat(2001) }, 422],
    ['polish of an unknown style', `${NB}/polish`, { content: '字', style: 'loud' }, 422],
    ['polish for a chapter of nobody', `${NB}/polish`, { content: '字', chapter_id: 999999 }, 404],
    ['a consistency check of another scope', `${NB}/chapters/101/consistency-check`, { scope: 'all' }, 422],
    ['a question on a chapter of nobody', `${NB}/chapters/999999/inline-edit`, { prompt: '改', selection: '字' }, 404],
  ])('refuses %s', async (_name, path, body, status) => {
    const res = await c.call('POST', path, body)
    expect(res.status).toBe(status)
    expect(res.body.message).toEqual(expect.any(String))
  })

  it.each([
    ['current', 1],
    ['with_prev_3', 4],
    ['whole_book', 6],
  ])('the %s check reads %i chapters; the last finding has no suggestion', async (scope, count) => {
    const report = (await c.call('POST', `${NB}/chapters/112/consistency-check`, { scope })).body.data
    expect(report.chapters_count).toBe(count)
    expect(report.issues.length).toBeGreaterThan(0)
    expect(report.issues.at(-1).suggestion).toBeUndefined()
    for (const issue of report.issues) expect(issue).toMatchObject({ severity: expect.stringMatching(/^(high|medium|low)$/), issue: expect.any(String), evidence_chapter: expect.any(String), evidence_setting: expect.any(String) })
  })
})
