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

const BASE = '/api/mobile/industry/announcements'

describe('announcements', () => {
  it('pages 1-50 with 10 by default, without the full text', async () => {
    const def = (await c.call('GET', BASE)).body.data.items
    expect(def).toHaveLength(10)
    expect(def.every((a: object) => !('content' in a))).toBe(true)
    expect((await c.call('GET', `${BASE}?per_page=0`)).body.data.items).toHaveLength(1)
    const all = (await c.call('GET', `${BASE}?per_page=50`)).body.data.items
    expect(all.length).toBeGreaterThanOrEqual(12)
    expect((await c.call('GET', `${BASE}?per_page=999`)).body.data.items).toHaveLength(all.length)
  })

  it('counts each detail call as a view, and the list shows it', async () => {
    const first = (await c.call('GET', BASE)).body.data.items[0]
    const a = await c.call('GET', `${BASE}/${first.id}`)
    const b = await c.call('GET', `${BASE}/${first.id}`)
    expect(a.body.data.click_count).toBe(first.click_count + 1)
    expect(b.body.data.click_count).toBe(first.click_count + 2)
    expect(typeof b.body.data.content).toBe('string')
    expect((await c.call('GET', BASE)).body.data.items[0].click_count).toBe(first.click_count + 2)
    expect((await c.call('GET', `${BASE}/9999`)).status).toBe(404)
  })
})

describe('writers ranking', () => {
  it('ranks 20 with the demo author where the shelf\'s total puts it, and has no place for the reviewer', async () => {
    const mine = (await c.call('GET', '/api/mobile/leaderboard/writers')).body.data
    expect(mine.items).toHaveLength(20)
    expect(mine.items.map((r: { rank: number }) => r.rank)).toEqual(Array.from({ length: 20 }, (_v, i) => i + 1))
    expect(mine.my_rank).toBe(20)
    expect(mine.items.filter((r: { is_me: boolean }) => r.is_me)).toEqual([expect.objectContaining({ user_id: 1, rank: 20, name: '林墨' })])

    const reviewer = c.service.state.issueToken(2)
    const theirs = (await c.call('GET', '/api/mobile/leaderboard/writers', undefined, { token: reviewer })).body.data
    expect(theirs.my_rank).toBeNull()
    expect(theirs.items.some((r: { is_me: boolean }) => r.is_me)).toBe(false)
  })
})

describe('seed sets', () => {
  const titles = async () => ((await c.call('GET', `${BASE}?per_page=50`)).body.data.items as { id: number; title: string; link: string | null }[])
  const notices = async () => ((await c.call('GET', '/api/mobile/notifications?limit=100')).body.data.items as { id: number; title: string; body: string | null }[])
  const markup = /<|javascript:|setting:abc/

  it('shows a demo desk without active markup or script addresses until the hostile set is asked for', async () => {
    const demo = await titles()
    const demoNotices = await notices()
    expect(JSON.stringify(demo) + JSON.stringify(demoNotices)).not.toMatch(markup)

    expect((await c.call('POST', '/__control/fixtures', { set: 'hostile' })).status).toBe(200)
    const hostile = await titles()
    // The hostile rows take the places of demo rows: ids and counts stay.
    expect(hostile.map((a) => a.id)).toEqual(demo.map((a) => a.id))
    expect(hostile.find((a) => a.title === '可疑链接测试公告')?.link).toMatch(/^javascript:/)
    const detail = (await c.call('GET', `${BASE}/${hostile.find((a) => a.title.startsWith('投稿须知'))!.id}`)).body.data
    expect(detail.summary).toBe('正文里带有不安全的标记。')
    expect(detail.content).toContain('onerror=')
    const hostileNotices = await notices()
    expect(hostileNotices.map((n) => n.id)).toEqual(demoNotices.map((n) => n.id))
    expect(hostileNotices.find((n) => n.title.startsWith('安全提醒'))?.body).toContain('<img src=x onerror=')

    expect((await c.call('POST', '/__control/fixtures', { set: 'nasty' })).status).toBe(400)
    c.reset()
    expect(JSON.stringify(await titles())).not.toMatch(markup)
  })
})
