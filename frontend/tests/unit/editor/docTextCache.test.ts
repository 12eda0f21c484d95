import { mount } from '@vue/test-utils'
import type { Editor } from '@tiptap/core'
import { DOMSerializer, type Node as PMNode } from '@tiptap/pm/model'
import { TextSelection } from '@tiptap/pm/state'
import { afterEach, describe, expect, it, vi } from 'vitest'
import MarkdownEditor from '@/components/MarkdownEditor.vue'
import { countChars, domToMarkdown } from '@/markdown'
import { ChapterText } from '@/editor/chapterText'
import { sprintCount } from '@/rooms/wordCount'

// Converting a chapter of 1,000 paragraphs after each step is slow on a loaded machine; only a hang should fail.
vi.setConfig({ testTimeout: 300_000 })

/** The whole document converted at once, with nothing cached: what the cached text must always equal. */
function fullMarkdown(doc: PMNode): string {
  const fragment = document.createDocumentFragment()
  fragment.appendChild(DOMSerializer.fromSchema(doc.type.schema).serializeFragment(doc.content, { document }))
  return domToMarkdown(fragment)
}

/** A small seeded generator, so a failing script can be run again. */
function random(seed: number) {
  let s = seed >>> 0
  const next = () => {
    s = (s + 0x6d2b79f5) >>> 0
    let t = s
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
  return {
    next,
    int: (n: number) => Math.floor(next() * n),
    pick: <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)]!,
  }
}

// Text that exercises the count's rules: white space of several kinds, marks, and angle brackets
// that open a tag in one paragraph and close it in another.
const PIECES = ['雾', '山谷深处', '“你来了。”', 'a', ' ', '\u3000', '<', '>', 'x<y', 'a > b', '*', '_', '#', '1.', '𠀋', '—']

function textPositions(doc: PMNode): number[] {
  const at: number[] = []
  doc.descendants((node, pos) => {
    if (node.isTextblock) for (let i = 0; i <= node.content.size; i++) at.push(pos + 1 + i)
    return !node.isTextblock
  })
  return at
}

interface Step {
  name: string
  run(ed: Editor): void
}

function steps(r: ReturnType<typeof random>): Step[] {
  const caretAt = (ed: Editor) => {
    const at = textPositions(ed.state.doc)
    ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, r.pick(at))))
  }
  const rangeIn = (ed: Editor) => {
    const at = textPositions(ed.state.doc)
    const a = r.pick(at)
    const b = r.pick(at)
    ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, Math.min(a, b), Math.max(a, b))))
  }
  return [
    { name: 'type', run: (ed) => (caretAt(ed), ed.view.dispatch(ed.state.tr.insertText(r.pick(PIECES)))) },
    { name: 'type', run: (ed) => (caretAt(ed), ed.view.dispatch(ed.state.tr.insertText(r.pick(PIECES) + r.pick(PIECES)))) },
    { name: 'delete', run: (ed) => (rangeIn(ed), ed.commands.deleteSelection()) },
    { name: 'backspace', run: (ed) => (caretAt(ed), ed.commands.joinBackward() || ed.commands.deleteRange({ from: Math.max(1, ed.state.selection.from - 1), to: ed.state.selection.from })) },
    { name: 'split', run: (ed) => (caretAt(ed), ed.commands.splitBlock()) },
    { name: 'join', run: (ed) => (caretAt(ed), ed.commands.joinForward()) },
    { name: 'undo', run: (ed) => ed.commands.undo() },
    { name: 'redo', run: (ed) => ed.commands.redo() },
    { name: 'bold', run: (ed) => (rangeIn(ed), ed.commands.toggleBold()) },
    { name: 'italic', run: (ed) => (rangeIn(ed), ed.commands.toggleItalic()) },
    { name: 'strike', run: (ed) => (rangeIn(ed), ed.commands.toggleStrike()) },
    { name: 'list', run: (ed) => (caretAt(ed), r.next() < 0.5 ? ed.commands.toggleBulletList() : ed.commands.toggleOrderedList()) },
    { name: 'heading', run: (ed) => (caretAt(ed), ed.commands.toggleHeading({ level: 2 })) },
    {
      name: 'reference',
      run: (ed) => (caretAt(ed), ed.commands.insertSettingRef({ id: 1 + r.int(9), type: 'character', name: r.pick(['林风', '"<阿>"', '苏晚']) })),
    },
    {
      name: 'paste',
      run: (ed) => {
        caretAt(ed)
        const lines = Array.from({ length: 1_000 }, (_, i) => (i % 97 === 0 ? `- 第${i}条` : `第${i}段${r.pick(PIECES)}`))
        // The test's DOM has no clipboard events: a plain event stands for the paste.
        ed.view.pasteText(lines.join('\n\n'), new Event('paste') as ClipboardEvent)
      },
    },
  ]
}

const editors: Array<{ unmount(): void }> = []
afterEach(() => {
  editors.splice(0).forEach((w) => w.unmount())
  document.body.innerHTML = ''
})

