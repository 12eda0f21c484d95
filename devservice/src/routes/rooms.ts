import {
  advanceRoom,
  beginCountdown,
  broadcastRoom,
  endSprint,
  findRoom,
  MAX_MEMBERS,
  memberOf,
  memberView,
  newMember,
  newRoomCode,
  reportWords,
  roomResult,
  roomsArea,
  roomView,
  settleReadiness,
  type RoomMode,
  type RoomRecord,
} from '../areas/rooms.js'
import { fail, intParam, isFailure, isWholeNumber, ok, type HandlerResult, type RequestContext, type Router } from '../router.js'

const NAME_MAX = 60
const MOOD_MAX = 80
const THEME_MAX = 20
const CHEER_MAX = 50

type Checked<T> = { value: T } | { error: HandlerResult }

function optionalInt(body: Record<string, unknown>, key: string, min: number, max: number, fallback: number, label: string): Checked<number> {
  const v = body[key]
  if (v === undefined || v === null) return { value: fallback }
  if (!isWholeNumber(v) || v < min || v > max) return { error: fail(422, `${label}必须是 ${min} 到 ${max} 之间的整数`) }
  return { value: v }
}

function optionalText(body: Record<string, unknown>, key: string, max: number, label: string): Checked<string> {
  const v = body[key]
  if (v === undefined || v === null) return { value: '' }
  if (typeof v !== 'string') return { error: fail(422, `${label}必须是文字`) }
  if (v.length > max) return { error: fail(422, `${label}不能超过 ${max} 个字`) }
  return { value: v.trim() }
}

function createRoom(ctx: RequestContext): HandlerResult {
  const { state, userId } = ctx
  const body = (ctx.body ?? {}) as Record<string, unknown>
  const mode = body.mode ?? 'solo'
  if (mode !== 'solo' && mode !== 'relay') return fail(422, '模式只能是 solo 或 relay')
  const checks = {
    name: optionalText(body, 'name', NAME_MAX, '房间名'),
    theme: optionalText(body, 'theme', THEME_MAX, '题材'),
    mood: optionalText(body, 'mood_text', MOOD_MAX, '房间口号'),
    minutes: optionalInt(body, 'target_minutes', 5, 240, 60, '目标时长'),
    words: optionalInt(body, 'target_words', 0, 100_000, 0, '目标字数'),
    segment: optionalInt(body, 'relay_segment_minutes', 1, 60, 5, '接力时长'),
  }
  for (const c of Object.values(checks)) if ('error' in c) return c.error
  const v = <T>(c: Checked<T>) => (c as { value: T }).value
  const host = state.user(userId!)
  const id = state.nextId('room', 100)
  const room: RoomRecord = {
    id,
    name: v(checks.name) || `${host?.name ?? '作家'}的拼字房间`,
    theme: v(checks.theme),
    mode: mode as RoomMode,
    status: 'waiting',
    room_code: newRoomCode(state, id),
    host_id: userId!,
    max_members: MAX_MEMBERS,
    target_minutes: v(checks.minutes),
    target_words: v(checks.words),
    mood_text: v(checks.mood),
    relay_segment_minutes: v(checks.segment),
    started_at: null,
    scheduled_start_at: null,
    countdown_ends_at: null,
    ended_at: null,
    members: [newMember(state.nextId('roomMember', 100), userId!)],
    relay: null,
  }
  roomsArea(state).rooms.push(room)
  return ok({ room: roomView(room) })
}

