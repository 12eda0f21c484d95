import { describe, expect, it } from 'vitest'
import type { Room } from '@/api/rooms'
import {
  computedRelayWriter,
  heartbeatAgeSeconds,
  idleText,
  instantOfLocalInput,
  isMemberIdle,
  lanePercent,
  laneScale,
  localInputValue,
  nextRelayWriter,
  overlayBarPercent,
  overlayRemainingSeconds,
  placeOf,
  rankMembers,
  relayOrder,
  remainingSeconds,
  scheduleCountdownText,
  scheduleTimeText,
  timerLook,
  timerText,
  turnRemainingSeconds,
  withCheer,
  wordsPerMinute,
  emptySeats,
  cheerTargetName,
} from '@/rooms/roomDerived'
import { memberRow, roomRow, T0 } from './roomRows'

const room = (extra: Partial<Room> = {}) => roomRow(1, extra)
const member = memberRow

describe('ranking', () => {
  it('puts confirmed cheaters last, then orders by words and keeps ties in list order', () => {
    const members = [
      member(1, 1, { words_delta: 50 }),
      member(2, 2, { words_delta: 900, cheat_status: 'confirmed' }),
      member(3, 3, { words_delta: 50 }),
      member(4, 4, { words_delta: 80, cheat_status: 'suspect' }),
    ]
    expect(rankMembers(members).map((m) => m.user_id)).toEqual([4, 1, 3, 2])
    expect(placeOf(rankMembers(members), 3)).toBe(3)
    expect(placeOf(rankMembers(members), 99)).toBe('-')
  })
})

describe('lanes and speeds', () => {
  it.each([
    ['a target sets the scale', { target_words: 1000 }, [250, 1500], 1000, [25, 100]],
    ['without a target the leader sets it', {}, [300, 150], 300, [100, 50]],
    ['all zero gives scale 1 and empty lanes', {}, [0, 0], 1, [0, 0]],
    ['negative counts as 0', {}, [-40, 20], 20, [0, 100]],
  ])('%s', (_, extra, words, scale, percents) => {
    const members = words.map((w, i) => member(i + 1, i + 1, { words_delta: w }))
    const s = laneScale(room(extra), members)
    expect(s).toBe(scale)
    expect(members.map((m) => lanePercent(m, s))).toEqual(percents)
  })

  it('counts no speed in the first 6 seconds and rounds per minute after', () => {
    expect(wordsPerMinute(100, 5)).toBe(0)
    expect(wordsPerMinute(100, 6)).toBe(1000)
    expect(wordsPerMinute(250, 180)).toBe(83)
  })

  it('shows at least a 2 % bar in the overlay', () => {
    const members = [member(1, 1, { words_delta: 400 }), member(2, 2, { words_delta: 0 }), member(3, 3, { words_delta: 100 })]
    expect(members.map((m) => overlayBarPercent(m.words_delta, members))).toEqual([100, 2, 25])
  })
})

describe('timers', () => {
  it.each([
    [299, '04:59', 'warning'],
    [59, '00:59', 'danger'],
    [0, '00:00', 'danger'],
    [300, '05:00', 'normal'],
    [7200, '120:00', 'normal'],
  ])('%i s shows %s in the %s look', (seconds, text, look) => {
    expect(timerText(seconds)).toBe(text)
    expect(timerLook(seconds)).toBe(look)
  })

  it('counts the remaining time from the start, 60 minutes by default, never below 0', () => {
    expect(remainingSeconds(room({ target_minutes: 30 }), T0 + 61_500)).toBe(30 * 60 - 61)
    expect(remainingSeconds(room(), T0)).toBe(3600)
    expect(remainingSeconds(room({ target_minutes: 1 }), T0 + 3_600_000)).toBe(0)
    // The overlay shows nothing running for a room that has not started.
    expect(overlayRemainingSeconds(room({ started_at: null }), T0)).toBe(0)
    expect(remainingSeconds(room({ started_at: null }), T0)).toBe(3600)
  })
})

