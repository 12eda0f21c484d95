import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'
import { readWire } from './streamSupport.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(async () => {
  c.reset()
  await c.call('POST', '/__control/streams', { path: '**/messages/stream', chunkDelayMs: 0 })
})

const S = '/api/mobile/character-chat/sessions'
/** The JSON of every frame's data lines, in order. */
const frames = (text: string) =>
  text
    .split('\n\n')
    .filter(Boolean)
    .flatMap((f) => f.split('\n').filter((l) => l.startsWith('data:')).map((l) => l.slice(5).trim()))
    .map((v) => (v === '[DONE]' ? v : JSON.parse(v)))

describe('character chat', () => {
  it('streams user_saved, deltas, emotion and done with the quota as frames; the session keeps both messages', async () => {
    const session = (await c.call('POST', S, { character_setting_id: 1 })).body.data
    const wire = await readWire(c, `${S}/${session.id}/messages/stream`, { content: '你为什么来雾港？' })
    expect(wire.headers.get('content-type')).toMatch(/^text\/event-stream/)
    expect(wire.text.endsWith('data: [DONE]\n\n')).toBe(true)
    const events = frames(wire.text)
    expect(events[0]).toEqual({ type: 'user_saved', message_id: expect.any(Number) })
    const deltas = events.filter((e: any) => e.type === 'delta').map((e: any) => e.delta).join('')
    const done = events.find((e: any) => e.type === 'done')
    expect(events.at(-3)).toEqual({ type: 'emotion', emotion: done.emotion })
    expect(done).toMatchObject({ content: deltas, quota: { quota: { daily_calls: 30 }, used_today: 1 } })
    const read = (await c.call('GET', `${S}/${session.id}?limit=50`)).body.data
    expect(read.messages.map((m: any) => [m.role, m.content])).toEqual([
      ['user', '你为什么来雾港？'],
      ['assistant', deltas],
    ])
    expect(read.messages[0].id).toBe(events[0].message_id)
  })

  it('lists sessions by character, newest first, not archived, with a limit', async () => {
    const a = (await c.call('POST', S, { character_setting_id: 1 })).body.data
    c.service.state.clock.advance(1000)
    const b = (await c.call('POST', S, { character_setting_id: 1, title: '夜谈' })).body.data
    await c.call('POST', S, { character_setting_id: 2 })
    const ids = async (q: string) => (await c.call('GET', `${S}?${q}`)).body.data.items.map((s: any) => s.id)
    expect(await ids('character_setting_id=1&archived=0&limit=20')).toEqual([b.id, a.id])
    expect(await ids('character_setting_id=1&archived=0&limit=1')).toEqual([b.id])
    expect(await ids('character_setting_id=1&archived=1&limit=20')).toEqual([])
    expect(b.title).toBe('夜谈')
  })

  it('refuses sessions with no character record, and messages that are empty, too long or to foreign sessions', async () => {
    expect((await c.call('POST', S, { character_setting_id: 4 })).status).toBe(422)
    expect((await c.call('POST', S, { character_setting_id: 99999 })).status).toBe(404)
    const session = (await c.call('POST', S, { character_setting_id: 1 })).body.data
    expect((await c.call('POST', `${S}/${session.id}/messages/stream`, { content: ' ' })).status).toBe(422)
    expect((await c.call('POST', `${S}/${session.id}/messages/stream`, { content: '字'.repeat(2001) })).status).toBe(422)
    const other = c.service.state.issueToken(2)
    expect((await c.call('GET', `${S}/${session.id}`, undefined, { token: other })).status).toBe(404)
  })

  it('a used-up day answers quota_exhausted in the stream and 402 on to-chapter', async () => {
    const session = (await c.call('POST', S, { character_setting_id: 1 })).body.data
    await readWire(c, `${S}/${session.id}/messages/stream`, { content: '在吗' })
    const draft = (await c.call('POST', `${S}/${session.id}/to-chapter`, {})).body.data
    expect(draft.draft).toContain('沈棠')
    expect(draft).toMatchObject({ word_count: expect.any(Number), quota: { used_today: 2 } })
    await c.call('POST', '/__control/quotas', { chatUsedToday: 30 })
    const events = frames((await readWire(c, `${S}/${session.id}/messages/stream`, { content: '还在吗' })).text)
    expect(events).toEqual([{ type: 'quota_exhausted', error: expect.any(String), quota: { quota: { daily_calls: 30 }, used_today: 30 } }, '[DONE]'])
    const refused = await c.call('POST', `${S}/${session.id}/to-chapter`, {})
    expect(refused.status).toBe(402)
    expect(refused.body.message).toEqual(expect.any(String))

    await c.call('POST', '/__control/worldbuild', { chatQuota: 5, chatUsed: 5 })
    const small = frames((await readWire(c, `${S}/${session.id}/messages/stream`, { content: '还在吗' })).text)
    expect(small[0]).toMatchObject({ type: 'quota_exhausted', quota: { quota: { daily_calls: 5 }, used_today: 5 } })
  })

  it('a message against the content rules answers blocked; a short chat cannot become a draft', async () => {
    const session = (await c.call('POST', S, { character_setting_id: 1 })).body.data
    expect((await c.call('POST', `${S}/${session.id}/to-chapter`, {})).status).toBe(422)
    const events = frames((await readWire(c, `${S}/${session.id}/messages/stream`, { content: '说个违禁词' })).text)
    expect(events[0]).toMatchObject({ type: 'blocked', error: expect.any(String) })
  })
})
