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

const BASE = '/api/mobile/notifications'
const list = (limit?: number, token?: string) => c.call('GET', limit === undefined ? BASE : `${BASE}?limit=${limit}`, undefined, { token })
const unread = async (token?: string) => (await c.call('GET', `${BASE}/unread-count`, undefined, { token })).body.data.count as number

describe('notification list and counts', () => {
  it('lists newest first within the limit, with an unread total beyond the rows shown', async () => {
    const r = await list(20)
    expect(r.status).toBe(200)
    const { items, unread_count } = r.body.data
    expect(items).toHaveLength(20)
    const unreadListed = items.filter((n: { read: boolean }) => !n.read).length
    expect(unread_count).toBeGreaterThan(unreadListed)
    expect(await unread()).toBe(unread_count)
    expect(items[0]).toMatchObject({ type: 'mention', created_at_relative: '3 分钟前' })
    expect(items[0]).not.toHaveProperty('user_id')
    const types = new Set((await list(100)).body.data.items.map((n: { type: string }) => n.type))
    for (const t of ['friend_request', 'friend_accepted', 'announcement', 'mention', 'system', 'promo']) expect(types).toContain(t)
  })

  it('clamps the limit to 1-100', async () => {
    expect((await list(0)).body.data.items).toHaveLength(1)
    const all = (await list(100)).body.data.items.length
    expect((await list(5000)).body.data.items).toHaveLength(all)
    expect((await list()).body.data.items).toHaveLength(20)
  })

  it('words the time from the stand-in clock', async () => {
    await list(1)
    c.service.state.clock.advance(2 * 3600_000)
    const first = (await list(1)).body.data.items[0]
    expect(first.created_at_relative).toBe('2 小时前')
    c.service.state.clock.advance(3 * 86400_000)
    expect((await list(1)).body.data.items[0].created_at_relative).toBe('3 天前')
  })

  it('marks one read with the new total, refuses another user\'s id, and marks all read', async () => {
    const before = await unread()
    const first = (await list(1)).body.data.items[0]
    const r = await c.call('POST', `${BASE}/${first.id}/read`)
    expect(r.body.data.unread_count).toBe(before - 1)
    // Marking a read one again changes nothing.
    expect((await c.call('POST', `${BASE}/${first.id}/read`)).body.data.unread_count).toBe(before - 1)

    const reviewer = c.service.state.issueToken(2)
    const theirs = (await list(1, reviewer)).body.data.items[0]
    expect((await c.call('POST', `${BASE}/${theirs.id}/read`)).status).toBe(404)
    expect((await c.call('DELETE', `${BASE}/${theirs.id}`)).status).toBe(404)
    expect(await unread(reviewer)).toBe(1)

    expect((await c.call('POST', `${BASE}/read-all`)).status).toBe(200)
    expect(await unread()).toBe(0)
    expect(await unread(reviewer)).toBe(1)
  })

  it('deletes without touching the others, and the control route adds unread ones', async () => {
    const all = (await list(100)).body.data.items
    expect((await c.call('DELETE', `${BASE}/${all[0].id}`)).status).toBe(200)
    expect((await list(100)).body.data.items.map((n: { id: number }) => n.id)).toEqual(all.slice(1).map((n: { id: number }) => n.id))

    const before = await unread()
    const res = await fetch(`${c.service.origin}/__control/notifications`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ count: 3, title: '批量', link: 'friends' }),
    })
    expect(((await res.json()) as { unread_count: number }).unread_count).toBe(before + 3)
    const top = (await list(1)).body.data.items[0]
    expect(top).toMatchObject({ title: '批量 3', link: 'friends', read: false, created_at_relative: '刚刚' })
  })
})
