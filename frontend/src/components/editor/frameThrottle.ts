/**
 * Calls `update` once per animation frame however many transactions arrive, so typing pays for the
 * toolbar, the live count and the caret's scroll once a frame, not once a keystroke. `cancel` drops
 * a pending call (the editor is going away); `pending` tells whether one waits for its frame.
 */
export function frameThrottle(update: () => void): { schedule(): void; cancel(): void; pending(): boolean } {
  let handle = 0
  return {
    schedule() {
      if (handle) return
      handle = requestAnimationFrame(() => {
        handle = 0
        update()
      })
    },
    cancel() {
      if (handle) cancelAnimationFrame(handle)
      handle = 0
    },
    pending: () => handle !== 0,
  }
}
