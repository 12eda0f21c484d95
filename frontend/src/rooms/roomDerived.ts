/**
 * The figures the room page and the overlay window compute from a room, its members and the
 * clock. Plain functions of their inputs, so both views agree and tests reach them directly.
 */
import { DEFAULT_RELAY_SEGMENT_MINUTES, DEFAULT_TARGET_MINUTES, type Cheer, type Room, type RoomMember } from '@/api/rooms'

export const IDLE_AFTER_MS = 90_000
export const SPEED_AFTER_SECONDS = 6
export const MAX_EMPTY_SEATS = 6
export const PAGE_CHEERS_KEPT = 30
export const OVERLAY_CHEERS_KEPT = 10
export const OVERLAY_TOP = 5
export const IDLE_NUDGE_MINUTES = 5
export const TIMER_WARNING_SECONDS = 300
export const TIMER_DANGER_SECONDS = 60
export const TURN_WARNING_SECONDS = 30
export const HEARTBEAT_SHOWN_SECONDS = 30

export const isLobby = (status: string | undefined) => status === 'waiting' || status === 'ready_check'

const startedMs = (room: Room | null | undefined): number | null => {
  const at = room?.started_at ? Date.parse(room.started_at) : NaN
  return Number.isFinite(at) ? at : null
}

/** Whole seconds since the start, 0 before it, never negative. */
export function elapsedSeconds(room: Room | null | undefined, now: number): number {
  const at = startedMs(room)
  return at === null ? 0 : Math.max(0, Math.floor((now - at) / 1000))
}

export function remainingSeconds(room: Room | null | undefined, now: number): number {
  if (!room) return 0
  return Math.max(0, (room.target_minutes ?? DEFAULT_TARGET_MINUTES) * 60 - elapsedSeconds(room, now))
}

/** The overlay counts nothing down for a room that has not started. */
export function overlayRemainingSeconds(room: Room | null | undefined, now: number): number {
  return startedMs(room) === null ? 0 : remainingSeconds(room, now)
}

