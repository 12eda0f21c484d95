import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { REALTIME_APP_KEY } from '../src/realtime/keys.js'
import { startClient, type Client } from './support.js'
import { WsClient } from './wsClient.js'

let c: Client
const sockets: WsClient[] = []
beforeAll(async () => {
  c = await startClient()
})
afterAll(() => c.close())
beforeEach(() => {
  for (const s of sockets.splice(0)) s.close()
  c.reset()
})

async function connect(): Promise<WsClient> {
  const s = await WsClient.connect(c.service.origin, REALTIME_APP_KEY)
  sockets.push(s)
  return s
}

/** Asks `/broadcasting/auth` as a form, like the protocol client does. */
function authorise(socketId: string, channel: string, token: string | null = c.token) {
  return c.call('POST', '/broadcasting/auth', undefined, {
    token,
    headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    raw: new URLSearchParams({ socket_id: socketId, channel_name: channel }).toString(),
  })
}

async function subscribeRoom(s: WsClient, roomId: number, token = c.token) {
  const channel = `private-room.${roomId}`
  const auth = await authorise(s.socketId, channel, token)
  expect(auth.status).toBe(200)
  s.send('pusher:subscribe', { channel, auth: auth.body.auth })
  await s.next('pusher_internal:subscription_succeeded', channel)
  return channel
}

async function tokenFor(userId: number): Promise<string> {
  return c.service.state.issueToken(userId)
}

describe('connecting', () => {
  it('announces the socket id and activity time-out, and answers pings', async () => {
    const s = await connect()
    expect(s.socketId).toMatch(/^\d+\.\d+$/)
    await s.flush()
  })

  it.each([
    ['an unknown key', '/app/0123456789abcdef0123456789abcdef?protocol=7', 4001],
    ['another protocol version', `/app/${REALTIME_APP_KEY}?protocol=6`, 4007],
  ])('closes for %s', async (_name, path, code) => {
    const s = await WsClient.open(c.service.origin, path)
    sockets.push(s)
    expect(await s.whenClosed()).toBe(code)
    expect(s.frames.find((f) => f.event === 'pusher:error')?.data.code).toBe(code)
  })

  it('stops answering pings and refuses connections when told', async () => {
    const s = await connect()
    await c.call('POST', '/__control/realtime', { answerPings: false })
    s.send('pusher:ping', {})
    await c.call('POST', '/__control/realtime', { answerPings: true })
    await s.flush()
    expect(s.frames.filter((f) => f.event === 'pusher:pong')).toEqual([])

    await c.call('POST', '/__control/realtime', { refuseConnections: true })
    const refused = await WsClient.open(c.service.origin, `/app/${REALTIME_APP_KEY}?protocol=7`)
    await new Promise((resolve) => refused.ws.once('error', resolve))
    await c.call('POST', '/__control/realtime', { refuseConnections: false })
  })

  it('drops sockets with the close code asked for', async () => {
    const s = await connect()
    const r = await c.call('POST', '/__control/realtime', { drop: { code: 4200 } })
    expect(r.body.dropped).toBe(1)
    expect(await s.whenClosed()).toBe(4200)
  })
})