function mountHolding(markdown: string) {
  const text = new ChapterText()
  text.set(markdown)
  const wrapper = mount(MarkdownEditor, { props: { text, hideToolbar: true }, attachTo: document.body })
  editors.push(wrapper)
  const ed = (wrapper.vm as unknown as { editor(): Editor }).editor()!
  return { text, wrapper, ed }
}

/** What the holder answers equals converting and counting the whole document; an edit is reported exactly when the Markdown changed. */
function expectInStep(text: ChapterText, doc: PMNode, step: string) {
  const full = fullMarkdown(doc)
  expect(text.read(), step).toBe(full)
  expect(text.figures(), step).toEqual({ chars: countChars(full), units: sprintCount(full) })
  for (const n of [1_500, 40, 7]) expect(text.tail(n), step).toBe(full.slice(-n))
  return full
}

describe('the chapter text an editor holds', () => {
  /** Random steps; a paste of 1,000 paragraphs only where asked, as every later check converts them all again. */
  function runScript(seed: number, length: number, pasteAt: number | null) {
    const r = random(seed)
    const start = '## 第一节\n\n雾很大。\n\n-   一\n\n*   二\n\n林风<setting-ref data-id="1" data-type="character" data-name="林风">林风</setting-ref>走了。'
    const { text, wrapper, ed } = mountHolding(start)
    let last = expectInStep(text, ed.state.doc, 'start')
    expect(last).toBe(start)
    const all = steps(r)
    const others = all.filter((s) => s.name !== 'paste')
    for (let i = 0; i < length; i++) {
      const step = i === pasteAt ? all.find((s) => s.name === 'paste')! : r.pick(others)
      const reported = wrapper.emitted('edited')?.length ?? 0
      step.run(ed)
      const label = `seed ${seed} step ${i} ${step.name}`
      const now = expectInStep(text, ed.state.doc, label)
      expect((wrapper.emitted('edited')?.length ?? 0) > reported, label).toBe(now !== last)
      last = now
    }
  }

  it.each([1, 2, 3, 4, 5, 6, 7, 8])('stays equal to the whole document’s Markdown and count through random edits (seed %i)', (seed) => {
    runScript(seed, 80, null)
  })

  it.each([11, 12])('stays equal through a paste of 1,000 paragraphs and the edits and undos after it (seed %i)', (seed) => {
    runScript(seed, 24, 8)
  })

  it('gives every tail of runs of lists with the markers the whole document writes', () => {
    const { text, ed } = mountHolding('甲\n\n-   一\n\n*   二\n\n-   三\n\n*   四\n\n1.  五\n\n1)  六\n\n1.  七')
    ed.commands.setTextSelection(2)
    ed.view.dispatch(ed.state.tr.insertText('乙'))
    const full = fullMarkdown(ed.state.doc)
    expect(text.read()).toBe(full)
    for (let n = 1; n <= full.length + 1; n++) expect(text.tail(n), `tail ${n}`).toBe(full.slice(-n))
  })

  it('keeps the text before a composition until its syllables are committed', async () => {
    const { text, wrapper, ed } = mountHolding('雾很大。\n\n山谷深处')
    const dom = ed.view.dom
    ed.commands.setTextSelection(3)
    dom.dispatchEvent(new CompositionEvent('compositionstart', { data: '' }))
    expect(ed.view.composing).toBe(true)
    ed.view.dispatch(ed.state.tr.insertText('wu'))
    ed.view.dispatch(ed.state.tr.insertText('li', ed.state.selection.from))
    expect(text.read()).toBe('雾很大。\n\n山谷深处')
    expect(text.figures().chars).toBe(countChars('雾很大。山谷深处'))
    expect(wrapper.emitted('edited')).toBeUndefined()
    // The input method replaces the syllables with the committed text, then ends.
    ed.view.dispatch(ed.state.tr.insertText('雾里', 3, 7))
    dom.dispatchEvent(new CompositionEvent('compositionend', { data: '雾里' }))
    await new Promise<void>((resolve) => setTimeout(resolve, 0))
    expect(ed.view.composing).toBe(false)
    expect(wrapper.emitted('edited')).toHaveLength(1)
    expectInStep(text, ed.state.doc, 'committed')
    expect(text.read()).toBe('雾很雾里大。\n\n山谷深处')
  })

  it('takes a text set from outside, and what it holds stays the text once it is unmounted', async () => {
    const { text, wrapper, ed } = mountHolding('甲')
    ed.commands.setTextSelection(2)
    ed.view.dispatch(ed.state.tr.insertText('乙'))
    expect(text.read()).toBe('甲乙')
    text.set('丙\n\n丁')
    // Until the editor takes it, the set text is what reads; the editor then holds it unchanged.
    expect(text.read()).toBe('丙\n\n丁')
    await wrapper.vm.$nextTick()
    expect(fullMarkdown(ed.state.doc)).toBe('丙\n\n丁')
    expect(wrapper.emitted('edited')).toHaveLength(1)
    ed.commands.setTextSelection(2)
    ed.view.dispatch(ed.state.tr.insertText('戊'))
    wrapper.unmount()
    editors.length = 0
    expect(text.read()).toBe('丙戊\n\n丁')
    expect(text.figures()).toEqual({ chars: 3, units: 3 })
  })
})
