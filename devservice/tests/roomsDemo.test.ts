import { describe, expect, it, vi } from 'vitest'
import { newMember, roomsArea } from '../src/areas/rooms.js'
import { DEMO_REPORT_MS, seedDemoRooms } from '../src/areas/roomsDemo.js'
import { State } from '../src/state.js'

function demoState() {
  const state = new State()
  state.clock.set(Date.parse('2026-03-01T20:00:00Z'), true)
  const sent: [string, string, any][] = []
  vi.spyOn(state.realtime, 'broadcast').mockImplementation((channel, event, payload) => void sent.push([channel, event, payload]))
  seedDemoRooms(state)
  return { state, sent }
}

describe('demo rooms', () => {
  it('seed a three-member lobby and two running rooms whose members write and cheer on the clock', () => {
    const { state, sent } = demoState()
    const rooms = roomsArea(state).rooms
    expect(rooms.find((r) => r.id === 1)!.members).toHaveLength(3)
    expect(rooms.filter((r) => r.status === 'active').map((r) => [r.id, r.mode])).toEqual([[3, 'solo'], [4, 'relay']])

    state.clock.advance(DEMO_REPORT_MS * 5)
    state.tick()
    const solo = rooms.find((r) => r.id === 3)!
    expect(solo.members.every((m) => m.words_delta > 0 && m.last_heartbeat_at !== null)).toBe(true)
    // Only the relay writer writes.
    const relay = rooms.find((r) => r.id === 4)!
    expect(relay.members.filter((m) => m.words_delta > 0).map((m) => m.user_id)).toEqual([36])
    const cheers = sent.filter(([, e]) => e === 'cheer.sent')
    expect(cheers.map(([c]) => c)).toEqual(['private-room.3', 'private-room.4'])

    // The same clock gives the same race.
    const again = demoState()
    again.state.clock.advance(DEMO_REPORT_MS * 5)
    again.state.tick()
    expect(roomsArea(again.state).rooms.find((r) => r.id === 3)!.members.map((m) => m.words_delta)).toEqual(solo.members.map((m) => m.words_delta))
  })

  it('never write for an author who joined, also on the author’s relay turn', () => {
    const { state } = demoState()
    const rooms = roomsArea(state).rooms
    const solo = rooms.find((r) => r.id === 3)!
    const relay = rooms.find((r) => r.id === 4)!
    solo.members.push(newMember(14, 1, false))
    relay.members.push(newMember(24, 1, false))
    relay.relay = { current_user_id: 1, segment_index: 3, segment_ends_at: new Date(state.clock.now() + 60_000).toISOString() }
    state.clock.advance(DEMO_REPORT_MS * 5)
    state.tick()
    const author = (room: typeof solo) => room.members.find((m) => m.user_id === 1)!
    expect([author(solo).words_current, author(solo).words_delta, author(solo).last_heartbeat_at]).toEqual([0, 0, null])
    expect(author(relay).words_delta).toBe(0)
    expect(relay.members.every((m) => m.words_delta === 0)).toBe(true)
    expect(solo.members.filter((m) => m.user_id !== 1).every((m) => m.words_delta > 0)).toBe(true)
  })

  it('leave a service without them alone', () => {
    const state = new State()
    const broadcast = vi.spyOn(state.realtime, 'broadcast')
    state.clock.advance(DEMO_REPORT_MS * 3)
    state.tick()
    expect(roomsArea(state).rooms.map((r) => r.id)).toEqual([1, 2])
    expect(broadcast).not.toHaveBeenCalled()
  })
})
