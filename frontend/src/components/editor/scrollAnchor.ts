import type { EditorView } from '@tiptap/pm/view'

/**
 * Where the engine has no `overflow-anchor` of its own (WebKit: the desktop shell, Safari), ProseMirror
 * keeps the viewport steady across every update itself: before it touches the DOM it hit-tests down
 * the editor's top edge for an element and reads its position and every ancestor's scroll offset,
 * and afterwards reads the position again. Both reads force a layout inside the transaction, on every
 * keystroke and every streamed piece.
 *
 * The measurement only matters when an update changes text above what the author sees. The author's
 * own typing happens at a caret the engine keeps in view, and updates that move the view themselves
 * scroll to the selection instead; so here the editor lets the engine's layout come with the frame
 * and asks for the measurement only for an update that may grow text above the viewport (a streamed
 * piece at a caret the author scrolled away from).
 */
export interface ScrollAnchorGate {
  /** Whether ProseMirror anchors by itself here (false where the engine anchors natively). */
  readonly measuring: boolean
  /** Runs the update with ProseMirror's own before-and-after measurement, where it would otherwise be skipped. */
  anchored(update: () => void): void
  release(): void
}

/** ProseMirror reads `dom.style.overflowAnchor` and measures when it is null: an engine without the property. */
export function hasNativeScrollAnchoring(style: CSSStyleDeclaration): boolean {
  return 'overflowAnchor' in style
}

export function installScrollAnchorGate(dom: HTMLElement): ScrollAnchorGate {
  // Held, so the script wrapper that carries the property below lives as long as the editor.
  const style = dom.style
  if (hasNativeScrollAnchoring(style)) {
    return { measuring: false, anchored: (update) => update(), release: () => {} }
  }
  let measure = false
  Object.defineProperty(style, 'overflowAnchor', {
    configurable: true,
    get: () => (measure ? undefined : 'auto'),
  })
  return {
    measuring: true,
    anchored(update) {
      const outer = measure
      measure = true
      try {
        update()
      } finally {
        measure = outer
      }
    },
    release() {
      delete (style as unknown as Record<string, unknown>).overflowAnchor
    },
  }
}

/**
 * Whether text put in at `pos` lands above the visible top of the editor's scrolling area, pushing
 * down what the author is reading. Read before the update, where the last frame's layout still holds.
 */
export function insertsAboveView(view: EditorView, pos: number, area: Element | null): boolean {
  try {
    const areaTop = area ? area.getBoundingClientRect().top : 0
    return view.coordsAtPos(pos, 1).top < Math.max(0, areaTop)
  } catch {
    return false
  }
}
