import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import type { Editor } from '@tiptap/core'
import MarkdownEditor from '@/components/MarkdownEditor.vue'

afterEach(() => {
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('the editor’s account of the author’s input for frame work', () => {
  it('a keystroke waits for its first frame, is drawn by that one only, and streamed pieces count as none', async () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run))
    const wrapper = mount(MarkdownEditor, { props: { modelValue: '甲乙', hideToolbar: true }, attachTo: document.body })
    const api = wrapper.vm as unknown as { authorInputUndrawn(frameTime: number): boolean; insertStreamPiece(text: string): boolean }
    const runFrame = (time: number) => frames.splice(0).forEach((run) => run(time))
    const dom = wrapper.get('.ProseMirror').element

    runFrame(0)
    expect(api.authorInputUndrawn(16)).toBe(false)
    dom.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }))
    dom.dispatchEvent(new InputEvent('beforeinput', { inputType: 'insertText', data: 'a', bubbles: true }))
    expect(api.authorInputUndrawn(16)).toBe(true)
    runFrame(16)
    // Every callback of the frame that draws it is told so; the next frame is free of it.
    expect(api.authorInputUndrawn(16)).toBe(true)
    expect(api.authorInputUndrawn(32)).toBe(false)

    expect(api.insertStreamPiece('丙')).toBe(true)
    runFrame(32)
    expect(api.authorInputUndrawn(48)).toBe(false)
    wrapper.unmount()
  })

  it('scrolls the caret into view once, with the next frame, however many updates ask for it', () => {
    const frames: FrameRequestCallback[] = []
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run))
    const wrapper = mount(MarkdownEditor, { props: { modelValue: '甲乙', hideToolbar: true }, attachTo: document.body })
    const ed = (wrapper.vm as unknown as { editor(): Editor }).editor()!
    const runFrame = () => frames.splice(0).forEach((run) => run(0))
    runFrame()
    ed.view.focus()
    // Measuring the caret is what lays the page out.
    const measured = vi.spyOn(ed.view, 'coordsAtPos').mockReturnValue({ left: 0, right: 0, top: 0, bottom: 0 })
    for (const ch of '丙丁戊') ed.view.dispatch(ed.state.tr.insertText(ch).scrollIntoView())
    expect(measured).not.toHaveBeenCalled()
    runFrame()
    expect(measured).toHaveBeenCalledTimes(1)
    expect(measured).toHaveBeenLastCalledWith(ed.state.selection.head, 1)

    // An editor gone before its frame scrolls nothing.
    ed.view.dispatch(ed.state.tr.insertText('己').scrollIntoView())
    wrapper.unmount()
    runFrame()
    expect(measured).toHaveBeenCalledTimes(1)
  })
})
