import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { createEditorExtensions } from '@/components/editor/extensions'
import { activeFormats } from '@/components/editor/toolbarState'

const editors: Editor[] = []
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy())
})

function editorWith(html: string): Editor {
  const ed = new Editor({ element: document.createElement('div'), extensions: createEditorExtensions(), content: html })
  editors.push(ed)
  return ed
}

/** What TipTap's own checks say, button by button: the toolbar must show the same. */
function byTipTap(ed: Editor): string {
  const checks: Array<[string, boolean]> = [
    ['bold', ed.isActive('bold')],
    ['italic', ed.isActive('italic')],
    ['h2', ed.isActive('heading', { level: 2 })],
    ['h3', ed.isActive('heading', { level: 3 })],
    ['bulletList', ed.isActive('bulletList')],
    ['orderedList', ed.isActive('orderedList')],
    ['blockquote', ed.isActive('blockquote')],
    ['codeBlock', ed.isActive('codeBlock')],
    ['link', ed.isActive('link')],
  ]
  return checks.filter(([, on]) => on).map(([key]) => key).join(' ')
}

// Nesting the toolbar shows: a list inside a quote, a list inside a list item, headings of both
// levels, a code block, marks and a link, and blocks that meet without a paragraph between them.
const DOC =
  '<h2>第一节</h2><p>他<strong>握紧</strong>了<em>剑</em>，<a href="https://a.example">信</a>。</p>' +
  '<blockquote><p>引文</p><ul><li><p>甲</p><ol><li><p>乙</p></li></ol></li></ul></blockquote>' +
  '<h3>小节</h3><pre><code>code</code></pre><ol><li><p>一</p></li><li><p>二</p></li></ol><p>尾</p>'

describe('the toolbar state at the cursor', () => {
  it('shows what TipTap shows at every caret position', () => {
    const ed = editorWith(DOC)
    const size = ed.state.doc.content.size
    const seen = new Set<string>()
    for (let pos = 0; pos <= size; pos++) {
      const $pos = ed.state.doc.resolve(pos)
      if (!$pos.parent.inlineContent) continue
      ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, pos)))
      expect(activeFormats(ed), `caret at ${pos}`).toBe(byTipTap(ed))
      seen.add(activeFormats(ed))
    }
    // The walk met every kind of answer, not only the empty one.
    for (const key of ['h2', 'h3', 'bold', 'italic', 'link', 'blockquote', 'bulletList', 'orderedList', 'codeBlock']) {
      expect([...seen].some((s) => s.split(' ').includes(key)), key).toBe(true)
    }
  })

  it('shows what TipTap shows for a selected stretch, also one across blocks', () => {
    const ed = editorWith(DOC)
    const size = ed.state.doc.content.size
    const inline = [] as number[]
    for (let pos = 0; pos <= size; pos++) if (ed.state.doc.resolve(pos).parent.inlineContent) inline.push(pos)
    for (let i = 0; i < inline.length; i += 3) {
      for (let k = i + 1; k < inline.length; k += 5) {
        ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, inline[i]!, inline[k]!)))
        expect(activeFormats(ed), `selection ${inline[i]}-${inline[k]}`).toBe(byTipTap(ed))
      }
    }
  })

  it('shows a stored mark for the caret, as typing will use it', () => {
    const ed = editorWith('<p>甲乙</p>')
    ed.commands.setTextSelection(2)
    ed.commands.toggleBold()
    expect(activeFormats(ed)).toBe('bold')
    expect(activeFormats(ed)).toBe(byTipTap(ed))
  })
})
