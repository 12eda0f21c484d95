import { registerTicker, type State } from '../state.js'

export type RoomMode = 'solo' | 'relay'
export type RoomStatus = 'waiting' | 'ready_check' | 'countdown' | 'active' | 'ended'
export type CheatStatus = 'clean' | 'suspect' | 'confirmed'

export interface MemberRecord {
  id: number
  user_id: number
  is_ready: boolean
  words_start: number
  words_current: number
  words_delta: number
  cheat_score: number
  cheat_status: CheatStatus
  last_heartbeat_at: string | null
}

export interface RoomRecord {
  id: number
  name: string
  theme: string
  mode: RoomMode
  status: RoomStatus
  room_code: string
  host_id: number
  max_members: number
  target_minutes: number
  target_words: number
  mood_text: string
  relay_segment_minutes: number
  started_at: string | null
  scheduled_start_at: string | null
  /** When a running countdown ends (ms). */
  countdown_ends_at: number | null
  ended_at: string | null
  members: MemberRecord[]
  relay: { current_user_id: number; segment_index: number; segment_ends_at: string } | null
}

export interface RoomsArea {
  rooms: RoomRecord[]
  /** Seconds between start (or the scheduled time) and the sprint. */
  countdownSeconds: number
}

/** A report that jumps by more than this in one step is held suspect. */
export const CHEAT_JUMP_WORDS = 3_000
export const DEFAULT_COUNTDOWN_SECONDS = 5
export const MAX_MEMBERS = 8

// Codes are drawn from these in a fixed order, so a fresh stand-in hands out the same codes every run.
const CODE_CHARS = '星河夜航青灯墨雨山海风月春秋晨光云梦长歌远行花火松竹梅兰江湖听雪归舟'

const MINUTE = 60_000

export function newMember(id: number, userId: number, ready = false): MemberRecord {
  return { id, user_id: userId, is_ready: ready, words_start: 0, words_current: 0, words_delta: 0, cheat_score: 0, cheat_status: 'clean', last_heartbeat_at: null }
}

function seedRooms(): RoomsArea {
  const base = {
    theme: '',
    max_members: MAX_MEMBERS,
    target_words: 0,
    mood_text: '',
    relay_segment_minutes: 5,
    started_at: null,
    scheduled_start_at: null,
    countdown_ends_at: null,
    ended_at: null,
    relay: null,
  }
  const rooms: RoomRecord[] = [
    {
      ...base,
      id: 1,
      name: '晨间冲刺',
      theme: '都市',
      mode: 'solo',
      status: 'waiting',
      room_code: '晨光万字',
      host_id: 31,
      target_minutes: 30,
      target_words: 1000,
      mood_text: '早起的人有字码',
      members: [newMember(1, 31, false), newMember(2, 34, true)],
    },
    {
      ...base,
      id: 2,
      name: '接力夜话',
      theme: '悬疑',
      mode: 'relay',
      status: 'waiting',
      room_code: '夜话接力',
      host_id: 31,
      target_minutes: 45,
      relay_segment_minutes: 5,
      // Membership ids out of joining order: relay turns follow the ids (3, 7, 9).
      members: [newMember(7, 31, false), newMember(3, 33, false), newMember(9, 34, false)],
    },
  ]
  return { rooms, countdownSeconds: DEFAULT_COUNTDOWN_SECONDS }
}

export const roomsAreaDefinition = { name: 'rooms', seed: seedRooms }
export const roomsArea = (state: State) => state.area(roomsAreaDefinition)

export const roomChannel = (roomId: number) => `private-room.${roomId}`

export function broadcastRoom(state: State, room: RoomRecord, event: string, payload: unknown): void {
  state.realtime.broadcast(roomChannel(room.id), event, payload)
}

export function findRoom(state: State, id: number | null): RoomRecord | undefined {
  return id === null ? undefined : roomsArea(state).rooms.find((r) => r.id === id)
}

export function memberOf(room: RoomRecord, userId: number | null): MemberRecord | undefined {
  return room.members.find((m) => m.user_id === userId)
}

export function isRoomMember(state: State, roomId: number, userId: number): boolean {
  const room = findRoom(state, roomId)
  return !!room && !!memberOf(room, userId)
}

/** A code not in use: the first free pick along a fixed walk through the character table. */
export function newRoomCode(state: State, seed: number): string {
  const taken = new Set(roomsArea(state).rooms.map((r) => r.room_code))
  const n = CODE_CHARS.length
  for (let attempt = 0; ; attempt++) {
    const k = seed * 7 + attempt * 13
    const code = [0, 1, 2, 3].map((i) => CODE_CHARS[(k + i * (5 + attempt)) % n]!).join('')
    if (new Set(code).size === 4 && !taken.has(code)) return code
  }
}

export function roomView(room: RoomRecord) {
  return {
    id: room.id,
    name: room.name,
    theme: room.theme,
    mode: room.mode,
    status: room.status,
    room_code: room.room_code,
    host_id: room.host_id,
    max_members: room.max_members,
    members_count: room.members.length,
    target_minutes: room.target_minutes,
    target_words: room.target_words,
    mood_text: room.mood_text,
    relay_segment_minutes: room.relay_segment_minutes,
    started_at: room.started_at,
    scheduled_start_at: room.scheduled_start_at,
  }
}

export function memberView(state: State, m: MemberRecord) {
  const user = state.user(m.user_id)
  return { ...m, name: user?.name ?? '', avatar: user?.avatar ?? '' }
}

