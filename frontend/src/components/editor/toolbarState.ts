import type { Editor } from '@tiptap/core'

/** The toolbar buttons that show whether the cursor is in their format, with the check for each. */
const ACTIVE_CHECKS: ReadonlyArray<readonly [string, (ed: Editor) => boolean]> = [
  ['bold', (ed) => ed.isActive('bold')],
  ['italic', (ed) => ed.isActive('italic')],
  ['h2', (ed) => ed.isActive('heading', { level: 2 })],
  ['h3', (ed) => ed.isActive('heading', { level: 3 })],
  ['bulletList', (ed) => ed.isActive('bulletList')],
  ['orderedList', (ed) => ed.isActive('orderedList')],
  ['blockquote', (ed) => ed.isActive('blockquote')],
  ['codeBlock', (ed) => ed.isActive('codeBlock')],
  ['link', (ed) => ed.isActive('link')],
]

/** Keys of the active buttons, space separated: equal strings mean the toolbar needs no redraw. */
export function activeFormats(ed: Editor): string {
  return ACTIVE_CHECKS.filter(([, check]) => check(ed)).map(([key]) => key).join(' ')
}

/**
 * Calls `update` once per animation frame however many transactions arrive, so typing does not
 * pay for the toolbar. `cancel` drops a pending call (the editor is going away); `pending` tells
 * whether one waits for its frame.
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
