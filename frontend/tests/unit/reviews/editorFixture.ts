import { Editor } from '@tiptap/core'
import { undo } from '@tiptap/pm/history'
import { createEditorExtensions } from '@/components/editor/extensions'
import { docToMarkdown } from '@/components/editor/docMarkdown'
import { markdownToHtml } from '@/markdown'

const editors: Editor[] = []

/** A rich-text editor holding the Markdown, as the chapter page shows it. */
export function editorWith(markdown: string, bookId: number | null = 1): Editor {
  const ed = new Editor({
    element: document.createElement('div'),
    extensions: createEditorExtensions({ currentBookId: bookId }),
    content: markdownToHtml(markdown),
  })
  editors.push(ed)
  return ed
}

export const markdownOf = (ed: Editor) => docToMarkdown(ed.state.doc)

export function undoOnce(ed: Editor): void {
  undo(ed.state, ed.view.dispatch)
}

/** The document position of a text, found in the editor's text. */
export function rangeOf(ed: Editor, text: string): { from: number; to: number } {
  let found: { from: number; to: number } | null = null
  ed.state.doc.descendants((node, pos) => {
    if (found || !node.isText) return !found
    const at = node.text!.indexOf(text)
    if (at >= 0) found = { from: pos + at, to: pos + at + text.length }
    return false
  })
  if (!found) throw new Error(`no ${text}`)
  return found
}

export function destroyEditors(): void {
  editors.splice(0).forEach((e) => e.destroy())
}
