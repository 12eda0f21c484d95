import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { REALTIME_APP_KEY } from '../src/realtime/keys.js'
import { CHEER_WINDOW_MS, CHEERS_PER_WINDOW } from '../src/routes/rooms.js'
import { startClient, type Client } from './support.js'
import { WsClient, type Frame } from './wsClient.js'

let c: Client
let host31: string
let sockets: WsClient[] = []
const T0 = Date.parse('2026-03-01T12:00:00.000Z')

beforeAll(async () => {
  c = await startClient()
})
afterAll(() => c.close())
beforeEach(async () => {
  for (const s of sockets) s.close()
  sockets = []
  c.reset()
  host31 = c.service.state.issueToken(31)
  await c.call('POST', '/__control/clock', { set: T0, frozen: true })
})

const as = (token: string) => ({ token })
const advance = (ms: number) => c.call('POST', '/__control/clock', { advanceMs: ms })

/** A socket on the room's channel, signed in as the given token. */
async function listen(roomId: number, token: string): Promise<WsClient> {
  const s = await WsClient.connect(c.service.origin, REALTIME_APP_KEY)
  sockets.push(s)
  const channel = `private-room.${roomId}`
  const auth = await c.call('POST', '/broadcasting/auth', undefined, {
    token,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    raw: `socket_id=${s.socketId}&channel_name=${channel}`,
  })
  s.send('pusher:subscribe', { channel, auth: auth.body.auth })
  await s.next('pusher_internal:subscription_succeeded', channel)
  return s
}

/** Events the socket has heard so far, after a round trip. */
async function heard(s: WsClient): Promise<Frame[]> {
  await s.flush()
  return s.frames.filter((f) => f.channel?.startsWith('private-room.'))
}

async function createRoom(fields: Record<string, unknown> = {}) {
  const r = await c.call('POST', '/api/mobile/rooms', fields)
  expect(r.status).toBe(200)
  return r.body.data.room
}

describe('creating and finding rooms', () => {
  it('gives unique four-ideograph codes and a default name from the host', async () => {
    const a = await createRoom({ name: '' })
    const b = await createRoom({ name: '  ' })
    const d = await createRoom({ name: '夜航', mode: 'relay', target_minutes: 30, relay_segment_minutes: 3 })
    expect(a.name).toBe('林墨的拼字房间')
    expect(b.name).toBe('林墨的拼字房间')
    const codes = [a, b, d].map((r) => r.room_code)
    for (const code of codes) expect(code).toMatch(/^[\u4e00-\u9fff]{4}$/)
    expect(new Set([...codes, '晨光万字', '夜话接力']).size).toBe(5)
    expect(d).toMatchObject({ mode: 'relay', target_minutes: 30, relay_segment_minutes: 3, status: 'waiting', host_id: 1, members_count: 1 })

    const found = await c.call('GET', `/api/mobile/rooms/by-code/${encodeURIComponent(d.room_code)}`)
    expect(found.body.data.room.id).toBe(d.id)
    expect((await c.call('GET', `/api/mobile/rooms/by-code/${encodeURIComponent('一二三四')}`)).status).toBe(404)
    expect((await c.call('GET', '/api/mobile/rooms/9999')).status).toBe(404)
  })

  it.each([
    ['a bad mode', { mode: 'duo' }],
    ['a target out of range', { target_minutes: 0 }],
    ['a target that is not whole', { target_minutes: 12.5 }],
    ['a negative word target', { target_words: -1 }],
    ['a name over 60 characters', { name: '长'.repeat(61) }],
    ['a motto over 80 characters', { mood_text: '字'.repeat(81) }],
  ])('refuses %s with 422 and a message', async (_name, fields) => {
    const r = await c.call('POST', '/api/mobile/rooms', fields)
    expect(r.status).toBe(422)
    expect(r.body.message).toBeTruthy()
  })
})

