import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { RoomDetail, RoomMember } from '@/api/rooms'
import { createOverlaySession, HIDE_ENDED_AFTER_MS } from '@/rooms/overlaySession'
import { createRoomPageSession, LOBBY_RELOAD_MS, RELAY_POLL_MS } from '@/rooms/roomPageSession'
import { EnvelopeCodeError } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import { ShellError, ShellUnavailableError } from '@/shell'
import { FakeEcho } from './fakeEcho'
import { memberRow, roomRow, T0 } from './roomRows'

const ME = 1
const room = roomRow
const member = (user_id: number, extra: Partial<RoomMember> = {}) => memberRow(user_id + 100, user_id, extra)

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve()
}

/** The window's realtime session as a view sees it: tests end it and start the next sign-in by hand. */
function fakeSession() {
  const hooks = new Set<() => void>()
  let token = true
  return {
    deps: { onChange: (fn: () => void) => (hooks.add(fn), () => void hooks.delete(fn)), signedIn: () => token },
    change(signedIn: boolean) {
      token = signedIn
      for (const fn of [...hooks]) fn()
    },
    listeners: () => hooks.size,
  }
}

function pageFixture(rooms: Record<number, RoomDetail | (() => Promise<RoomDetail>)>) {
  let echo = new FakeEcho()
  const realtime = fakeSession()
  const calls: string[] = []
  const toasts: string[] = []
  let confirmAnswer = true
  const api = {
    getRoom: vi.fn(async (id: number) => {
      const r = rooms[id]
      if (!r) throw new Error('没有这个房间')
      return typeof r === 'function' ? r() : structuredClone(r)
    }),
    joinRoom: vi.fn(async (id: number) => ({ room: (rooms[id] as RoomDetail).room!, me: member(ME) })),
    setRoomReady: vi.fn(async (_id: number, ready: boolean): Promise<boolean | null> => ready),
    startRoom: vi.fn(async () => null),
    scheduleRoomStart: vi.fn(async (_id: number, at: string | null) => at),
    leaveRoom: vi.fn(async () => undefined),
    endRoom: vi.fn(async () => undefined),
    sendRoomCheer: vi.fn(async () => undefined),
    tickRoomRelay: vi.fn(async () => ({ current_user_id: 3, segment_index: 0, segment_ends_at: '' })),
  }
  const sprint = { activate: vi.fn(), deactivate: vi.fn(), wordsCurrent: 0 }
  const shell = {
    spawnOverlay: vi.fn(async (id: number) => void calls.push(`spawn ${id}`)),
    closeOverlay: async () => void calls.push('close'),
  }
  const session = createRoomPageSession({
    api,
    echo: () => echo,
    session: realtime.deps,
    sprint,
    shell,
    toast: {
      success: (t: string) => toasts.push(t),
      info: (t: string) => toasts.push(t),
      warning: (t: string) => toasts.push(t),
      error: (t: string) => toasts.push(t),
      loading: () => ({ setText() {}, close() {} }),
    } as never,
    dialog: { confirm: async () => confirmAnswer, alert: async () => undefined, choose: async () => null },
    toRoomList: (replace) => calls.push(replace ? 'replace list' : 'to list'),
    myUser: () => ({ id: ME, name: '林墨' }),
    writeClipboard: async () => undefined,
    now: () => Date.now(),
  })
  return {
    get echo() {
      return echo
    },
    api,
    sprint,
    shell,
    session,
    calls,
    toasts,
    realtime,
    setConfirm: (v: boolean) => (confirmAnswer = v),
    /** The session ends: the next client is another. */
    newClient: () => (echo = new FakeEcho()),
  }
}

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(T0 + 60_000)
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('room page session', () => {
  it('joins a room the author is not in, listens, activates the sprint and shows the overlay of an active room', async () => {
    const f = pageFixture({ 5: { room: room(5), members: [member(2)] } })
    await f.session.open(5)
    expect(f.api.joinRoom).toHaveBeenCalledWith(5)
    expect(f.session.members.value.map((m) => m.user_id)).toEqual([2, ME])
    expect(f.calls).toContain('spawn 5')
    expect(f.sprint.activate).toHaveBeenCalledWith(5, ME)
    expect(f.echo.channels.get('room.5')!.listenerCount()).toBe(10)
  })

  it('does not join a room it is in, nor an ended room, whose result opens', async () => {
    const f = pageFixture({ 5: { room: room(5), members: [member(ME)] }, 6: { room: room(6, { status: 'ended' }), members: [member(2)] } })
    await f.session.open(5)
    await f.session.open(6)
    expect(f.api.joinRoom).not.toHaveBeenCalled()
    expect(f.session.resultShown.value).toBe(true)
    expect(f.calls).not.toContain('replace list')
  })

  it('leaves for the list when the join fails, after saying why', async () => {
    const f = pageFixture({ 5: { room: room(5, { status: 'waiting' }), members: [] } })
    f.api.joinRoom.mockRejectedValueOnce(new EnvelopeCodeError(422, '房间已满'))
    await f.session.open(5)
    expect(f.toasts).toContain('加入失败：房间已满')
    expect(f.calls).toEqual(['replace list'])
    expect(f.echo.channels.size).toBe(0)
  })

  it('shows a failed load as the failure block, without joining or listening, and 重试 opens the room', async () => {
    const f = pageFixture({ 5: { room: room(5, { status: 'waiting' }), members: [member(2)] } })
    f.api.getRoom.mockRejectedValueOnce(new EnvelopeCodeError(500, '服务正在维护'))
    await f.session.open(5)
    expect(f.session.load).toEqual({ loading: false, failure: '服务正在维护' })
    expect(f.session.room.value).toBeNull()
    expect(f.toasts).toEqual([])
    expect(f.api.joinRoom).not.toHaveBeenCalled()
    expect(f.sprint.activate).not.toHaveBeenCalled()
    expect(f.echo.channels.size).toBe(0)
    expect(f.calls).toEqual([])

    await f.session.retry()
    expect(f.session.load).toEqual({ loading: false, failure: '' })
    expect(f.session.room.value?.id).toBe(5)
    expect(f.api.joinRoom).toHaveBeenCalledWith(5)
    expect(f.sprint.activate).toHaveBeenCalledWith(5, ME)
    expect(f.echo.channels.get('room.5')!.listenerCount()).toBe(10)
  })

  it('leaves a load that fails after the page moved on to the room it is on now', async () => {
    const slow = deferred<RoomDetail>()
    const f = pageFixture({ 5: () => slow.promise, 6: { room: room(6), members: [member(ME)] } })
    const first = f.session.open(5)
    await f.session.open(6)
    slow.resolve(Promise.reject(new Error('gone')) as never)
    await first
    expect(f.session.load.failure).toBe('')
    expect(f.session.room.value?.id).toBe(6)
  })

  it.each([
    ['outside the desktop app', new ShellUnavailableError(), `小窗拉起失败：${LOCAL_ERROR_TEXT.outsideDesktop}`],
    ['a sentence of the shell', new ShellError('悬浮小窗不可用，请重启应用'), '小窗拉起失败：悬浮小窗不可用，请重启应用'],
    ['a technical failure', new Error('overlay window missing'), `小窗拉起失败：${LOCAL_ERROR_TEXT.unknown}`],
  ])('an overlay that cannot open says why in the author’s words: %s', async (_n, error, text) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const f = pageFixture({ 5: { room: room(5, { status: 'waiting' }), members: [member(ME)] } })
    await f.session.open(5)
    f.shell.spawnOverlay.mockRejectedValueOnce(error)
    await f.session.showOverlay()
    expect(f.toasts).toContain(text)
  })

  it('drops a slow load of a room it has moved away from, and removes only its own handlers', async () => {
    const slow = deferred<RoomDetail>()
    const f = pageFixture({ 5: () => slow.promise, 6: { room: room(6), members: [member(ME)] } })
    const first = f.session.open(5)
    await f.session.open(6)
    slow.resolve({ room: room(5, { name: '旧房' }), members: [member(ME)] })
    await first
    expect(f.session.room.value?.id).toBe(6)
    expect(f.echo.channels.has('room.5')).toBe(false)
    const channel = f.echo.channels.get('room.6')!
    const other = () => undefined
    channel.listen('.room.ended', other)
    f.session.dispose()
    // Only the store's or others' listeners remain; the channel is not left.
    expect(channel.listenerCount()).toBe(1)
    expect(f.echo.left).toEqual([])
  })

  it('applies room events: word reports refresh the heartbeat, 31 cheers keep 30, the end opens the result and hides the overlay', async () => {
    const f = pageFixture({ 5: { room: room(5), members: [member(ME), member(2, { last_heartbeat_at: new Date(T0 - 120_000).toISOString() })] } })
    await f.session.open(5)
    const channel = f.echo.channels.get('room.5')!
    expect(f.session.idle(f.session.members.value[1]!)).toBe(true)
    channel.emit('.words.updated', { user_id: 2, words_current: 30, words_delta: 30 })
    expect(f.session.members.value[1]).toMatchObject({ words_delta: 30, last_heartbeat_at: new Date(T0 + 60_000).toISOString() })
    expect(f.session.idle(f.session.members.value[1]!)).toBe(false)
    for (let i = 1; i <= 31; i++) channel.emit('.cheer.sent', { from_name: 'U2', message: `第${i}次`, to_user_id: 99 })
    expect(f.session.cheers.value).toHaveLength(30)
    expect(f.session.cheers.value[0]!.message).toBe('第31次')
    expect(f.session.cheerTarget(f.session.cheers.value[0]!)).toBe('某人')
    channel.emit('.room.ended', { room_id: 5 })
    expect(f.session.room.value?.status).toBe('ended')
    expect(f.session.resultShown.value).toBe(true)
    expect(f.calls.at(-1)).toBe('close')
    f.session.closeResult()
    expect(f.sprint.deactivate).toHaveBeenCalled()
    expect(f.calls.slice(-2)).toEqual(['close', 'to list'])
  })

  it('reloads the room on a resubscription, and takes the relay writer the service names', async () => {
    const detail = { room: room(5, { mode: 'relay' }), members: [member(ME), member(3)] }
    const f = pageFixture({ 5: detail })
    await f.session.open(5)
    f.session.startTimers()
    detail.members.push(member(4))
    f.echo.channels.get('room.5')!.succeed()
    await flush()
    expect(f.session.members.value.map((m) => m.user_id)).toEqual([ME, 3, 4])
    await vi.advanceTimersByTimeAsync(RELAY_POLL_MS)
    expect(f.session.relayWriter.value).toBe(3)
    f.session.dispose()
  })

  it('takes the readiness the ready answer names; an answer that names none leaves the row as it was', async () => {
    const f = pageFixture({ 5: { room: room(5, { status: 'waiting', started_at: null }), members: [member(ME)] } })
    await f.session.open(5)
    f.api.setRoomReady.mockResolvedValueOnce(null as never)
    await f.session.toggleReady()
    expect(f.session.me.value?.is_ready).toBe(false)
    await f.session.toggleReady()
    expect(f.session.me.value?.is_ready).toBe(true)
    f.session.dispose()
  })

  it('ends only after confirmation', async () => {
    const f = pageFixture({ 5: { room: room(5), members: [member(ME)] } })
    await f.session.open(5)
    f.setConfirm(false)
    await f.session.end()
    expect(f.api.endRoom).not.toHaveBeenCalled()
    expect(f.session.room.value?.status).toBe('active')
    f.setConfirm(true)
    await f.session.end()
    expect(f.toasts).toContain('房间已结束')
    expect(f.session.resultShown.value).toBe(true)
  })

  it('keeps a refused cheer silent, and the next cheer still goes out', async () => {
    const f = pageFixture({ 5: { room: room(5), members: [member(ME)] } })
    await f.session.open(5)
    f.api.sendRoomCheer.mockRejectedValue(new EnvelopeCodeError(429, '喊话太频繁了，歇一会儿再来'))
    for (let i = 0; i < 5; i++) f.session.cheer('加油！')
    await flush()
    expect(f.toasts).toEqual([])
    f.api.sendRoomCheer.mockResolvedValueOnce(undefined)
    f.session.cheer('加油！')
    await flush()
    expect(f.api.sendRoomCheer).toHaveBeenCalledTimes(6)
    expect(f.toasts).toEqual([])
  })
})

