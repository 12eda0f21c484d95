/**
 * A room followed over its channel is also loaded again now and then (after a resubscription, a
 * drop). The load's answer was taken when it was asked: what an event changed meanwhile is newer,
 * and stays as the event left it.
 */
import type { Room, RoomMember } from '@/api/rooms'

/** How far along a room is: a load never takes it back. */
const STATUS_ORDER: Record<string, number> = { waiting: 0, ready_check: 0, countdown: 1, active: 2, ended: 3 }

/** Events count up; each marks the member row or the room it changed. */
export function createEventTouches() {
  let seq = 0
  const members = new Map<number, number>()
  let room = 0
  return {
    /** The mark a load takes when it is asked. */
    now: () => seq,
    member(id: number): void {
      members.set(id, ++seq)
    },
    room(): void {
      room = ++seq
    },
    memberSince: (id: number, mark: number) => (members.get(id) ?? 0) > mark,
    roomSince: (mark: number) => room > mark,
    clear(): void {
      members.clear()
      room = 0
    },
  }
}

export type EventTouches = ReturnType<typeof createEventTouches>

/** The loaded rows, except those an event changed since the load was asked (kept, or kept gone). */
export function mergeLoadedMembers(local: RoomMember[], loaded: RoomMember[], fresh: (userId: number) => boolean): RoomMember[] {
  const held = new Map(local.map((m) => [m.user_id, m]))
  const loadedIds = new Set(loaded.map((m) => m.user_id))
  const next: RoomMember[] = []
  for (const m of loaded) {
    if (!fresh(m.user_id)) next.push(m)
    else if (held.has(m.user_id)) next.push(held.get(m.user_id)!)
  }
  for (const m of local) if (fresh(m.user_id) && !loadedIds.has(m.user_id)) next.push(m)
  return next
}

/** The loaded room, keeping the status (and start) an event set since, or one further along. */
export function mergeLoadedRoom(before: Room | null, loaded: Room, touchedSince: boolean): Room {
  if (!before) return loaded
  const stepsBack = (STATUS_ORDER[loaded.status] ?? 0) < (STATUS_ORDER[before.status] ?? 0)
  return touchedSince || stepsBack ? { ...loaded, status: before.status, started_at: before.started_at } : loaded
}