export function registerRooms(api: Router, control: Router): void {
  const base = '/api/mobile/rooms'

  /** The room of the path after its due transitions, else the 404. */
  const load = (ctx: RequestContext): RoomRecord | HandlerResult => {
    const room = findRoom(ctx.state, intParam(ctx.params.id))
    if (!room) return fail(404, '房间不存在')
    advanceRoom(ctx.state, room)
    return room
  }
  const hostOnly = (room: RoomRecord, ctx: RequestContext) => (room.host_id === ctx.userId ? null : fail(403, '只有房主可以这样做'))
  const memberOnly = (room: RoomRecord, ctx: RequestContext) => memberOf(room, ctx.userId) ?? fail(403, '你不在这个房间里')
  const isLobby = (room: RoomRecord) => room.status === 'waiting' || room.status === 'ready_check'

  api.get(base, ({ state }) => {
    const rooms = roomsArea(state).rooms
    for (const room of rooms) advanceRoom(state, room)
    return ok({ items: rooms.filter((r) => r.status !== 'ended').map(roomView) })
  })

  api.post(base, createRoom)

  api.get(`${base}/by-code/:code`, ({ state, params }) => {
    const room = roomsArea(state).rooms.find((r) => r.room_code === params.code)
    if (!room) return fail(404, '没有这个口令的房间')
    advanceRoom(state, room)
    return ok({ room: roomView(room) })
  })

  api.get(`${base}/:id`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    return ok({ room: roomView(room), members: room.members.map((m) => memberView(ctx.state, m)) })
  })

  api.post(`${base}/:id/join`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const existing = memberOf(room, ctx.userId)
    if (existing) return ok({ room: roomView(room), me: memberView(ctx.state, existing) })
    if (room.status === 'ended') return fail(422, '房间已经结束了')
    if (room.members.length >= room.max_members) return fail(422, '房间已满')
    const me = newMember(ctx.state.nextId('roomMember', 100), ctx.userId!)
    room.members.push(me)
    settleReadiness(room)
    broadcastRoom(ctx.state, room, 'member.joined', { member: memberView(ctx.state, me) })
    return ok({ room: roomView(room), me: memberView(ctx.state, me) })
  })

  api.post(`${base}/:id/ready`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const me = memberOnly(room, ctx)
    if (isFailure(me)) return me
    if (typeof ctx.body?.ready !== 'boolean') return fail(422, 'ready 必须是 true 或 false')
    if (!isLobby(room)) return fail(422, '房间已经开始，不能再准备')
    me.is_ready = ctx.body.ready
    settleReadiness(room)
    broadcastRoom(ctx.state, room, 'member.ready_changed', { user_id: me.user_id, is_ready: me.is_ready })
    return ok({ is_ready: me.is_ready })
  })

  api.post(`${base}/:id/start`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const refused = hostOnly(room, ctx)
    if (refused) return refused
    if (!isLobby(room)) return fail(422, '房间已经开始或结束了')
    beginCountdown(ctx.state, room, ctx.state.clock.now())
    return ok({ room: roomView(room) })
  })

  api.post(`${base}/:id/schedule`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const refused = hostOnly(room, ctx)
    if (refused) return refused
    if (!isLobby(room)) return fail(422, '房间已经开始或结束了')
    const at = ctx.body?.at
    if (at === null) room.scheduled_start_at = null
    else {
      const ms = typeof at === 'string' ? Date.parse(at) : NaN
      if (!Number.isFinite(ms)) return fail(422, 'at 必须是时间或 null')
      if (ms <= ctx.state.clock.now()) return fail(422, '预约时间必须在未来')
      room.scheduled_start_at = new Date(ms).toISOString()
    }
    return ok({ scheduled_start_at: room.scheduled_start_at })
  })

  api.delete(`${base}/:id/leave`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const me = memberOnly(room, ctx)
    if (isFailure(me)) return me
    room.members = room.members.filter((m) => m !== me)
    settleReadiness(room)
    broadcastRoom(ctx.state, room, 'member.left', { user_id: me.user_id })
    return ok(null)
  })

  api.post(`${base}/:id/words`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const me = memberOnly(room, ctx)
    if (isFailure(me)) return me
    const words = ctx.body?.words_current
    if (!isWholeNumber(words) || words < 0) return fail(422, 'words_current 必须是非负整数')
    const sample = ctx.body?.text_sample
    if (sample !== undefined && (typeof sample !== 'string' || sample.length > 300)) return fail(422, 'text_sample 不能超过 300 个字符')
    if (room.status !== 'active') return fail(422, '冲刺未在进行中')
    reportWords(ctx.state, room, me, words)
    const { words_current, words_delta, cheat_score, cheat_status } = me
    return ok({ words_current, words_delta, cheat_score, cheat_status })
  })

  api.post(`${base}/:id/cheer`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const me = memberOnly(room, ctx)
    if (isFailure(me)) return me
    const message = ctx.body?.message
    if (typeof message !== 'string' || message.trim() === '') return fail(422, '请写一句鼓励')
    if (message.length > CHEER_MAX) return fail(422, `鼓励不能超过 ${CHEER_MAX} 个字`)
    const to = ctx.body?.to_user_id
    if (to !== undefined && to !== null && !memberOf(room, isWholeNumber(to) ? to : null)) return fail(422, '对方不在房间里')
    if (!takeCheerTurn(ctx.state, room.id, ctx.userId!)) return fail(429, '喊话太频繁了，歇一会儿再来')
    const cheer: Record<string, unknown> = { from_name: ctx.state.user(ctx.userId!)?.name ?? '', message: message.trim() }
    if (to !== undefined && to !== null) cheer.to_user_id = to
    broadcastRoom(ctx.state, room, 'cheer.sent', cheer)
    return ok(null)
  })

  api.post(`${base}/:id/end`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const refused = hostOnly(room, ctx)
    if (refused) return refused
    if (room.status === 'ended') return fail(422, '房间已经结束了')
    endSprint(ctx.state, room, ctx.state.clock.now())
    return ok(null)
  })

  api.post(`${base}/:id/relay/tick`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    const me = memberOnly(room, ctx)
    if (isFailure(me)) return me
    if (room.mode !== 'relay' || room.status !== 'active' || !room.relay) return fail(422, '接力未在进行中')
    return ok(room.relay)
  })

  api.get(`${base}/:id/result`, (ctx) => {
    const room = load(ctx)
    if (isFailure(room)) return room
    if (room.status !== 'ended') return fail(422, '房间还没有结束')
    return ok(roomResult(ctx.state, room))
  })

  // { countdown_seconds }: how long the countdown before a sprint runs.
  control.post('/__control/rooms', ({ state, body }) => {
    const seconds = body?.countdown_seconds
    if (seconds !== undefined) {
      if (!isWholeNumber(seconds) || seconds < 0 || seconds > 600) return { status: 400, body: { error: 'countdown_seconds must be 0 to 600' } }
      roomsArea(state).countdownSeconds = seconds
    }
    return { status: 200, body: { countdown_seconds: roomsArea(state).countdownSeconds } }
  })
}

/** A member may cheer this many times within the window, on the stand-in's clock; a flood gets a 429. */
export const CHEERS_PER_WINDOW = 20
export const CHEER_WINDOW_MS = 10_000
const cheerTimes = new WeakMap<object, Map<string, number[]>>()

function takeCheerTurn(state: { clock: { now(): number } }, roomId: number, userId: number): boolean {
  let byMember = cheerTimes.get(state)
  if (!byMember) cheerTimes.set(state, (byMember = new Map()))
  const key = `${roomId}:${userId}`
  const now = state.clock.now()
  const recent = (byMember.get(key) ?? []).filter((t) => t <= now && now - t < CHEER_WINDOW_MS)
  if (recent.length >= CHEERS_PER_WINDOW) {
    byMember.set(key, recent)
    return false
  }
  recent.push(now)
  byMember.set(key, recent)
  return true
}