function overlayFixture(rooms: Record<number, RoomDetail | (() => Promise<RoomDetail>)>, isOverlayWindow = true) {
  let echo = new FakeEcho()
  const realtime = fakeSession()
  const win = { hide: vi.fn(async () => undefined), startDragging: vi.fn(async () => undefined) }
  let userId = 0
  const session = createOverlaySession({
    getRoom: async (id) => {
      const r = rooms[id]!
      return typeof r === 'function' ? r() : structuredClone(r)
    },
    echo: () => echo,
    session: realtime.deps,
    disconnect: () => echo.disconnect(),
    window: win,
    isOverlayWindow,
    myUserId: () => userId,
    now: () => Date.now(),
  })
  return {
    get echo() {
      return echo
    },
    win,
    session,
    realtime,
    signIn: (id: number) => (userId = id),
    newClient: () => (echo = new FakeEcho()),
  }
}

describe('overlay session', () => {
  const seven = Array.from({ length: 7 }, (_, i) => member(i + 1, { words_delta: (7 - i) * 10 }))

  it('lists the top five, finds a sixth-placed author once signed in, and keeps ten cheers', async () => {
    const f = overlayFixture({ 5: { room: room(5), members: seven } })
    await f.session.show(5)
    expect(f.session.myPlace.value).toBe('-')
    f.signIn(6)
    f.echo.channels.get('room.5')!.succeed()
    await flush()
    expect(f.session.topFive.value.map((m) => m.user_id)).toEqual([1, 2, 3, 4, 5])
    expect(f.session.myPlace.value).toBe(6)
    expect(f.session.myWords.value).toBe(20)
    const channel = f.echo.channels.get('room.5')!
    for (let i = 1; i <= 11; i++) channel.emit('.cheer.sent', { from_name: 'U1', message: `${i}`, to_user_id: i === 11 ? 99 : undefined })
    expect(f.session.cheers.value).toHaveLength(10)
    expect(f.session.newestCheer.value).toMatchObject({ message: '11', to_name: '某人' })
    expect(f.session.cheers.value[1]!.to_name).toBeNull()
    f.session.teardown()
  })

  it('hides 1.5 s after the room ends, and after loading an ended room', async () => {
    const f = overlayFixture({ 5: { room: room(5), members: [] }, 6: { room: room(6, { status: 'ended' }), members: [] } })
    await f.session.show(5)
    f.echo.channels.get('room.5')!.emit('.room.ended', {})
    await vi.advanceTimersByTimeAsync(HIDE_ENDED_AFTER_MS - 1)
    expect(f.win.hide).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(f.win.hide).toHaveBeenCalledTimes(1)
    await f.session.changeRoom(6)
    await vi.advanceTimersByTimeAsync(HIDE_ENDED_AFTER_MS)
    expect(f.win.hide).toHaveBeenCalledTimes(2)
    f.session.teardown()
  })

  it('moves to a second room by leaving the first; the same room again reloads nothing', async () => {
    const f = overlayFixture({ 5: { room: room(5), members: [member(1)] }, 6: { room: room(6), members: [member(2)] } })
    await f.session.show(5)
    f.echo.channels.get('room.5')!.emit('.cheer.sent', { from_name: 'U1', message: '冲' })
    await f.session.changeRoom(5)
    expect(f.session.cheers.value).toHaveLength(1)
    await f.session.changeRoom(6)
    expect(f.echo.left).toEqual(['room.5'])
    expect(f.session.cheers.value).toEqual([])
    expect(f.session.members.value.map((m) => m.user_id)).toEqual([2])
    f.session.teardown()
    expect(f.echo.left).toEqual(['room.5', 'room.6'])
    expect(f.echo.disconnected).toBe(1)
  })

  it('in the main window leaves only its own handlers and never hides', async () => {
    const f = overlayFixture({ 5: { room: room(5, { status: 'ended' }), members: [] } }, false)
    await f.session.show(5)
    await vi.advanceTimersByTimeAsync(HIDE_ENDED_AFTER_MS)
    f.session.close()
    f.session.teardown()
    expect(f.win.hide).not.toHaveBeenCalled()
    expect(f.echo.left).toEqual([])
    expect(f.echo.disconnected).toBe(0)
    expect(f.echo.channels.get('room.5')!.listenerCount()).toBe(0)
  })

  it('drags on a primary press of the title bar, not from the close button nor other buttons', async () => {
    const f = overlayFixture({})
    const close = document.createElement('button')
    close.className = 'overlay-close'
    await f.session.pressTitle({ button: 2, target: null })
    await f.session.pressTitle({ button: 0, target: close })
    expect(f.win.startDragging).not.toHaveBeenCalled()
    await f.session.pressTitle({ button: 0, target: document.body })
    expect(f.win.startDragging).toHaveBeenCalledTimes(1)
  })
})

