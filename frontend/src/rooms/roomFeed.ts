/**
 * The room channel's events applied to a view's own copy of a room and its members. The room page
 * and the overlay window each keep one; what else an event does is left to the view's hooks.
 */
import type { Ref } from 'vue'
import type { CheatStatus, Room, RoomMember } from '@/api/rooms'
import { isRecord } from '@/api/types'
import type { ChannelHandle, EchoClient, EventHandler } from '@/realtime/useEcho'
import type { EventTouches } from './loadMerge'

export interface RoomFeedState {
  room: Ref<Room | null>
  members: Ref<RoomMember[]>
}

export interface FeedCheer {
  from_name: string
  to_user_id: number | null
  message: string
}

export interface RoomFeedHooks {
  countdown?: (startsAt: number) => void
  started?: () => void
  ended?: () => void
  relaySwitched?: (userId: number) => void
  cheer?: (cheer: FeedCheer) => void
  /** The author's own words grew. */
  progressed?: () => void
}

/** Where the handlers of one feed ask for a catch-up; `listenToRoom` points it at the view's reload. */
export const CATCH_UP = Symbol('roomFeedCatchUp')
export interface CatchUpSlot {
  ask: (() => void) | null
}

export type RoomFeedHandlers = Partial<Record<RoomFeedEvent, EventHandler>> & { [CATCH_UP]?: CatchUpSlot }

export type RoomFeedEvent =
  | '.member.joined'
  | '.member.left'
  | '.member.ready_changed'
  | '.room.countdown_started'
  | '.room.started'
  | '.words.updated'
  | '.cheat.flagged'
  | '.room.ended'
  | '.room.relay_switched'
  | '.cheer.sent'

const isUserId = (v: unknown): v is number => Number.isSafeInteger(v)
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v)

/** A member row merged by user id: an existing row takes the new fields, else the row is appended. */
export function mergeMember(members: RoomMember[], member: RoomMember): RoomMember[] {
  const at = members.findIndex((m) => m.user_id === member.user_id)
  if (at < 0) return [...members, member]
  const next = [...members]
  next[at] = { ...members[at]!, ...member }
  return next
}

export interface RoomFeedOptions {
  myUserId: () => number
  now: () => number
  /** The events this view listens to; all by default. */
  events?: readonly RoomFeedEvent[]
  /** Marks what each event changed, so a room load asked before it does not undo it. */
  touches?: EventTouches
}

/** True when a report names a count below the one the row holds. */
export function lowersCount(row: RoomMember, report: Record<string, unknown>): boolean {
  const below = (reported: unknown, held: number | undefined) => isCount(reported) && reported < (held ?? 0)
  return below(report.words_current, row.words_current) || below(report.words_delta, row.words_delta)
}

