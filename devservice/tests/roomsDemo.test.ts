import { describe, expect, it, vi } from 'vitest'
import { roomsArea } from '../src/areas/rooms.js'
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

  it('leave a service without them alone', () => {
    const state = new State()
    const broadcast = vi.spyOn(state.realtime, 'broadcast')
    state.clock.advance(DEMO_REPORT_MS * 3)
    state.tick()
    expect(roomsArea(state).rooms.map((r) => r.id)).toEqual([1, 2])
    expect(broadcast).not.toHaveBeenCalled()
  })
})
