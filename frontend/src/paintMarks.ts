/** Performance marks a page sets once something the author waits for is on screen; start-up
 * timing reads them the same way in every engine. */
export const SIGNIN_CARD_PAINTED = 'signin-card-painted'

/** Marks the first frame that shows what was just mounted: a task queued from the frame's
 * animation callback runs after that frame has been rendered. Only the first mark counts. */
export function markFirstPaint(name: string): void {
  if (typeof performance === 'undefined' || typeof requestAnimationFrame !== 'function') return
  if (performance.getEntriesByName(name, 'mark').length > 0) return
  requestAnimationFrame(() =>
    setTimeout(() => {
      if (performance.getEntriesByName(name, 'mark').length === 0) performance.mark(name)
    }, 0),
  )
}
