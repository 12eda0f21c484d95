import { describe, expect, it } from 'vitest'
import {
  activityTick,
  clampTarget,
  exportNames,
  mascotContextOf,
  newCounters,
  noteLiveCount,
  writingSpeed,
} from '@/editor/sessionStats'

describe('session words', () => {
  it.each<[string, number[], number]>([
    ['typing 10, deleting 4, typing 4 again adds 14', [10, 6, 10], 14],
    ['deleting never subtracts', [5, 0], 5],
    ['a restored longer draft counts the difference', [12], 12],
    ['no change adds nothing', [0, 0], 0],
  ])('%s', (_name, counts, words) => {
    const c = newCounters(0)
    for (const n of counts) noteLiveCount(c, n)
    expect(c.sessionWords).toBe(words)
    expect(c.baseline).toBe(counts.at(-1))
  })

  it('opening a chapter sets the baseline, so its text adds nothing', () => {
    const c = newCounters(0)
    noteLiveCount(c, 3)
    c.baseline = 500 // what opening a 500-character chapter does
    noteLiveCount(c, 500)
    noteLiveCount(c, 502)
    expect(c.sessionWords).toBe(5)
  })
})

describe('activity tick', () => {
  it('counts active time across the 60 s boundary, then idle time, and back to active after an edit', () => {
    const c = newCounters(0)
    for (let t = 5_000; t <= 65_000; t += 5_000) activityTick(c, t)
    // The tick at exactly 60 s after the last edit is no longer "less than 60 s".
    expect(c.activeSeconds).toBe(55)
    expect(c.idleSeconds).toBe(10)
    c.lastEdit = 66_000
    activityTick(c, 70_000)
    expect(c.activeSeconds).toBe(60)
  })

  it('carries the remainder of early ticks and counts one throttled 60 s tick whole', () => {
    const c = newCounters(0)
    activityTick(c, 4_600)
    activityTick(c, 9_300)
    activityTick(c, 14_000)
    expect(c.activeSeconds).toBe(14)
    expect(c.lastTick).toBe(14_000)
    c.lastEdit = 14_000
    activityTick(c, 74_000)
    expect(c.activeSeconds).toBe(14)
    expect(c.idleSeconds).toBe(60)
  })
})

describe('speed and mascot context', () => {
  it.each<[number, number, number]>([
    [300, 600, 30],
    [300, 6, 0],
    [10, 7, 86],
    [0, 0, 0],
  ])('%i words in %i active seconds: %i per minute', (words, seconds, speed) => {
    expect(writingSpeed(words, seconds)).toBe(speed)
  })

  it('gives the mascot words, speed and whole idle minutes', () => {
    expect(mascotContextOf({ sessionWords: 300, activeSeconds: 600, idleSeconds: 179 })).toEqual({
      wordsToday: 300,
      wordsPerMinute: 30,
      minutesIdle: 2,
    })
  })
})

describe('chapter target and export names', () => {
  it.each<[unknown, number]>([
    [200_000, 200_000],
    [250_000, 200_000],
    [-5, 0],
    ['3000', 3000],
    ['abc', 0],
    [null, 0],
    [1500.6, 1501],
  ])('target %s is stored as %i', (value, stored) => {
    expect(clampTarget(value)).toBe(stored)
  })

  it.each<[string, ReturnType<typeof exportNames>]>([
    ['第一章:开端?', { text: '第一章_开端_.txt', longImage: '第一章_开端_-长图.png', card: '第一章_开端_-选段.png' }],
    ['  ', { text: '章节.txt', longImage: '章节-长图.png', card: '选段-选段.png' }],
    ['a/b\\c*d"e<f>g|h', { text: 'a_b_c_d_e_f_g_h.txt', longImage: 'a_b_c_d_e_f_g_h-长图.png', card: 'a_b_c_d_e_f_g_h-选段.png' }],
  ])('exports of %j', (title, names) => {
    expect(exportNames(title)).toEqual(names)
  })
})
