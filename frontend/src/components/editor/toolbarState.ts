import type { Editor } from '@tiptap/core'

/**
 * Whether the caret sits inside a node of the type (with the attributes given). TipTap's own check
 * walks the document from its start to the selection, which grows with the chapter; for a caret the
 * nodes around it are the resolved position's ancestors, the same nodes that walk finds.
 */
function caretInside(ed: Editor, name: string, attrs?: Record<string, unknown>): boolean {
  const { $from } = ed.state.selection
  for (let depth = $from.depth; depth > 0; depth--) {
    const node = $from.node(depth)
    if (node.type.name !== name) continue
    if (!attrs || Object.entries(attrs).every(([key, value]) => node.attrs[key] === value)) return true
  }
  return false
}

/** A node format at the cursor: the ancestors for a caret, TipTap's check for a range. */
function nodeActive(ed: Editor, name: string, attrs?: Record<string, unknown>): boolean {
  if (ed.state.selection.empty) return caretInside(ed, name, attrs)
  return ed.isActive(name, attrs ?? {})
}

/** The toolbar buttons that show whether the cursor is in their format, with the check for each. */
const ACTIVE_CHECKS: ReadonlyArray<readonly [string, (ed: Editor) => boolean]> = [
  ['bold', (ed) => ed.isActive('bold')],
  ['italic', (ed) => ed.isActive('italic')],
  ['h2', (ed) => nodeActive(ed, 'heading', { level: 2 })],
  ['h3', (ed) => nodeActive(ed, 'heading', { level: 3 })],
  ['bulletList', (ed) => nodeActive(ed, 'bulletList')],
  ['orderedList', (ed) => nodeActive(ed, 'orderedList')],
  ['blockquote', (ed) => nodeActive(ed, 'blockquote')],
  ['codeBlock', (ed) => nodeActive(ed, 'codeBlock')],
  ['link', (ed) => ed.isActive('link')],
]

/** Keys of the active buttons, space separated: equal strings mean the toolbar needs no redraw. */
export function activeFormats(ed: Editor): string {
  return ACTIVE_CHECKS.filter(([, check]) => check(ed)).map(([key]) => key).join(' ')
}
