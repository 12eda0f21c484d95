/** A clock the test moves by hand, in the shape the dialog controllers take their timers. */
export function fakeClock() {
  let now = 0
  const timers = new Map<number, { at: number; run: () => void }>()
  let next = 1
  return {
    setTimer: (run: () => void, ms: number) => (timers.set(next, { at: now + ms, run }), next++),
    clearTimer: (handle: unknown) => void timers.delete(handle as number),
    /** How many timers wait to run. */
    get pending() {
      return timers.size
    },
    advance(ms: number) {
      now += ms
      for (const [id, t] of [...timers]) if (t.at <= now) (timers.delete(id), t.run())
    },
  }
}