describe('a view that follows the sign-in', () => {
  const views = {
    page: async (rooms: Record<number, RoomDetail>) => {
      const f = pageFixture(rooms)
      await f.session.open(5)
      return { f, view: f.session, done: () => f.session.dispose() }
    },
    overlay: async (rooms: Record<number, RoomDetail>) => {
      const f = overlayFixture(rooms)
      await f.session.show(5)
      return { f, view: f.session, done: () => f.session.teardown() }
    },
  }

  it.each(Object.keys(views) as Array<keyof typeof views>)('%s: stops listening at a sign-out, listens on the next client and reloads at the next sign-in', async (name) => {
    const detail = { room: room(5), members: [member(ME), member(2)] }
    const { f, view, done } = await views[name]({ 5: detail })
    const old = f.echo.channels.get('room.5')!
    old.succeed()
    await flush()
    f.realtime.change(false)
    expect(old.listenerCount()).toBe(0)
    f.newClient()
    detail.members.push(member(4, { words_delta: 12 }))
    f.realtime.change(true)
    await flush()
    const next = f.echo.channels.get('room.5')!
    expect(next.listenerCount()).toBeGreaterThan(0)
    next.succeed()
    await flush()
    expect(view.members.value.map((m) => m.user_id)).toEqual([ME, 2, 4])
    next.emit('.words.updated', { user_id: 4, words_current: 30, words_delta: 30 })
    expect(view.members.value.find((m) => m.user_id === 4)?.words_delta).toBe(30)
    done()
    expect(f.realtime.listeners()).toBe(0)
  })

  it.each(Object.keys(views) as Array<keyof typeof views>)('%s: says the live feed is down from its loss until the next subscription', async (name) => {
    const { f, view, done } = await views[name]({ 5: { room: room(5), members: [member(ME)] } })
    const channel = f.echo.channels.get('room.5')!
    channel.succeed()
    expect(view.liveDown.value).toBe(false)
    channel.lose()
    expect(view.liveDown.value).toBe(true)
    channel.succeed()
    expect(view.liveDown.value).toBe(false)
    channel.lose()
    done()
    expect(channel.onLost.size).toBe(0)
  })

  it('page: a new sign-in hands the room to the store again', async () => {
    const { f, done } = await views.page({ 5: { room: room(5), members: [member(ME)] } })
    f.newClient()
    f.realtime.change(true)
    await flush()
    expect(f.sprint.activate).toHaveBeenCalledTimes(2)
    done()
  })
})

