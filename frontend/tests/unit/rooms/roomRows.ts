import type { Room, RoomMember } from '@/api/rooms'

export const T0 = Date.parse('2026-03-01T10:00:00Z')

/** A running room started at T0, hosted by user 1. */
export const roomRow = (id: number, extra: Partial<Room> = {}): Room => ({
  id,
  name: `房${id}`,
  mode: 'solo',
  status: 'active',
  room_code: '星河夜航',
  host_id: 1,
  max_members: 8,
  target_words: 0,
  started_at: new Date(T0).toISOString(),
  scheduled_start_at: null,
  ...extra,
})

export const memberRow = (id: number, user_id: number, extra: Partial<RoomMember> = {}): RoomMember => ({
  id,
  user_id,
  name: `U${user_id}`,
  avatar: '',
  is_ready: false,
  words_start: 0,
  words_current: 0,
  words_delta: 0,
  cheat_score: 0,
  cheat_status: 'clean',
  last_heartbeat_at: null,
  ...extra,
})