export function roomFeedHandlers(state: RoomFeedState, hooks: RoomFeedHooks, options: RoomFeedOptions): RoomFeedHandlers {
  const touches = options.touches
  const catchUp: CatchUpSlot = { ask: null }
  const withRow = (userId: unknown, change: (row: RoomMember) => RoomMember) => {
    if (!isUserId(userId)) return
    const at = state.members.value.findIndex((m) => m.user_id === userId)
    if (at < 0) return
    touches?.member(userId)
    const next = [...state.members.value]
    next[at] = change(next[at]!)
    state.members.value = next
  }
  const all: Record<RoomFeedEvent, EventHandler> = {
    '.member.joined': (p) => {
      const member = isRecord(p) ? p.member : null
      if (!isRecord(member) || !isUserId(member.user_id)) return
      touches?.member(member.user_id)
      state.members.value = mergeMember(state.members.value, member as unknown as RoomMember)
    },
    '.member.left': (p) => {
      if (!isRecord(p) || !isUserId(p.user_id)) return
      touches?.member(p.user_id)
      state.members.value = state.members.value.filter((m) => m.user_id !== p.user_id)
    },
    '.member.ready_changed': (p) => {
      if (!isRecord(p) || typeof p.is_ready !== 'boolean') return
      withRow(p.user_id, (row) => ({ ...row, is_ready: p.is_ready as boolean }))
    },
    '.room.countdown_started': (p) => {
      const at = isRecord(p) && typeof p.starts_at === 'string' ? Date.parse(p.starts_at) : NaN
      if (Number.isFinite(at)) hooks.countdown?.(at)
    },
    '.room.started': (p) => {
      touches?.room()
      const room = state.room.value
      if (room) {
        const startedAt = isRecord(p) && typeof p.started_at === 'string' ? p.started_at : room.started_at
        state.room.value = { ...room, status: 'active', started_at: startedAt }
      }
      hooks.started?.()
    },
    '.words.updated': (p) => {
      if (!isRecord(p)) return
      const held = isUserId(p.user_id) ? state.members.value.find((m) => m.user_id === p.user_id) : undefined
      if (held && lowersCount(held, p)) {
        // Reports carry no time or sequence, so a late one cannot be told from a real drop: the
        // service settles it. The row is left untouched, so the reload's row is taken as it comes,
        // while a raise that arrives meanwhile stays, being newer.
        catchUp.ask?.()
        return
      }
      let grew = false
      withRow(p.user_id, (row) => {
        const delta = isCount(p.words_delta) ? p.words_delta : row.words_delta
        grew = delta > (row.words_delta ?? 0)
        // The report is the member's heartbeat: the row the page holds would otherwise age into idle.
        return {
          ...row,
          words_current: isCount(p.words_current) ? p.words_current : row.words_current,
          words_delta: delta,
          last_heartbeat_at: new Date(options.now()).toISOString(),
        }
      })
      if (grew && p.user_id === options.myUserId()) hooks.progressed?.()
    },
    '.cheat.flagged': (p) => {
      if (!isRecord(p)) return
      withRow(p.user_id, (row) => ({
        ...row,
        cheat_score: isCount(p.cheat_score) ? p.cheat_score : row.cheat_score,
        cheat_status: typeof p.status === 'string' ? (p.status as CheatStatus) : row.cheat_status,
      }))
    },
    '.room.ended': () => {
      touches?.room()
      const room = state.room.value
      if (room) state.room.value = { ...room, status: 'ended' }
      hooks.ended?.()
    },
    '.room.relay_switched': (p) => {
      if (isRecord(p) && isUserId(p.current_user_id)) hooks.relaySwitched?.(p.current_user_id)
    },
    '.cheer.sent': (p) => {
      if (!isRecord(p) || typeof p.message !== 'string') return
      hooks.cheer?.({
        from_name: typeof p.from_name === 'string' ? p.from_name : '',
        to_user_id: isUserId(p.to_user_id) ? p.to_user_id : null,
        message: p.message,
      })
    },
  }
  const wanted = options.events ?? (Object.keys(all) as RoomFeedEvent[])
  return { ...Object.fromEntries(wanted.map((e) => [e, all[e]])), [CATCH_UP]: catchUp }
}

/** One view's listeners on a room channel; `stop` removes exactly these and leaves the channel to others. */
export interface RoomListening {
  channel: ChannelHandle
  stop(): void
}

export function listenToRoom(
  echo: Pick<EchoClient, 'private'>,
  roomId: number,
  handlers: Partial<Record<string, EventHandler>> & { [CATCH_UP]?: CatchUpSlot },
  onSubscribed: () => void,
  onLost: () => void = () => undefined,
): RoomListening {
  const channel = echo.private(`room.${roomId}`)
  // A report the feed cannot trust alone is settled as a resubscription is: by the view's reload.
  const slot = handlers[CATCH_UP]
  if (slot) slot.ask = onSubscribed
  for (const [event, fn] of Object.entries(handlers)) if (fn) channel.listen(event, fn)
  channel.subscribed(onSubscribed)
  channel.lost(onLost)
  // Another listener of this window (the sprint store) may hold the channel already: no subscription
  // comes for this view, and what happened before its listeners were on is only in a reload.
  if (channel.isSubscribed) onSubscribed()
  return {
    channel,
    stop() {
      for (const [event, fn] of Object.entries(handlers)) if (fn) channel.stopListening(event, fn)
      channel.stopSubscribed(onSubscribed)
      channel.stopLost(onLost)
      if (slot?.ask === onSubscribed) slot.ask = null
    },
  }
}