describe('room page: reloads that find what events did not bring', () => {
  it('on a return to a channel the store holds, reloads at once; a start found so acts once, with GO! and the overlay', async () => {
    const started = new Date(T0).toISOString()
    let loads = 0
    const f = pageFixture({
      5: async () => (loads++ === 0 ? { room: room(5, { status: 'countdown', started_at: null }), members: [member(ME)] } : { room: room(5, { started_at: started }), members: [member(ME)] }),
    })
    // The sprint store is on the channel already: no subscription will come for the page.
    f.echo.private('room.5').isSubscribed = true
    await f.session.open(5)
    await flush()
    expect(f.session.room.value?.status).toBe('active')
    expect(f.session.countdown.shown.value).toBe(true)
    expect(f.session.countdown.number.value).toBe(0)
    expect(f.calls.filter((c) => c === 'spawn 5')).toHaveLength(1)
    expect(f.toasts).toEqual(['已发车 · 悬浮小窗在屏幕左上角'])
    await vi.advanceTimersByTimeAsync(600)
    expect(f.session.countdown.shown.value).toBe(false)
    // The event of the same start, late, and another reload change nothing more.
    f.echo.channels.get('room.5')!.emit('.room.started', { started_at: started })
    f.echo.channels.get('room.5')!.succeed()
    await flush()
    expect(f.calls.filter((c) => c === 'spawn 5')).toHaveLength(1)
    expect(f.toasts).toHaveLength(1)
    f.session.dispose()
  })

  it.each([
    ['the page is left', (f: ReturnType<typeof pageFixture>) => f.session.dispose(), [[5, ME]]],
    ['another room is opened', (f: ReturnType<typeof pageFixture>) => void f.session.open(6), [[6, ME]]],
  ])('hands the room to the store once its membership is known, even if %s before the load answers', async (_n, away, activations) => {
    const slow = deferred<RoomDetail>()
    const f = pageFixture({ 5: () => slow.promise, 6: { room: room(6), members: [member(ME)] } })
    const opening = f.session.open(5)
    away(f)
    slow.resolve({ room: room(5), members: [member(ME)] })
    await opening
    await flush()
    expect(f.sprint.activate.mock.calls).toEqual(activations)
  })

  it('reloads a lobby once per burst of joins and readiness, so its status follows the service', async () => {
    const detail = { room: room(5, { status: 'waiting', started_at: null }), members: [member(ME), member(2)] }
    const f = pageFixture({ 5: detail })
    await f.session.open(5)
    const channel = f.echo.channels.get('room.5')!
    detail.room.status = 'ready_check'
    channel.emit('.member.ready_changed', { user_id: ME, is_ready: true })
    channel.emit('.member.ready_changed', { user_id: 2, is_ready: true })
    await vi.advanceTimersByTimeAsync(LOBBY_RELOAD_MS)
    expect(f.session.room.value?.status).toBe('ready_check')
    expect(f.api.getRoom).toHaveBeenCalledTimes(2)
    detail.room.status = 'waiting'
    channel.emit('.member.joined', { member: member(3) })
    await vi.advanceTimersByTimeAsync(LOBBY_RELOAD_MS)
    expect(f.session.room.value?.status).toBe('waiting')
    expect(f.api.getRoom).toHaveBeenCalledTimes(3)
    f.session.dispose()
  })
})

