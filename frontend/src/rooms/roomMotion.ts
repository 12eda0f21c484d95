/** The start countdown's ticker and the falling emoji of a cheer, for the room page and the overlay. */
import { ref, type Ref } from 'vue'

export const COUNTDOWN_TICK_MS = 100
export const COUNTDOWN_HIDE_MS = 600

export interface CountdownTicker {
  /** Shown while a countdown runs and 600 ms after it reaches 0. */
  readonly shown: Ref<boolean>
  /** Seconds left, rounded up; 0 shows "GO!". */
  readonly number: Ref<number>
  /** Starts towards an instant (ms); a running countdown is replaced. */
  start(startsAt: number): void
  stop(): void
}

export function createCountdownTicker(now: () => number = Date.now): CountdownTicker {
  const shown = ref(false)
  const number = ref(0)
  let ticker: ReturnType<typeof setInterval> | null = null
  let hider: ReturnType<typeof setTimeout> | null = null

  function clear(): void {
    if (ticker !== null) clearInterval(ticker)
    if (hider !== null) clearTimeout(hider)
    ticker = null
    hider = null
  }

  function start(startsAt: number): void {
    clear()
    shown.value = true
    const tick = () => {
      const left = Math.max(0, Math.ceil((startsAt - now()) / 1000))
      number.value = left
      if (left > 0) return
      if (ticker !== null) clearInterval(ticker)
      ticker = null
      hider = setTimeout(() => {
        hider = null
        shown.value = false
      }, COUNTDOWN_HIDE_MS)
    }
    tick()
    if (hider === null) ticker = setInterval(tick, COUNTDOWN_TICK_MS)
  }

  function stop(): void {
    clear()
    shown.value = false
  }

  return { shown, number, start, stop }
}

export const RAIN_EMOJI = ['💪', '✨', '🔥', '🚀', '🎉', '👏', '⚡', '🌟'] as const

export interface EmojiDrop {
  id: number
  emoji: string
  /** Horizontal position, percent of the width. */
  left: number
  /** Fall time in seconds. */
  duration: number
}

export interface EmojiRainSpec {
  count: number
  maxLeftPercent: number
  minSeconds: number
  maxSeconds: number
  removeAfterMs: number
}

export const PAGE_RAIN: EmojiRainSpec = { count: 12, maxLeftPercent: 95, minSeconds: 0.9, maxSeconds: 2.1, removeAfterMs: 2_200 }
export const OVERLAY_RAIN: EmojiRainSpec = { count: 8, maxLeftPercent: 92, minSeconds: 0.7, maxSeconds: 1.6, removeAfterMs: 1_700 }

/** Cheers within one frame fall as one batch; no more than this many batches fall at once. */
export const RAIN_FRAME_MS = 16
export const RAIN_BATCHES_ALIVE = 3

export interface EmojiRain {
  readonly drops: Ref<EmojiDrop[]>
  start(): void
  clear(): void
}

export function createEmojiRain(spec: EmojiRainSpec, random: () => number = Math.random): EmojiRain {
  const drops = ref<EmojiDrop[]>([])
  const timers = new Set<ReturnType<typeof setTimeout>>()
  let nextId = 1
  let lastBatchAt = -Infinity

  function start(): void {
    // A flood of cheers must not bury the page in emoji: one batch per frame, a few batches at most.
    const at = Date.now()
    if (at - lastBatchAt < RAIN_FRAME_MS || drops.value.length + spec.count > spec.count * RAIN_BATCHES_ALIVE) return
    lastBatchAt = at
    const batch: EmojiDrop[] = Array.from({ length: spec.count }, () => ({
      id: nextId++,
      emoji: RAIN_EMOJI[Math.min(RAIN_EMOJI.length - 1, Math.floor(random() * RAIN_EMOJI.length))]!,
      left: random() * spec.maxLeftPercent,
      duration: spec.minSeconds + random() * (spec.maxSeconds - spec.minSeconds),
    }))
    drops.value = [...drops.value, ...batch]
    const ids = new Set(batch.map((d) => d.id))
    const timer = setTimeout(() => {
      timers.delete(timer)
      drops.value = drops.value.filter((d) => !ids.has(d.id))
    }, spec.removeAfterMs)
    timers.add(timer)
  }

  function clear(): void {
    for (const t of timers) clearTimeout(t)
    timers.clear()
    drops.value = []
    lastBatchAt = -Infinity
  }

  return { drops, start, clear }
}
