// @vitest-environment node
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { disconnectEcho, getEcho } from '@/realtime/useEcho'
import type { DevService } from '../../../../devservice/src/server'
import { installMemoryStorage, startStandIn, until } from './standin'

let service: DevService
let storage: Map<string, string>

beforeAll(async () => {
  service = await startStandIn()
  storage = installMemoryStorage()
})
afterAll(() => service.close())
afterEach(() => {
  disconnectEcho()
  service.state.reset()
})

function signIn(userId: number): string {
  const token = service.state.issueToken(userId)
  storage.set('quillora_token', token)
  storage.set('quillora_api_base', service.origin)
  storage.set('quillora_realtime_endpoint', `ws://127.0.0.1:${service.port}`)
  return token
}

const sockets = () => service.state.realtime.describe()
const cheer = (message: string) =>
  fetch(`${service.origin}/api/mobile/rooms/2/cheer`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${service.state.issueToken(31)}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ message }),
  })

describe('the window client against the stand-in', () => {
  it('shares one wire subscription between two listeners; stopListening removes one, leave both', async () => {
    signIn(33) // a member of the seeded relay room 2
    const heardByStore: string[] = []
    const heardByPage: string[] = []
    const store = (p: { message: string }) => heardByStore.push(p.message)
    const page = (p: { message: string }) => heardByPage.push(p.message)
    let subscriptions = 0
    const echo = getEcho()
    const handle = echo.private('room.2').listen('.cheer.sent', store).subscribed(() => subscriptions++)
    expect(echo.private('room.2')).toBe(handle)
    echo.private('room.2').listen('.cheer.sent', page)
    await until(() => handle.isSubscribed, 'the subscription')
    expect(subscriptions).toBe(1)
    expect(sockets()).toEqual([expect.objectContaining({ user_id: 33, channels: ['private-room.2'], subscribe_counts: { 'private-room.2': 1 } })])

    await cheer('一')
    await until(() => heardByStore.length === 1 && heardByPage.length === 1, 'both listeners')

    echo.private('room.2').stopListening('.cheer.sent', page)
    await cheer('二')
    await until(() => heardByStore.length === 2, 'the remaining listener')
    expect(heardByPage).toEqual(['一'])

    echo.leave('room.2')
    await until(() => sockets()[0]?.channels.length === 0, 'the unsubscription')
    await cheer('三')
    // A new subscription shows the earlier cheer did not reach the left handlers.
    const again: string[] = []
    echo.private('room.2').listen('.cheer.sent', (p: { message: string }) => again.push(p.message))
    await until(() => echo.private('room.2').isSubscribed, 'the new subscription')
    await cheer('四')
    await until(() => again.length === 1, 'the new listener')
    expect(heardByStore).toEqual(['一', '二'])
    expect(again).toEqual(['四'])
  })

  it('keeps the other handlers when one throws, and resubscribes once after a drop', async () => {
    signIn(33)
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    const heard: string[] = []
    let subscriptions = 0
    const handle = getEcho()
      .private('room.2')
      .listen('.cheer.sent', () => {
        throw new Error('a broken page')
      })
      .listen('.cheer.sent', (p: { message: string }) => heard.push(p.message))
      .subscribed(() => subscriptions++)
    await until(() => handle.isSubscribed, 'the subscription')
    await cheer('一')
    await until(() => heard.length === 1, 'the second handler')

    service.state.realtime.drop({ code: 4200 })
    await until(() => subscriptions === 2, 'the resubscription')
    await cheer('二')
    await until(() => heard.length === 2, 'the cheer after the drop')
    expect(heard).toEqual(['一', '二'])
    expect(logged).toHaveBeenCalledTimes(2)
    logged.mockRestore()
    expect(sockets()).toEqual([expect.objectContaining({ subscribe_counts: { 'private-room.2': 1 } })])
  })

  it('tells a channel’s listeners of a drop and of a refused subscription, not of the first connection', async () => {
    signIn(33)
    let lost = 0
    const handle = getEcho().private('room.2').lost(() => lost++)
    await until(() => handle.isSubscribed, 'the subscription')
    expect(lost).toBe(0)
    service.state.realtime.drop({ code: 4200 })
    await until(() => lost > 0, 'the loss')
    await until(() => handle.isSubscribed, 'the resubscription')
    // A channel the author may not hear is refused.
    let refused = 0
    getEcho().private('room.999').lost(() => refused++)
    await until(() => refused === 1, 'the refusal')
  })

  it('keeps its token until disconnectEcho; getEcho then signs with the token stored at that moment', async () => {
    storage.delete('quillora_token')
    storage.set('quillora_api_base', service.origin)
    storage.set('quillora_realtime_endpoint', `ws://127.0.0.1:${service.port}`)
    const before = getEcho()
    expect(getEcho()).toBe(before)
    before.private('room.2')
    let refusal: { status?: number } | null = null
    before.pusher.channel('private-room.2').bind('pusher:subscription_error', (e: { status?: number }) => (refusal = e))
    signIn(33)
    // Asked without a header: refused, and the channel stays silent.
    await until(() => refusal !== null, 'the refused authorisation')
    expect(refusal!.status).toBe(401)
    expect(before.private('room.2').isSubscribed).toBe(false)
    expect(getEcho()).toBe(before)

    disconnectEcho()
    disconnectEcho()
    const after = getEcho()
    expect(after).not.toBe(before)
    await until(() => after.private('room.2').isSubscribed, 'the subscription with the new token')
    expect(sockets()).toEqual([expect.objectContaining({ user_id: 33, channels: ['private-room.2'] })])
  })
})
