import { afterEach, describe, expect, it } from 'vitest'
import { Editor, Extension, type AnyExtension } from '@tiptap/core'
import { Plugin, PluginKey } from '@tiptap/pm/state'
import StarterKit from '@tiptap/starter-kit'
import { guardAutolink } from '@/components/editor/autolinkGuard'
import { createEditorExtensions, GuardedLink } from '@/components/editor/extensions'

const editors: Editor[] = []
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy())
})

const LINK = { openOnClick: false, autolink: true, linkOnPaste: true }

function editorOf(extensions: AnyExtension[], html = '<p></p>'): Editor {
  const ed = new Editor({ element: document.createElement('div'), extensions, content: html })
  editors.push(ed)
  return ed
}

const plain = () => editorOf([StarterKit.configure({ link: LINK })])
const guarded = () =>
  editorOf([
    StarterKit.configure({ link: false }),
    GuardedLink.configure(LINK),
  ])

type Key = string | { enter: true } | { backspace: true } | { undo: true }

/** One key as typing makes it: text replaces the selection; Enter splits; Backspace deletes back. */
function press(ed: Editor, key: Key): void {
  if (typeof key === 'string') ed.view.dispatch(ed.state.tr.insertText(key))
  else if ('enter' in key) ed.commands.splitBlock()
  else if ('backspace' in key) ed.commands.joinBackward() || ed.commands.deleteRange({ from: Math.max(1, ed.state.selection.from - 1), to: ed.state.selection.from })
  else ed.commands.undo()
}

/** A deterministic mix of the keys that matter to links: addresses, the characters that end a word, Chinese punctuation. */
function keys(seed: number, n: number): Key[] {
  const pool: Key[] = [
    ...'www.example.com', ...'https://a.cn/x', ...'他说', ' ', '\u3000', '“', '”', '…', '—', '，', '。', 'a', '@',
    { enter: true }, { backspace: true }, { undo: true },
  ]
  let x = seed
  const out: Key[] = []
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff
    // Runs of an address's own characters, so whole addresses get typed now and then.
    if (x % 3 === 0) out.push(...'www.b.org ')
    else out.push(pool[x % pool.length]!)
  }
  return out
}

describe('the autolink guard', () => {
  it.each([
    ['an address then a space', [...'访问 www.example.com 然后'], '<a'],
    ['an address then an ideographic space', [...'见 https://a.cn/x\u3000'], '<a'],
    ['an address then a Chinese quotation mark', [...'“www.example.com”'], '<a'],
    ['an address then a Chinese comma only', [...'见www.example.com，'], null],
  ] as Array<[string, Key[], string | null]>)('links as the library does: %s', (_name, typed, expected) => {
    const a = plain()
    const b = guarded()
    for (const k of typed) {
      press(a, k)
      press(b, k)
    }
    expect(b.getHTML()).toBe(a.getHTML())
    if (expected) expect(b.getHTML()).toContain(expected)
    else expect(b.getHTML()).not.toContain('<a')
  })

  it('leaves the document as the library does after every key of random typing', () => {
    let linked = 0
    for (const seed of [1, 42, 1234]) {
      const a = plain()
      const b = guarded()
      keys(seed, 80).forEach((k, i) => {
        press(a, k)
        press(b, k)
        if (!b.state.doc.eq(a.state.doc)) expect(b.getHTML(), `seed ${seed}, key ${i}`).toBe(a.getHTML())
        if (i % 10 === 0 && b.getHTML().includes('<a')) linked++
      })
    }
    // The scripts did make links, so the comparison covered them.
    expect(linked).toBeGreaterThan(0)
  })

  it('hands the library only changes that may make or end a link', () => {
    const calls: string[] = []
    const spy = new Plugin({
      key: new PluginKey('autolink'),
      appendTransaction: (_trs, _old, state) => void calls.push(state.doc.textContent),
    })
    const ed = editorOf([StarterKit.configure({ link: false }), Extension.create({ name: 'spy', addProseMirrorPlugins: () => guardAutolink([spy]) })])
    for (const k of '他们走进了山谷') press(ed, k)
    expect(calls).toEqual([])
    press(ed, ' ')
    press(ed, '”')
    press(ed, { enter: true })
    expect(calls).toEqual(['他们走进了山谷 ', '他们走进了山谷 ”', '他们走进了山谷 ”'])
  })

  it('is what the editor uses: a typed address becomes a link', () => {
    const ed = editorOf(createEditorExtensions())
    for (const k of '看 www.example.com 吧') press(ed, k)
    expect(ed.getHTML()).toMatch(/<a [^>]*href="http:\/\/www\.example\.com"/)
  })
})