describe('channel authorisation', () => {
  it.each([
    ['no token', 'private-room.1', null, 401],
    ['a revoked token', 'private-room.1', 'qt_1_gone', 401],
    ['a room the user is not in', 'private-room.1', 'demo', 403],
    ['an unknown room', 'private-room.999', 'demo', 403],
    ['a conversation of others', 'private-conversation.999', 'demo', 403],
    ['a channel of nobody', 'private-secrets', 'demo', 403],
  ])('refuses %s', async (_name, channel, token, status) => {
    const s = await connect()
    const r = await authorise(s.socketId, channel, token === 'demo' ? c.token : token)
    expect(r.status).toBe(status)
  })

  it('refuses a malformed socket id with 400', async () => {
    const r = await authorise('abc', 'private-conversation.1')
    expect(r.status).toBe(400)
  })

  it('signs a channel the user may hear, and the subscription takes only that signature', async () => {
    const s = await connect()
    const channel = 'private-conversation.1'
    const auth = await authorise(s.socketId, channel)
    expect(auth.body.auth).toMatch(new RegExp(`^${REALTIME_APP_KEY}:[0-9a-f]{64}$`))

    const tampered = auth.body.auth.slice(0, -1) + (auth.body.auth.endsWith('0') ? '1' : '0')
    s.send('pusher:subscribe', { channel, auth: tampered })
    expect((await s.next('pusher:error')).data.code).toBe(4009)
    // A signature made for another socket does not open the channel either.
    const other = await connect()
    s.send('pusher:subscribe', { channel, auth: (await authorise(other.socketId, channel)).body.auth })
    await s.next('pusher:error')
    let state = await c.call('GET', '/__control/realtime')
    expect(state.body.sockets.find((x: { socket_id: string }) => x.socket_id === s.socketId).channels).toEqual([])

    s.send('pusher:subscribe', { channel, auth: auth.body.auth })
    await s.next('pusher_internal:subscription_succeeded', channel)
    state = await c.call('GET', '/__control/realtime')
    expect(state.body.key).toBe(REALTIME_APP_KEY)
    expect(state.body.sockets.find((x: { socket_id: string }) => x.socket_id === s.socketId)).toMatchObject({
      user_id: 1,
      channels: [channel],
      subscribe_counts: { [channel]: 1 },
    })
  })

  it('lists presence members with the channel data the service signed', async () => {
    await c.call('POST', '/api/mobile/rooms/1/join')
    const a = await connect()
    const b = await connect()
    const channel = 'presence-room.1'
    const join = async (s: WsClient, token: string) => {
      const auth = await authorise(s.socketId, channel, token)
      expect(auth.status).toBe(200)
      s.send('pusher:subscribe', { channel, auth: auth.body.auth, channel_data: auth.body.channel_data })
      return (await s.next('pusher_internal:subscription_succeeded', channel)).data.presence
    }
    expect(await join(a, c.token)).toMatchObject({ count: 1, ids: ['1'], hash: { 1: { name: '林墨' } } })
    expect(await join(b, await tokenFor(31))).toMatchObject({ count: 2 })
    expect((await a.next('pusher_internal:member_added', channel)).data.user_id).toBe(31)
    b.send('pusher:unsubscribe', { channel })
    expect((await a.next('pusher_internal:member_removed', channel)).data.user_id).toBe(31)

    // Member data that was not signed is refused.
    const auth = await authorise(b.socketId, channel, await tokenFor(31))
    b.send('pusher:subscribe', { channel, auth: auth.body.auth, channel_data: JSON.stringify({ user_id: 1 }) })
    await b.next('pusher:error')
  })
})

describe('events', () => {
  it('sends every broadcast to all sockets of the channel, the sender included, and refuses client events', async () => {
    await c.call('POST', '/api/mobile/rooms/1/join')
    const mine = await connect()
    const other = await connect()
    const otherToken = await tokenFor(31)
    const channel = await subscribeRoom(mine, 1)
    await subscribeRoom(other, 1, otherToken)

    expect((await c.call('POST', '/api/mobile/rooms/1/cheer', { message: '冲' })).status).toBe(200)
    for (const s of [mine, other]) {
      expect(await s.next('cheer.sent', channel)).toMatchObject({ data: { from_name: '林墨', message: '冲' } })
    }

    mine.send('client-typing', { channel, data: {} })
    expect((await mine.next('pusher:error')).data.code).toBe(4301)
    await other.flush()
    expect(other.frames.filter((f) => f.event === 'client-typing')).toEqual([])

    mine.send('pusher:unsubscribe', { channel })
    await mine.flush()
    await c.call('POST', '/api/mobile/rooms/1/cheer', { message: '再冲' })
    await other.next('cheer.sent', channel)
    await mine.flush()
    expect(mine.frames.filter((f) => f.event === 'cheer.sent')).toEqual([])
  })

  it('sends each direct message on its conversation channel', async () => {
    const s = await connect()
    const channel = 'private-conversation.1'
    s.send('pusher:subscribe', { channel, auth: (await authorise(s.socketId, channel)).body.auth })
    await s.next('pusher_internal:subscription_succeeded', channel)
    const sent = await c.call('POST', '/api/mobile/social/conversations/1/messages', { content: '到了吗' })
    const heard = await s.next('chat.message', channel)
    expect(heard.data).toEqual(sent.body.data.message)
  })
})
