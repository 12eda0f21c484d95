import type { MascotContext } from '@/components/mascot/lines'
import { safeFileName } from '@/share/fileNames'

export const ACTIVITY_TICK_MS = 5_000
/** An edit less than this long ago makes the time active. */
export const ACTIVE_WINDOW_MS = 60_000
export const DISPLAYED_COUNT_DELAY_MS = 1_500
/** Below this many active seconds the speed reads 0, so the first keystrokes show no wild figure. */
const SPEED_MIN_ACTIVE_SECONDS = 6

/** What one visit of the editor page counts; lives as long as the page. */
export interface SessionCounters {
  /** Characters added in this visit; deleting never subtracts. */
  sessionWords: number
  activeSeconds: number
  idleSeconds: number
  /** The live count at the last change or at opening a chapter. */
  baseline: number
  lastTick: number
  lastEdit: number
}

export function newCounters(now: number): SessionCounters {
  return { sessionWords: 0, activeSeconds: 0, idleSeconds: 0, baseline: 0, lastTick: now, lastEdit: now }
}

/** A change of the live count: growth adds to the session words; the baseline follows either way. */
export function noteLiveCount(c: SessionCounters, live: number): void {
  if (live > c.baseline) c.sessionWords += live - c.baseline
  c.baseline = live
}

/**
 * One activity tick. Only whole seconds are counted and the last tick moves on by exactly those,
 * so the remainder carries into the next tick and early or throttled timers lose no time.
 */
export function activityTick(c: SessionCounters, now: number): void {
  const elapsed = Math.floor((now - c.lastTick) / 1000)
  if (elapsed <= 0) return
  if (now - c.lastEdit < ACTIVE_WINDOW_MS) c.activeSeconds += elapsed
  else c.idleSeconds += elapsed
  c.lastTick += elapsed * 1000
}

/** Characters per active minute, rounded; 0 within the first seconds. */
export function writingSpeed(sessionWords: number, activeSeconds: number): number {
  if (activeSeconds <= SPEED_MIN_ACTIVE_SECONDS) return 0
  return Math.round(sessionWords / (activeSeconds / 60))
}

export function mascotContextOf(c: Pick<SessionCounters, 'sessionWords' | 'activeSeconds' | 'idleSeconds'>): MascotContext {
  return {
    wordsToday: c.sessionWords,
    wordsPerMinute: writingSpeed(c.sessionWords, c.activeSeconds),
    minutesIdle: Math.floor(c.idleSeconds / 60),
  }
}

export const MAX_CHAPTER_TARGET = 200_000

/** The target field's value as stored: a whole number in 0..200,000; anything unreadable is 0. */
export function clampTarget(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN
  if (!Number.isFinite(n)) return 0
  return Math.min(MAX_CHAPTER_TARGET, Math.max(0, Math.round(n)))
}

/** The file names of a chapter's exports; unsafe characters become "_". */
export function exportNames(title: string): { text: string; longImage: string; card: string } {
  return {
    text: `${safeFileName(title, '章节')}.txt`,
    longImage: `${safeFileName(title, '章节')}-长图.png`,
    card: `${safeFileName(title, '选段')}-选段.png`,
  }
}