describe('a reload that events overtake', () => {
  // The channel comes back and the room is loaded again; while that load is under way, events
  // change rows and the room. The answer, taken before them, must not undo them.
  const views = {
    page: async (load: () => Promise<RoomDetail>, first: RoomDetail) => {
      let calls = 0
      const f = pageFixture({ 5: () => (calls++ === 0 ? Promise.resolve(structuredClone(first)) : load()) })
      await f.session.open(5)
      return { channel: f.echo.channels.get('room.5')!, view: f.session, done: () => f.session.dispose() }
    },
    overlay: async (load: () => Promise<RoomDetail>, first: RoomDetail) => {
      let calls = 0
      const f = overlayFixture({ 5: () => (calls++ === 0 ? Promise.resolve(structuredClone(first)) : load()) })
      await f.session.show(5)
      return { channel: f.echo.channels.get('room.5')!, view: f.session, done: () => f.session.teardown() }
    },
  }

  it.each(Object.keys(views) as Array<keyof typeof views>)('%s: keeps what the events changed and takes the rest', async (name) => {
    const first = { room: room(5), members: [member(ME), member(3, { words_current: 10 }), member(4), member(6, { words_current: 5 })] }
    const answer = deferred<RoomDetail>()
    const { channel, view, done } = await views[name](() => answer.promise, first)
    channel.succeed()
    channel.emit('.words.updated', { user_id: 3, words_current: 120, words_delta: 120 })
    channel.emit('.member.left', { user_id: 4 })
    channel.emit('.room.ended', {})
    // Taken before those events; member 6 moved on meanwhile without an event reaching this view.
    answer.resolve({ room: room(5), members: [member(ME), member(3, { words_current: 10 }), member(4), member(6, { words_current: 50 })] })
    await flush()
    const words = Object.fromEntries(view.members.value.map((m) => [m.user_id, m.words_current]))
    expect(words).toEqual({ [ME]: 0, 3: 120, 6: 50 })
    expect(view.room.value?.status).toBe('ended')
    done()
  })
})

