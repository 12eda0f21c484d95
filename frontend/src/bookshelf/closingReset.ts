/** Timers a dialog controller is given; tests hand in a clock they move by hand. */
export interface DialogTimers {
  setTimer?(run: () => void, ms: number): unknown
  clearTimer?(handle: unknown): void
}

/** How long a dialog's closing animation runs before its form is emptied. */
export const DIALOG_RESET_DELAY_MS = 300

/**
 * Empties a dialog once its closing animation has run. Reopening before that empties it at once
 * and cancels the pending reset, so nothing typed after reopening is wiped.
 */
export function closingReset(reset: () => void, timers: DialogTimers = {}, delayMs = DIALOG_RESET_DELAY_MS) {
  const setTimer = timers.setTimer ?? ((run, ms) => setTimeout(run, ms))
  const clearTimer = timers.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>))
  let pending: unknown = null

  function cancel(): void {
    if (pending !== null) clearTimer(pending)
    pending = null
  }
  function now(): void {
    cancel()
    reset()
  }
  function showChanged(show: boolean): void {
    if (show) {
      if (pending !== null) now()
      return
    }
    cancel()
    pending = setTimer(() => {
      pending = null
      reset()
    }, delayMs)
  }
  return { showChanged, now, cancel }
}