/** "<MM>:<SS>"; minutes are not capped at 59. */
export function timerText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`
}

export type TimerLook = 'normal' | 'warning' | 'danger'
export const timerLook = (seconds: number): TimerLook =>
  seconds < TIMER_DANGER_SECONDS ? 'danger' : seconds < TIMER_WARNING_SECONDS ? 'warning' : 'normal'

/** Words per minute since the start; 0 in the first seconds, when the figure would be noise. */
export function wordsPerMinute(words: number, elapsed: number): number {
  if (elapsed < SPEED_AFTER_SECONDS) return 0
  return Math.round(words / (elapsed / 60))
}

/** Members still ranked first, then by words; a stable sort keeps equal members in list order. */
export function rankMembers<M extends Pick<RoomMember, 'cheat_status' | 'words_delta'>>(members: readonly M[]): M[] {
  return [...members].sort(
    (a, b) => Number(a.cheat_status === 'confirmed') - Number(b.cheat_status === 'confirmed') || (b.words_delta ?? 0) - (a.words_delta ?? 0),
  )
}

const positive = (n: number | undefined) => Math.max(0, n ?? 0)

export function laneScale(room: Room | null | undefined, members: readonly RoomMember[]): number {
  if (room && room.target_words > 0) return room.target_words
  return Math.max(1, ...members.map((m) => positive(m.words_delta)))
}

export function lanePercent(member: RoomMember, scale: number): number {
  return Math.min(100, Math.round((positive(member.words_delta) / scale) * 100))
}

/** The share of the personal target, rounded; null without a target. */
export function targetPercent(words: number, targetWords: number): number | null {
  return targetWords > 0 ? Math.round((words / targetWords) * 100) : null
}

export function isMemberIdle(member: Pick<RoomMember, 'last_heartbeat_at'>, now: number): boolean {
  if (!member.last_heartbeat_at) return false
  const at = Date.parse(member.last_heartbeat_at)
  return Number.isFinite(at) && now - at > IDLE_AFTER_MS
}

/** Whole seconds since the row's last word report, 0 when it has none. */
export function heartbeatAgeSeconds(member: Pick<RoomMember, 'last_heartbeat_at'> | undefined, now: number): number {
  const at = member?.last_heartbeat_at ? Date.parse(member.last_heartbeat_at) : NaN
  return Number.isFinite(at) ? Math.max(0, Math.floor((now - at) / 1000)) : 0
}

export const idleText = (seconds: number) => (seconds < 60 ? `${seconds}s` : `${Math.floor(seconds / 60)}分`)

/** Minutes since the author's count last grew, counted only while the sprint runs. */
export function minutesWithoutProgress(status: string | undefined, lastProgressAt: number, now: number): number {
  return status === 'active' ? Math.max(0, Math.floor((now - lastProgressAt) / 60_000)) : 0
}

export function emptySeats(room: Room | null | undefined, memberCount: number): number {
  if (!room) return 0
  return Math.max(0, Math.min(MAX_EMPTY_SEATS, room.max_members - memberCount))
}

export function relayOrder(members: readonly Pick<RoomMember, 'id' | 'user_id'>[]): number[] {
  return [...members].sort((a, b) => a.id - b.id).map((m) => m.user_id)
}

const segmentSeconds = (room: Room) => (room.relay_segment_minutes ?? DEFAULT_RELAY_SEGMENT_MINUTES) * 60

export function computedRelayWriter(room: Room | null | undefined, members: readonly RoomMember[], now: number): number | null {
  if (!room || room.mode !== 'relay' || startedMs(room) === null || members.length === 0) return null
  const order = relayOrder(members)
  const index = Math.floor(elapsedSeconds(room, now) / segmentSeconds(room))
  return order[index % order.length] ?? null
}

export function nextRelayWriter(order: readonly number[], writer: number | null): number | null {
  if (writer === null) return null
  const at = order.indexOf(writer)
  return at < 0 ? null : order[(at + 1) % order.length]!
}

/** Seconds left in the current turn, rounded up; null for a room without turns. */
export function turnRemainingSeconds(room: Room | null | undefined, now: number): number | null {
  const at = startedMs(room)
  if (!room || room.mode !== 'relay' || at === null) return null
  const segment = segmentSeconds(room)
  const inSegment = (Math.max(0, now - at) / 1000) % segment
  return Math.max(0, Math.ceil(segment - inSegment))
}

/** Countdown text of a scheduled start. */
export function scheduleCountdownText(scheduledAt: string, now: number): string {
  const left = Math.max(0, Math.floor((Date.parse(scheduledAt) - now) / 1000))
  if (!Number.isFinite(left) || left === 0) return '即将自动发车…'
  const h = Math.floor(left / 3600)
  const m = Math.floor((left % 3600) / 60)
  const s = left % 60
  if (h > 0) return `${h} 小时 ${m} 分后自动发车`
  if (m > 0) return `${m} 分 ${String(s).padStart(2, '0')} 秒后自动发车`
  return `${s} 秒后自动发车`
}

const two = (n: number) => String(n).padStart(2, '0')

/** "今天 HH:MM" for today, else "MM-DD HH:MM", in local time. */
export function scheduleTimeText(scheduledAt: string, now: number): string {
  const at = new Date(scheduledAt)
  const today = new Date(now)
  const clock = `${two(at.getHours())}:${two(at.getMinutes())}`
  const sameDay = at.getFullYear() === today.getFullYear() && at.getMonth() === today.getMonth() && at.getDate() === today.getDate()
  return sameDay ? `今天 ${clock}` : `${two(at.getMonth() + 1)}-${two(at.getDate())} ${clock}`
}

/** The value of a local date-and-time input ("YYYY-MM-DDTHH:MM") for an instant. */
export function localInputValue(ms: number): string {
  const d = new Date(ms)
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}`
}

/** The instant of a local date-and-time input value, as ISO-8601; null when it is no time. */
export function instantOfLocalInput(value: string): string | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/.exec(value)
  if (!m) return null
  const [, y, mo, d, h, mi] = m.map(Number) as number[]
  const at = new Date(y!, mo! - 1, d!, h!, mi!)
  return Number.isFinite(at.getTime()) ? at.toISOString() : null
}

/** The first character of a name for an avatar without an image. */
export const initialOf = (name: string | null | undefined) => Array.from(name ?? '')[0] ?? '?'

/** A new cheer first, the list cut to `kept`. */
export function withCheer<C>(cheers: readonly C[], cheer: C, kept: number): C[] {
  return [cheer, ...cheers].slice(0, kept)
}

/** The addressee's name for a cheer: "某人" when that member is not (or no longer) in the room. */
export function cheerTargetName(cheer: Pick<Cheer, 'to_user_id'>, members: readonly Pick<RoomMember, 'user_id' | 'name'>[]): string | null {
  if (cheer.to_user_id === undefined || cheer.to_user_id === null) return null
  return members.find((m) => m.user_id === cheer.to_user_id)?.name || '某人'
}

/** The overlay's bar: a share of the leader, never thinner than 2 % so every member shows. */
export function overlayBarPercent(words: number, members: readonly RoomMember[]): number {
  const scale = Math.max(1, ...members.map((m) => m.words_delta ?? 0))
  return Math.min(100, Math.max(2, ((words ?? 0) / scale) * 100))
}

/** The place from 1 of a user in a ranking, or "-" when not in it. */
export function placeOf(ranking: readonly Pick<RoomMember, 'user_id'>[], userId: number): number | '-' {
  const at = ranking.findIndex((m) => m.user_id === userId)
  return at < 0 ? '-' : at + 1
}