describe('relay turns', () => {
  // Members with ids 7, 3 and 9 for users A (1), B (2) and C (3).
  const members = [member(7, 1), member(3, 2), member(9, 3)]
  const relay = room({ mode: 'relay', relay_segment_minutes: 5 })

  it('orders by membership id and finds writer, next writer and turn time', () => {
    expect(relayOrder(members)).toEqual([2, 1, 3])
    const at = T0 + 11 * 60_000
    const writer = computedRelayWriter(relay, members, at)
    expect(writer).toBe(3)
    expect(nextRelayWriter(relayOrder(members), writer)).toBe(2)
    expect(turnRemainingSeconds(relay, at)).toBe(4 * 60)
    expect(turnRemainingSeconds(relay, at + 500)).toBe(240)
    expect(turnRemainingSeconds(relay, at + 1_000)).toBe(239)
  })

  it('names nobody without members, a start, or relay mode', () => {
    expect(computedRelayWriter(relay, [], T0)).toBeNull()
    expect(computedRelayWriter(room({ mode: 'relay', started_at: null }), members, T0)).toBeNull()
    expect(computedRelayWriter(room(), members, T0)).toBeNull()
    expect(nextRelayWriter([2, 1, 3], 42)).toBeNull()
    expect(turnRemainingSeconds(room(), T0)).toBeNull()
  })
})

describe('idle members', () => {
  it('calls a member idle only after 90 s without a report', () => {
    const at = (s: number) => new Date(T0 - s * 1000).toISOString()
    expect(isMemberIdle(member(1, 1, { last_heartbeat_at: at(91) }), T0)).toBe(true)
    expect(isMemberIdle(member(1, 1, { last_heartbeat_at: at(89) }), T0)).toBe(false)
    expect(isMemberIdle(member(1, 1), T0)).toBe(false)
    expect(heartbeatAgeSeconds(member(1, 1, { last_heartbeat_at: at(45) }), T0)).toBe(45)
    expect(heartbeatAgeSeconds(undefined, T0)).toBe(0)
  })

  it.each([
    [0, '0s'],
    [59, '59s'],
    [60, '1分'],
    [185, '3分'],
  ])('idle text of %i s is %s', (s, text) => expect(idleText(s)).toBe(text))
})

describe('schedule texts', () => {
  it.each([
    [0, '即将自动发车…'],
    [-30, '即将自动发车…'],
    [42, '42 秒后自动发车'],
    [5 * 60 + 7, '5 分 07 秒后自动发车'],
    [2 * 3600 + 15 * 60 + 9, '2 小时 15 分后自动发车'],
  ])('%i s left reads "%s"', (seconds, text) => {
    expect(scheduleCountdownText(new Date(T0 + seconds * 1000).toISOString(), T0)).toBe(text)
  })

  it('names today or the month and day in local time, and round-trips the picker value', () => {
    const now = new Date(2026, 2, 1, 9, 5).getTime()
    expect(scheduleTimeText(new Date(2026, 2, 1, 21, 3).toISOString(), now)).toBe('今天 21:03')
    expect(scheduleTimeText(new Date(2026, 2, 2, 8, 0).toISOString(), now)).toBe('03-02 08:00')
    expect(localInputValue(now)).toBe('2026-03-01T09:05')
    expect(instantOfLocalInput('2026-03-01T09:05')).toBe(new Date(now).toISOString())
    expect(instantOfLocalInput('')).toBeNull()
  })
})

describe('lists', () => {
  it('keeps the newest cheers first, cut to the limit', () => {
    let cheers: number[] = []
    for (let i = 1; i <= 31; i++) cheers = withCheer(cheers, i, 30)
    expect(cheers).toHaveLength(30)
    expect(cheers[0]).toBe(31)
    expect(cheers.at(-1)).toBe(2)
  })

  it('names a cheer addressee, "某人" for one not in the room', () => {
    const members = [member(1, 5, { name: '林墨' })]
    expect(cheerTargetName({ to_user_id: 5 }, members)).toBe('林墨')
    expect(cheerTargetName({ to_user_id: 77 }, members)).toBe('某人')
    expect(cheerTargetName({}, members)).toBeNull()
  })

  it('offers at most 6 empty seats, never negative', () => {
    expect(emptySeats(room({ max_members: 8 }), 1)).toBe(6)
    expect(emptySeats(room({ max_members: 4 }), 3)).toBe(1)
    expect(emptySeats(room({ max_members: 2 }), 3)).toBe(0)
  })
})