describe('who may do what', () => {
  it.each([
    ['start', 'POST', '/start', undefined],
    ['schedule', 'POST', '/schedule', { at: '2026-03-01T13:00:00.000Z' }],
    ['end', 'POST', '/end', undefined],
  ])('only the host may %s', async (_name, method, suffix, body) => {
    await c.call('POST', '/api/mobile/rooms/1/join')
    const r = await c.call(method, `/api/mobile/rooms/1${suffix}`, body)
    expect(r.status).toBe(403)
  })

  it.each([
    ['ready', '/ready', { ready: true }],
    ['words', '/words', { words_current: 1 }],
    ['cheer', '/cheer', { message: '加油' }],
  ])('a non-member gets 403 for %s', async (_name, suffix, body) => {
    expect((await c.call('POST', `/api/mobile/rooms/1${suffix}`, body)).status).toBe(403)
  })
})

describe('cheers', () => {
  it('answers a member’s flood with a 429 in Chinese, and takes cheers again once the window passed', async () => {
    await c.call('POST', '/api/mobile/rooms/1/join')
    for (let i = 0; i < CHEERS_PER_WINDOW; i++) expect((await c.call('POST', '/api/mobile/rooms/1/cheer', { message: `加油${i}` })).status).toBe(200)
    const refused = await c.call('POST', '/api/mobile/rooms/1/cheer', { message: '再来' })
    expect(refused.status).toBe(429)
    expect(refused.body.message).toBe('喊话太频繁了，歇一会儿再来')
    c.service.state.clock.advance(CHEER_WINDOW_MS)
    expect((await c.call('POST', '/api/mobile/rooms/1/cheer', { message: '歇好了' })).status).toBe(200)
  })
})