/** Waiting rooms move to the ready check once every member is ready, and back when one is not. */
export function settleReadiness(room: RoomRecord): void {
  if (room.status !== 'waiting' && room.status !== 'ready_check') return
  const allReady = room.members.length > 0 && room.members.every((m) => m.is_ready)
  room.status = allReady ? 'ready_check' : 'waiting'
}

export function beginCountdown(state: State, room: RoomRecord, at: number): void {
  const seconds = roomsArea(state).countdownSeconds
  room.scheduled_start_at = null
  room.status = 'countdown'
  room.countdown_ends_at = at + seconds * 1000
  broadcastRoom(state, room, 'room.countdown_started', { countdown_seconds: seconds, starts_at: new Date(room.countdown_ends_at).toISOString() })
  if (seconds <= 0) advanceRoom(state, room)
}

/** Relay writers take turns in ascending order of their membership ids. */
function relayOrder(room: RoomRecord): MemberRecord[] {
  return [...room.members].sort((a, b) => a.id - b.id)
}

function switchRelay(state: State, room: RoomRecord, index: number, startsAt: number): void {
  const order = relayOrder(room)
  if (order.length === 0) return
  const writer = order[index % order.length]!
  room.relay = {
    current_user_id: writer.user_id,
    segment_index: index,
    segment_ends_at: new Date(startsAt + room.relay_segment_minutes * MINUTE).toISOString(),
  }
  broadcastRoom(state, room, 'room.relay_switched', room.relay)
}

function startSprint(state: State, room: RoomRecord, at: number): void {
  room.status = 'active'
  room.countdown_ends_at = null
  room.started_at = new Date(at).toISOString()
  for (const m of room.members) {
    m.words_start = 0
    m.words_current = 0
    m.words_delta = 0
  }
  broadcastRoom(state, room, 'room.started', { started_at: room.started_at })
  if (room.mode === 'relay') switchRelay(state, room, 0, at)
}

export function endSprint(state: State, room: RoomRecord, at: number): void {
  room.status = 'ended'
  room.countdown_ends_at = null
  room.scheduled_start_at = null
  room.ended_at = new Date(at).toISOString()
  broadcastRoom(state, room, 'room.ended', { room_id: room.id, ended_at: room.ended_at })
}

/** Fires every transition of one room that is due at the clock's time, in order. */
export function advanceRoom(state: State, room: RoomRecord): void {
  const now = state.clock.now()
  if ((room.status === 'waiting' || room.status === 'ready_check') && room.scheduled_start_at !== null) {
    const at = Date.parse(room.scheduled_start_at)
    if (at <= now) beginCountdown(state, room, at)
  }
  if (room.status === 'countdown' && room.countdown_ends_at !== null && room.countdown_ends_at <= now) {
    startSprint(state, room, room.countdown_ends_at)
  }
  if (room.status !== 'active' || room.started_at === null) return
  const endsAt = Date.parse(room.started_at) + room.target_minutes * MINUTE
  while (room.relay && Date.parse(room.relay.segment_ends_at) <= Math.min(now, endsAt - 1)) {
    switchRelay(state, room, room.relay.segment_index + 1, Date.parse(room.relay.segment_ends_at))
  }
  if (endsAt <= now) endSprint(state, room, endsAt)
}

registerTicker((state) => {
  // An area nobody has asked for has nothing due.
  if (!state.hasArea(roomsAreaDefinition)) return
  for (const room of roomsArea(state).rooms) advanceRoom(state, room)
})

/** Takes a word report; a jump over `CHEAT_JUMP_WORDS` in one report marks the member suspect. */
export function reportWords(state: State, room: RoomRecord, m: MemberRecord, wordsCurrent: number): void {
  const jump = wordsCurrent - m.words_current
  m.words_current = wordsCurrent
  m.words_delta = Math.max(0, wordsCurrent - m.words_start)
  m.last_heartbeat_at = state.clock.iso()
  broadcastRoom(state, room, 'words.updated', { user_id: m.user_id, words_current: m.words_current, words_delta: m.words_delta })
  if (jump > CHEAT_JUMP_WORDS) {
    m.cheat_score += 1
    if (m.cheat_status === 'clean') m.cheat_status = 'suspect'
    broadcastRoom(state, room, 'cheat.flagged', { user_id: m.user_id, cheat_score: m.cheat_score, status: m.cheat_status })
  }
}

export function roomResult(state: State, room: RoomRecord) {
  const started = room.started_at ? Date.parse(room.started_at) : null
  const ended = room.ended_at ? Date.parse(room.ended_at) : state.clock.now()
  const minutes = started === null ? 0 : Math.max(0, Math.round((ended - started) / MINUTE))
  const rankings = room.members
    .map((m) => {
      const user = state.user(m.user_id)
      return {
        user_id: m.user_id,
        name: user?.name ?? '',
        avatar: user?.avatar ?? '',
        words: m.words_delta,
        wpm: minutes > 0 ? Math.round((m.words_delta / minutes) * 10) / 10 : 0,
        cheat_status: m.cheat_status,
        is_host: m.user_id === room.host_id,
      }
    })
    .sort((a, b) => Number(a.cheat_status === 'confirmed') - Number(b.cheat_status === 'confirmed') || b.words - a.words || a.user_id - b.user_id)
  return {
    room: { room_code: room.room_code, name: room.name, theme: room.theme, duration_minutes: minutes, mood_text: room.mood_text },
    rankings,
    total_words: rankings.reduce((sum, r) => sum + r.words, 0),
  }
}