describe('a word report that would lower a count', () => {
  // Reports carry no time or sequence: one that arrives late looks like a real drop. Either way the
  // service's count is what the lane shows, and a raise needs no asking.
  const views = {
    page: async (rooms: Record<number, () => Promise<RoomDetail>>) => {
      const f = pageFixture(rooms)
      await f.session.open(5)
      return { channel: f.echo.channels.get('room.5')!, view: f.session, loads: () => f.api.getRoom.mock.calls.length, done: () => f.session.dispose() }
    },
    overlay: async (rooms: Record<number, () => Promise<RoomDetail>>) => {
      let loads = 0
      const f = overlayFixture({ 5: () => (loads++, rooms[5]!()) })
      await f.session.show(5)
      f.echo.channels.get('room.5')!.succeed()
      await flush()
      return { channel: f.echo.channels.get('room.5')!, view: f.session, loads: () => loads, done: () => f.session.teardown() }
    },
  }
  const rows = (Object.keys(views) as Array<keyof typeof views>).flatMap((name) => [
    [name, 'a late report after a newer one', 92, 92],
    [name, 'a real drop', 15, 15],
  ] as const)

  it.each(rows)('%s: %s shows what the service holds', async (name, _case, held, shown) => {
    let service = 0
    const detail = () => Promise.resolve({ room: room(5), members: [member(ME), member(3, { words_current: service, words_delta: service })] })
    const { channel, view, loads, done } = await views[name]({ 5: detail })
    const words = () => view.members.value.find((m) => m.user_id === 3)!.words_delta
    const before = loads()
    service = 92
    channel.emit('.words.updated', { user_id: 3, words_current: 92, words_delta: 92 })
    // A raise applies at once, without a load.
    expect([words(), loads()]).toEqual([92, before])
    service = held
    channel.emit('.words.updated', { user_id: 3, words_current: 23, words_delta: 23 })
    expect(words()).toBe(92)
    await flush()
    expect(loads()).toBe(before + 1)
    expect(words()).toBe(shown)
    done()
  })
})