describe('the room on the clock', () => {
  it('goes from the lobby through the ready check and countdown to the sprint and ends at its target', async () => {
    const room = await createRoom({ target_minutes: 10 })
    const hostSocket = await listen(room.id, c.token)
    const joined = await c.call('POST', `/api/mobile/rooms/${room.id}/join`, undefined, as(host31))
    expect(joined.body.data.me).toMatchObject({ user_id: 31, name: '白露', is_ready: false })
    const peerSocket = await listen(room.id, host31)

    await c.call('POST', `/api/mobile/rooms/${room.id}/ready`, { ready: true })
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('waiting')
    await c.call('POST', `/api/mobile/rooms/${room.id}/ready`, { ready: true }, as(host31))
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('ready_check')

    // Words before the sprint are refused.
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 5 })).status).toBe(422)

    await c.call('POST', `/api/mobile/rooms/${room.id}/start`)
    let detail = (await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data
    expect(detail.room.status).toBe('countdown')
    await advance(4_999)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('countdown')
    await advance(1)
    detail = (await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data
    expect(detail.room).toMatchObject({ status: 'active', started_at: '2026-03-01T12:00:05.000Z' })

    const words = await c.call('POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 120, text_sample: '夜色很深' })
    expect(words.body.data).toEqual({ words_current: 120, words_delta: 120, cheat_score: 0, cheat_status: 'clean' })

    await advance(10 * 60_000 - 1)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('active')
    await advance(1)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('ended')

    const events = (await heard(peerSocket)).map((f) => f.event)
    expect(events).toEqual(['member.ready_changed', 'member.ready_changed', 'room.countdown_started', 'room.started', 'words.updated', 'room.ended'])
    expect((await heard(hostSocket)).map((f) => f.event)).toEqual(['member.joined', ...events])
    const started = peerSocket.frames.find((f) => f.event === 'room.countdown_started')!
    expect(started.data).toEqual({ countdown_seconds: 5, starts_at: '2026-03-01T12:00:05.000Z' })

    const result = await c.call('GET', `/api/mobile/rooms/${room.id}/result`)
    expect(result.body.data).toMatchObject({ total_words: 120, room: { duration_minutes: 10 } })
    expect(result.body.data.rankings[0]).toMatchObject({ user_id: 1, words: 120, wpm: 12, is_host: true })
  })

  it('starts at the scheduled time after the countdown set by the control, and a null schedule cancels', async () => {
    await c.call('POST', '/__control/rooms', { countdown_seconds: 2 })
    const room = await createRoom()
    const at = '2026-03-01T12:30:00.000Z'
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/schedule`, { at: '2026-03-01T11:00:00.000Z' })).status).toBe(422)
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/schedule`, { at })).body.data).toEqual({ scheduled_start_at: at })
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/schedule`, { at: null })).body.data).toEqual({ scheduled_start_at: null })
    await advance(31 * 60_000)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('waiting')

    await c.call('POST', `/api/mobile/rooms/${room.id}/schedule`, { at: '2026-03-01T12:40:00.000Z' })
    await advance(9 * 60_000)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room.status).toBe('countdown')
    await advance(2_000)
    expect((await c.call('GET', `/api/mobile/rooms/${room.id}`)).body.data.room).toMatchObject({
      status: 'active',
      started_at: '2026-03-01T12:40:02.000Z',
      scheduled_start_at: null,
    })
  })

  it('hands relay turns on in ascending membership ids, on the clock', async () => {
    // The seeded relay room's members joined as ids 7, 3, 9.
    const socket = await listen(2, host31)
    await c.call('POST', '/__control/rooms', { countdown_seconds: 0 })
    await c.call('POST', '/api/mobile/rooms/2/start', undefined, as(host31))
    const writers = [(await c.call('POST', '/api/mobile/rooms/2/relay/tick', undefined, as(host31))).body.data.current_user_id]
    for (let i = 0; i < 3; i++) {
      await advance(5 * 60_000)
      writers.push((await c.call('POST', '/api/mobile/rooms/2/relay/tick', undefined, as(host31))).body.data.current_user_id)
    }
    const members = (await c.call('GET', '/api/mobile/rooms/2')).body.data.members
    const userOf = (id: number) => members.find((m: { id: number }) => m.id === id).user_id
    expect(writers).toEqual([userOf(3), userOf(7), userOf(9), userOf(3)])
    const switched = (await heard(socket)).filter((f) => f.event === 'room.relay_switched').map((f) => f.data)
    expect(switched.map((d) => d.segment_index)).toEqual([0, 1, 2, 3])
    expect(switched[1]).toEqual({ current_user_id: userOf(7), segment_index: 1, segment_ends_at: '2026-03-01T12:10:00.000Z' })
  })

  it('holds a jump of over 3,000 words in one report suspect and tells the channel', async () => {
    const room = await createRoom()
    const socket = await listen(room.id, c.token)
    await c.call('POST', '/__control/rooms', { countdown_seconds: 0 })
    await c.call('POST', `/api/mobile/rooms/${room.id}/start`)
    const report = async (n: number) => (await c.call('POST', `/api/mobile/rooms/${room.id}/words`, { words_current: n })).body.data
    expect(await report(3_000)).toMatchObject({ cheat_status: 'clean', cheat_score: 0 })
    expect(await report(6_001)).toMatchObject({ cheat_status: 'suspect', cheat_score: 1, words_delta: 6_001 })
    // Deleting lowers the count; the delta never goes below 0.
    expect(await report(0)).toMatchObject({ words_current: 0, words_delta: 0 })
    const flagged = (await heard(socket)).filter((f) => f.event === 'cheat.flagged')
    expect(flagged.map((f) => f.data)).toEqual([{ user_id: 1, cheat_score: 1, status: 'suspect' }])
  })

  it('tells the channel who joined, readied, cheered and left; the host ends early', async () => {
    const room = await createRoom()
    const socket = await listen(room.id, c.token)
    await c.call('POST', `/api/mobile/rooms/${room.id}/join`, undefined, as(host31))
    await c.call('POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '加油', to_user_id: 31 })
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '加油', to_user_id: 77 })).status).toBe(422)
    await c.call('DELETE', `/api/mobile/rooms/${room.id}/leave`, undefined, as(host31))
    await c.call('POST', `/api/mobile/rooms/${room.id}/end`)
    const frames = await heard(socket)
    expect(frames.map((f) => [f.event, f.data])).toEqual([
      ['member.joined', { member: expect.objectContaining({ user_id: 31, name: '白露', words_current: 0 }) }],
      ['cheer.sent', { from_name: '林墨', to_user_id: 31, message: '加油' }],
      ['member.left', { user_id: 31 }],
      ['room.ended', expect.any(Object)],
    ])
    expect((await c.call('POST', `/api/mobile/rooms/${room.id}/join`, undefined, as(host31))).status).toBe(422)
  })
})
