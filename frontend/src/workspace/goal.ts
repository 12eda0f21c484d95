/** Today's word goal: its limits, its presets and the progress ring. */

export const DEFAULT_DAILY_GOAL = 3_000
export const MAX_DAILY_GOAL = 50_000
export const GOAL_PRESETS = [500, 800, 1000, 1500, 2000, 3000] as const

/** Anything that is not a number counts as 0; the result is a whole number within 0..50,000. */
export function clampGoal(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN
  if (!Number.isFinite(n)) return 0
  return Math.min(MAX_DAILY_GOAL, Math.max(0, Math.round(n)))
}

export const RING_RADIUS = 42
export const RING_CIRCUMFERENCE = 2 * Math.PI * RING_RADIUS

export interface GoalRing {
  ratio: number
  dashOffset: number
  percent: number
}

export function goalRing(today: number, goal: number): GoalRing {
  const ratio = goal > 0 ? Math.min(1, Math.max(0, today / goal)) : 0
  return {
    ratio,
    dashOffset: RING_CIRCUMFERENCE * (1 - ratio),
    percent: Math.min(100, Math.round(ratio * 100)),
  }
}