describe('countdown and emoji rain', () => {
  it('counts down to GO! and hides 600 ms later; a past start shows GO! at once', async () => {
    const { createCountdownTicker } = await import('@/rooms/roomMotion')
    const t = createCountdownTicker()
    t.start(Date.now() + 2_500)
    expect([t.shown.value, t.number.value]).toEqual([true, 3])
    await vi.advanceTimersByTimeAsync(600)
    expect(t.number.value).toBe(2)
    await vi.advanceTimersByTimeAsync(1_900)
    expect(t.number.value).toBe(0)
    await vi.advanceTimersByTimeAsync(599)
    expect(t.shown.value).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(t.shown.value).toBe(false)
    t.start(Date.now() - 5_000)
    expect([t.shown.value, t.number.value]).toEqual([true, 0])
    await vi.advanceTimersByTimeAsync(600)
    expect(t.shown.value).toBe(false)
  })

  it('drops a batch of emoji within their bounds and removes it after its time', async () => {
    const { createEmojiRain, PAGE_RAIN, RAIN_EMOJI } = await import('@/rooms/roomMotion')
    const rain = createEmojiRain(PAGE_RAIN, () => 0.999)
    rain.start()
    expect(rain.drops.value).toHaveLength(12)
    const d = rain.drops.value[0]!
    expect(RAIN_EMOJI).toContain(d.emoji)
    expect(d.left).toBeLessThan(95)
    expect(d.duration).toBeLessThanOrEqual(2.1)
    await vi.advanceTimersByTimeAsync(2_199)
    rain.start()
    expect(rain.drops.value).toHaveLength(24)
    await vi.advanceTimersByTimeAsync(1)
    expect(rain.drops.value).toHaveLength(12)
  })

  it('lets a flood of cheers drop one batch per frame and a few batches at most', async () => {
    const { createEmojiRain, PAGE_RAIN, RAIN_BATCHES_ALIVE, RAIN_FRAME_MS } = await import('@/rooms/roomMotion')
    const rain = createEmojiRain(PAGE_RAIN)
    for (let i = 0; i < 300; i++) {
      rain.start()
      if (i % 10 === 0) await vi.advanceTimersByTimeAsync(RAIN_FRAME_MS)
    }
    expect(rain.drops.value.length).toBeLessThanOrEqual(PAGE_RAIN.count * RAIN_BATCHES_ALIVE)
    await vi.advanceTimersByTimeAsync(PAGE_RAIN.removeAfterMs)
    rain.start()
    expect(rain.drops.value.length).toBeGreaterThan(0)
  })
})
