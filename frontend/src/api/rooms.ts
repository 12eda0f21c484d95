import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, isRecord, itemsOf, listField, pathId, pathSegment, type FieldSpec } from './types'

export type RoomMode = 'solo' | 'relay'
export type RoomStatus = 'waiting' | 'ready_check' | 'countdown' | 'active' | 'ended'
export type CheatStatus = 'clean' | 'suspect' | 'confirmed'

/** Minutes the pages count when a room leaves them out. */
export const DEFAULT_TARGET_MINUTES = 60
export const DEFAULT_RELAY_SEGMENT_MINUTES = 5

export interface Room {
  id: number
  name: string
  theme?: string | null
  mode: RoomMode
  status: RoomStatus
  /** Four CJK ideographs: joins and invitations use it. */
  room_code: string
  host_id: number
  max_members: number
  members_count?: number
  target_minutes?: number
  /** Personal target per member; 0 means none. */
  target_words: number
  mood_text?: string | null
  relay_segment_minutes?: number
  started_at: string | null
  scheduled_start_at: string | null
}

export interface RoomMember {
  /** Membership row id: relay turns go in ascending order of it. */
  id: number
  user_id: number
  name: string
  avatar: string
  is_ready: boolean
  words_start: number
  words_current: number
  words_delta: number
  cheat_score: number
  cheat_status: CheatStatus
  last_heartbeat_at: string | null
}

export interface WordSync {
  words_current: number
  words_delta: number
  cheat_score: number
  cheat_status: CheatStatus
}

export interface RelayTick {
  current_user_id: number
  segment_index: number
  segment_ends_at: string
}

export interface Cheer {
  from_name: string
  to_user_id?: number | null
  message: string
}

export interface RoomRanking {
  user_id: number
  name: string
  avatar: string
  words: number
  wpm: number
  cheat_status: CheatStatus
  is_host: boolean
}

export interface RoomResult {
  room: {
    room_code: string
    name: string
    theme?: string | null
    duration_minutes: number
    mood_text?: string | null
  }
  /** In the service's ranking order; pages show it as given. */
  rankings: RoomRanking[]
  total_words: number
}

export interface RoomFields {
  name?: string
  theme?: string
  mode?: RoomMode
  target_minutes?: number
  target_words?: number
  mood_text?: string
  relay_segment_minutes?: number
}

export interface RoomDetail {
  room: Room | null
  members: RoomMember[]
}

export interface JoinedRoom {
  room: Room
  me: RoomMember
}

export const ROOM_SPEC: FieldSpec = {
  id: 'integer',
  name: 'string?',
  theme: 'string?',
  mode: 'string?',
  status: 'string?',
  room_code: 'string?',
  host_id: 'integer?',
  max_members: 'number?',
  members_count: 'number?',
  target_minutes: 'number?',
  target_words: 'number?',
  mood_text: 'string?',
  relay_segment_minutes: 'number?',
  started_at: 'string?',
  scheduled_start_at: 'string?',
}
export const ROOM_MEMBER_SPEC: FieldSpec = {
  id: 'integer',
  user_id: 'integer',
  name: 'string?',
  avatar: 'string?',
  is_ready: 'boolean?',
  words_start: 'number?',
  words_current: 'number?',
  words_delta: 'number?',
  cheat_score: 'number?',
  cheat_status: 'string?',
  last_heartbeat_at: 'string?',
}

const base = '/api/mobile/rooms'
const roomPath = (roomId: number | string) => `${base}/${pathId(roomId)}`

/** Keys whose value is undefined are left out of the body. */
function present<T extends object>(fields: T): Partial<T> {
  return Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined)) as Partial<T>
}

export async function listRooms(): Promise<Room[]> {
  const res = await http.get(base)
  return itemsOf<Room>(dataOr(res.data, null), ROOM_SPEC)
}

export async function createRoom(fields: RoomFields): Promise<Room | null> {
  const res = await http.post(base, present(fields))
  return dataOr<{ room?: Room | null }>(res.data, {}).room ?? null
}

export async function getRoom(roomId: number): Promise<RoomDetail> {
  const res = await http.get(roomPath(roomId))
  const data = dataOr<Partial<RoomDetail>>(res.data, {})
  if (data.room != null && !hasFields(data.room, ROOM_SPEC)) throw new MalformedAnswerError()
  return { room: data.room ?? null, members: listField<RoomMember>(data.members, ROOM_MEMBER_SPEC) }
}

/** The room of that code, or null: callers treat null as no such room. */
export async function findRoomByCode(code: string): Promise<Room | null> {
  const res = await http.get(`${base}/by-code/${pathSegment(code)}`)
  return dataOr<{ room?: Room | null }>(res.data, {}).room ?? null
}

export async function joinRoom(roomId: number): Promise<JoinedRoom | null> {
  const res = await http.post(`${roomPath(roomId)}/join`)
  return dataOr<JoinedRoom | null>(res.data, null)
}

/** The user's ready state as the service now holds it. */
/** The author's readiness as the service now holds it; null when the answer does not say. */
export async function setRoomReady(roomId: number, ready: boolean): Promise<boolean | null> {
  const res = await http.post(`${roomPath(roomId)}/ready`, { ready })
  const isReady = dataOr<{ is_ready?: unknown }>(res.data, {}).is_ready
  return typeof isReady === 'boolean' ? isReady : null
}

export async function startRoom(roomId: number): Promise<unknown> {
  const res = await http.post(`${roomPath(roomId)}/start`)
  return isRecord(res.data) ? res.data.data ?? null : null
}

/** `at` null cancels the schedule; answers the schedule now. */
export async function scheduleRoomStart(roomId: number, at: string | null): Promise<string | null> {
  const res = await http.post(`${roomPath(roomId)}/schedule`, { at })
  return dataOr<{ scheduled_start_at?: string | null }>(res.data, {}).scheduled_start_at ?? null
}

export async function leaveRoom(roomId: number): Promise<void> {
  await http.delete(`${roomPath(roomId)}/leave`)
}

export async function syncRoomWords(roomId: number, wordsCurrent: number, textSample?: string): Promise<WordSync | null> {
  const body: { words_current: number; text_sample?: string } = { words_current: wordsCurrent }
  if (textSample !== undefined) body.text_sample = textSample
  const res = await http.post(`${roomPath(roomId)}/words`, body)
  return dataOr<WordSync | null>(res.data, null)
}

/** Without a member the cheer goes to everyone. */
export async function sendRoomCheer(roomId: number, message: string, toUserId?: number | null): Promise<void> {
  const body: { message: string; to_user_id?: number } = { message }
  if (toUserId !== undefined && toUserId !== null) body.to_user_id = toUserId
  await http.post(`${roomPath(roomId)}/cheer`, body)
}

export async function endRoom(roomId: number): Promise<void> {
  await http.post(`${roomPath(roomId)}/end`)
}

export async function tickRoomRelay(roomId: number): Promise<RelayTick | null> {
  const res = await http.post(`${roomPath(roomId)}/relay/tick`)
  return dataOr<RelayTick | null>(res.data, null)
}

export async function getRoomResult(roomId: number): Promise<RoomResult | null> {
  const res = await http.get(`${roomPath(roomId)}/result`)
  return dataOr<RoomResult | null>(res.data, null)
}
