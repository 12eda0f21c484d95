import type { EditorView } from '@tiptap/pm/view'
import { frameThrottle } from './frameThrottle'

/**
 * ProseMirror scrolls the selection into view at the end of every update that asks for it, which
 * is every keystroke: it measures the caret and walks every scrolling ancestor, and in WebKit that
 * forces a layout inside the input event. Done in the next animation frame instead, the measurement
 * comes with the layout the frame makes anyway, and several updates within one frame scroll once.
 * The frame scrolls to the selection as it stands then, so a later update's caret wins.
 */
export interface FrameScroll {
  /** For `handleScrollToSelection`: takes the update's scroll over (true), except the one the frame itself asks for. */
  handle(view: EditorView): boolean
  /** The editor goes away: a pending scroll is dropped. */
  cancel(): void
}

/** ProseMirror's own scroll to the selection (marked internal in its typings). */
type ScrollingView = EditorView & { scrollToSelection(): void }

export function createFrameScroll(): FrameScroll {
  let view: EditorView | null = null
  let scrolling = false
  const frame = frameThrottle(() => {
    if (!view || view.isDestroyed) return
    scrolling = true
    try {
      ;(view as ScrollingView).scrollToSelection()
    } finally {
      scrolling = false
    }
  })
  return {
    handle(asking) {
      if (scrolling) return false
      view = asking
      frame.schedule()
      return true
    },
    cancel() {
      frame.cancel()
      view = null
    },
  }
}
