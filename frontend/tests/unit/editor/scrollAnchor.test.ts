import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Editor } from '@tiptap/core'
import MarkdownEditor from '@/components/MarkdownEditor.vue'

/** The style objects here know `overflow-anchor`; WebKit's do not. The property is taken off while a test runs. */
let restoreOverflowAnchor: (() => void) | null = null
function withoutOverflowAnchor(): void {
  for (let proto = Object.getPrototypeOf(document.createElement('div').style); proto; proto = Object.getPrototypeOf(proto)) {
    const descriptor = Object.getOwnPropertyDescriptor(proto, 'overflowAnchor')
    if (!descriptor) continue
    delete proto.overflowAnchor
    restoreOverflowAnchor = () => Object.defineProperty(proto, 'overflowAnchor', descriptor)
    return
  }
}

beforeEach(withoutOverflowAnchor)
afterEach(() => {
  restoreOverflowAnchor?.()
  restoreOverflowAnchor = null
  document.body.innerHTML = ''
})

interface EditorApi {
  editor(): Editor | null
  insertStreamPiece(text: string): boolean
}

/** The editor mounted in an engine without `overflow-anchor` (as WebKit), its view's layout reads counted. */
function mountEditor() {
  const wrapper = mount(MarkdownEditor, { props: { modelValue: '甲乙丙', hideToolbar: true }, attachTo: document.body })
  const api = wrapper.vm as unknown as EditorApi
  const ed = api.editor()!
  ed.commands.focus('end')
  // ProseMirror's own anchoring starts every measured update by reading the editor's box.
  const reads = vi.spyOn(ed.view.dom, 'getBoundingClientRect')
  return { wrapper, api, ed, reads }
}

describe('ProseMirror’s scroll anchoring where the engine has none', () => {
  it('an engine that anchors by itself is left to it', () => {
    restoreOverflowAnchor?.()
    restoreOverflowAnchor = null
    const { wrapper, ed } = mountEditor()
    expect(Object.getOwnPropertyDescriptor(ed.view.dom.style, 'overflowAnchor')).toBeUndefined()
    wrapper.unmount()
  })

  it.each([
    ['a streamed piece at a caret in view', 120, false],
    ['a streamed piece at a caret scrolled out above the view', -40, true],
  ])('%s', (_case, caretTop, measured) => {
    const { wrapper, api, ed, reads } = mountEditor()
    ed.view.coordsAtPos = () => ({ left: 0, right: 0, top: caretTop, bottom: caretTop + 20 })
    expect(api.insertStreamPiece('丁戊')).toBe(true)
    expect(ed.state.doc.textContent).toBe('甲乙丙丁戊')
    expect(reads.mock.calls.length > 0).toBe(measured)
    // The view is back to skipping the measurement after an anchored piece.
    reads.mockClear()
    ed.view.dispatch(ed.state.tr.insertText('己'))
    expect(reads).not.toHaveBeenCalled()
    wrapper.unmount()
  })

  it('the author’s own edits go in without the measurement, and an unmounted editor leaves the style as it was', () => {
    const { wrapper, ed, reads } = mountEditor()
    const style = ed.view.dom.style
    ed.view.dispatch(ed.state.tr.insertText('丁'))
    ed.commands.splitBlock()
    ed.view.dispatch(ed.state.tr.insertText('戊'))
    expect(reads).not.toHaveBeenCalled()
    expect(ed.getText()).toContain('戊')
    wrapper.unmount()
    expect('overflowAnchor' in style).toBe(false)
  })
})
