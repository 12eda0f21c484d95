import { registerTicker, type State } from '../state.js'
import { broadcastRoom, newMember, reportWords, roomsArea, type RoomRecord } from './rooms.js'

/**
 * Rooms for trying the app by hand (`make run`): the waiting room gains a third member, and two
 * running rooms, one solo and one relay, whose seeded members write and cheer on the stand-in's
 * clock. Deterministic: the same clock gives the same words and cheers. Tests never seed these.
 */

export const DEMO_REPORT_MS = 4_000
const CHEERS = ['冲呀！', '稳住节奏', '我先冲了', '别停，马上破千', '喝口水继续']
const CHEER_EVERY = 5

interface DemoState {
  roomIds: number[]
  /** The members each demo room was seeded with: only they write; whoever joins writes for themselves. */
  writers: Map<number, Set<number>>
  lastAt: number
  step: number
}

const demos = new WeakMap<State, DemoState>()

function runningRoom(id: number, name: string, code: string, mode: RoomRecord['mode'], startedAt: number, memberRows: [number, number][]): RoomRecord {
  return {
    id,
    name,
    theme: mode === 'relay' ? '悬疑' : '都市',
    mode,
    status: 'active',
    room_code: code,
    host_id: memberRows[0]![1],
    max_members: 8,
    target_minutes: 240,
    target_words: mode === 'solo' ? 2000 : 0,
    mood_text: mode === 'solo' ? '今晚不破两千不睡' : '',
    relay_segment_minutes: 3,
    started_at: new Date(startedAt).toISOString(),
    scheduled_start_at: null,
    countdown_ends_at: null,
    ended_at: null,
    members: memberRows.map(([rowId, userId]) => newMember(rowId, userId, true)),
    relay: null,
  }
}

export function seedDemoRooms(state: State): void {
  const area = roomsArea(state)
  const now = state.clock.now()
  const lobby = area.rooms.find((r) => r.id === 1)
  if (lobby && !lobby.members.some((m) => m.user_id === 33)) lobby.members.push(newMember(4, 33, false))
  const solo = runningRoom(3, '夜猫冲刺', '星河夜航', 'solo', now - 6 * 60_000, [[11, 35], [12, 32], [13, 36]])
  const relay = runningRoom(4, '接力写悬疑', '青灯听雪', 'relay', now - 2 * 60_000, [[21, 36], [22, 32], [23, 35]])
  relay.relay = { current_user_id: 36, segment_index: 0, segment_ends_at: new Date(now + 60_000).toISOString() }
  area.rooms.push(solo, relay)
  const writers = new Map([solo, relay].map((r) => [r.id, new Set(r.members.map((m) => m.user_id))]))
  demos.set(state, { roomIds: [3, 4], writers, lastAt: now, step: 0 })
}

/** One round of the demo: every seeded member writes a little; now and then one cheers. */
export function demoRound(state: State, step: number): void {
  const demo = demos.get(state)
  if (!demo) return
  for (const room of roomsArea(state).rooms) {
    if (!demo.roomIds.includes(room.id) || room.status !== 'active') continue
    const seeded = demo.writers.get(room.id) ?? new Set<number>()
    room.members.forEach((m, i) => {
      if (!seeded.has(m.user_id)) return
      // A relay room's writer is the one who writes; on a joined author's turn nobody does.
      if (room.mode === 'relay' && room.relay && room.relay.current_user_id !== m.user_id) return
      reportWords(state, room, m, m.words_current + 12 + ((m.user_id * 7 + step * 13 + i * 5) % 30))
    })
    const cheering = room.members.filter((m) => seeded.has(m.user_id))
    if (step % CHEER_EVERY === 0 && cheering.length) {
      const from = cheering[step % cheering.length]!
      const to = room.members[(step + 1) % room.members.length]!
      const cheer: Record<string, unknown> = { from_name: state.user(from.user_id)?.name ?? '', message: CHEERS[(step / CHEER_EVERY) % CHEERS.length]! }
      if (to !== from) cheer.to_user_id = to.user_id
      broadcastRoom(state, room, 'cheer.sent', cheer)
    }
  }
}

registerTicker((state) => {
  const demo = demos.get(state)
  if (!demo) return
  const now = state.clock.now()
  while (now - demo.lastAt >= DEMO_REPORT_MS) {
    demo.lastAt += DEMO_REPORT_MS
    demo.step++
    demoRound(state, demo.step)
  }
})
