import { afterEach, describe, expect, it, vi } from 'vitest'
import { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { createEditorExtensions } from '@/components/editor/extensions'
import { aiDiffState } from '@/components/editor/aiDiffPreview'
import { createMentionSource, MAX_MENTION_ITEMS, rankMentions, type MentionItem } from '@/components/editor/mentionSource'
import { emptyMentionText, MentionDropdown } from '@/components/editor/mentionDropdown'
import { docToMarkdown } from '@/components/editor/docMarkdown'

const editors: Editor[] = []
afterEach(() => {
  editors.splice(0).forEach((e) => e.destroy())
  document.body.replaceChildren()
  vi.restoreAllMocks()
})

function editorWith(html: string): Editor {
  const ed = new Editor({ element: document.createElement('div'), extensions: createEditorExtensions(), content: html })
  editors.push(ed)
  return ed
}
const text = (ed: Editor) => ed.state.doc.textContent
/** The document position of the n-th character of the first paragraph. */
const at = (n: number) => 1 + n

describe('the AI change preview', () => {
  it.each([
    ['text typed before the stretch moves both ends', at(1), '甲前乙新丁'],
    ['text typed right at its start stays before it', at(2), '甲乙前新丁'],
    ['text typed right at its end is not swallowed', at(3), '甲乙新前丁'],
    ['text typed after it stays outside', at(4), '甲乙新丁前'],
  ])('%s', (_name, position, accepted) => {
    const ed = editorWith('<p>甲乙丙丁</p>')
    // "丙" is previewed as "新".
    ed.commands.showAiDiff(at(2), at(3), '新')
    ed.commands.insertContentAt(position, '前')
    const diff = aiDiffState(ed.state)
    expect(diff.active).toBe(true)
    expect(ed.state.doc.textBetween(diff.from, diff.to)).toBe('丙')
    expect(ed.commands.acceptAiDiff()).toBe(true)
    expect(text(ed)).toBe(accepted)
    expect(aiDiffState(ed.state)).toEqual({ active: false, from: 0, to: 0, newText: '' })
  })

  it('with from = to it strikes nothing; text typed at the point stays before the insertion', () => {
    const ed = editorWith('<p>甲乙</p>')
    ed.commands.showAiDiff(at(1), at(1), '新')
    expect(ed.view.dom.querySelector('.ai-diff-old')).toBeNull()
    expect(ed.view.dom.querySelector('.ai-diff-new')?.textContent).toBe('新')
    ed.commands.insertContentAt(at(1), '插')
    ed.commands.acceptAiDiff()
    expect(text(ed)).toBe('甲插新乙')
  })

  it('shows the struck stretch and the new text; reject leaves the text as it was; accept without a preview changes nothing', () => {
    const ed = editorWith('<p>甲乙丙丁</p>')
    expect(ed.commands.acceptAiDiff()).toBe(false)
    ed.commands.showAiDiff(at(1), at(3), '新\n行')
    expect(ed.view.dom.querySelector('.ai-diff-old')?.textContent).toBe('乙丙')
    expect(ed.view.dom.querySelector('.ai-diff-new')?.textContent).toBe('新\n行')
    const before = JSON.stringify(ed.getJSON())
    ed.commands.rejectAiDiff()
    expect(JSON.stringify(ed.getJSON())).toBe(before)
    expect(aiDiffState(ed.state).active).toBe(false)
    expect(ed.view.dom.querySelector('.ai-diff-new')).toBeNull()
  })
})

describe('inserting a setting reference', () => {
  const ref = '<setting-ref data-id="3" data-type="character" data-name="老周">老周</setting-ref>'
  // Typed text goes in as the engine puts typed text: with the marks the caret carries.
  const type = (ed: Editor, typed: string) => ed.view.dispatch(ed.state.tr.insertText(typed))

  it.each([
    ['in the middle of Chinese text', '<p>他说</p>', at(1), '', `他${ref}说`],
    ['followed by typing', '<p>他说</p>', at(1), '笑', `他${ref}笑说`],
    ['at the paragraph end, then a blank and text the author typed', '<p>他</p>', at(1), ' 说', `他${ref} 说`],
  ])('adds no blank after the name: %s', (_name, html, caret, typed, saved) => {
    const ed = editorWith(html)
    ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, caret)))
    expect(ed.commands.insertSettingRef({ id: 3, type: 'character', name: '老周' })).toBe(true)
    if (typed) type(ed, typed)
    expect(docToMarkdown(ed.state.doc)).toBe(saved)
    expect(ed.view.dom.querySelector('setting-ref')!.textContent).toBe('老周')
  })
})

const setting = (id: number, name: string, importance = 5, aliases: string[] = [], type = 'character'): MentionItem => ({ id, type, name, aliases, importance })

describe('mention ranking', () => {
  const items = [setting(1, '云州十三宗', 4, ['十三宗'], 'faction'), setting(2, '顾青', 10, ['小子']), setting(3, '青云山', 6, [], 'place'), setting(4, '剑中前辈', 8, ['前辈', '剑灵'])]
  it.each([
    ['', [2, 4, 3, 1]],
    ['青', [3, 2]],
    ['  青云 ', [3]],
    ['前辈', [4]],
    ['灵', [4]],
    ['十三', [1]],
    ['海', []],
  ])('query %j ranks %j', (query, ids) => {
    expect(rankMentions(items, query).map((i) => i.id)).toEqual(ids)
  })

  it('remembers the alias a setting was found by; name matches carry none; case does not matter', () => {
    expect(rankMentions(items, '灵')[0]!.hit).toBe('剑灵')
    expect(rankMentions(items, '顾')[0]!.hit).toBeNull()
    expect(rankMentions([setting(9, 'Mira', 5, ['Old Lamp'])], 'LAMP')[0]).toMatchObject({ id: 9, hit: 'Old Lamp' })
  })

  it('with twenty settings and no query, the first twelve are the most important', () => {
    const many = Array.from({ length: 20 }, (_, i) => setting(i + 1, `人物${String(i).padStart(2, '0')}`, (i % 10) + 1))
    const shown = rankMentions(many, '').slice(0, MAX_MENTION_ITEMS)
    expect(shown).toHaveLength(12)
    expect(shown.map((s) => s.importance)).toEqual([10, 10, 9, 9, 8, 8, 7, 7, 6, 6, 5, 5])
    expect(shown[0]!.name < shown[1]!.name).toBe(true)
  })
})

describe('the mention source', () => {
  function sourceWith(bookId: { current: number | null }, reply: (bookId: number) => Promise<{ items: MentionItem[] }>) {
    let now = 1_000
    const list = vi.fn(reply)
    const source = createMentionSource({ bookId: () => bookId.current, listSettings: list, now: () => now })
    return { source, list, advance: (ms: number) => (now += ms) }
  }

  it('fetches a book once per 30 seconds', async () => {
    const { source, list, advance } = sourceWith({ current: 3 }, async () => ({ items: [setting(1, '顾青')] }))
    await source('')
    advance(29_999)
    await source('顾')
    expect(list).toHaveBeenCalledTimes(1)
    advance(1)
    await source('顾')
    expect(list).toHaveBeenCalledTimes(2)
  })

  it('shares one fetch between concurrent queries', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const { source, list } = sourceWith({ current: 3 }, async () => {
      await gate
      return { items: [setting(1, '顾青'), setting(2, '青云山')] }
    })
    const a = source('顾')
    const b = source('青')
    release()
    expect((await a).map((i) => i.id)).toEqual([1])
    expect((await b).map((i) => i.id)).toEqual([2, 1])
    expect(list).toHaveBeenCalledTimes(1)
  })

  it('after a failure answers nothing, warns, and tries again on the next query', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    let fail = true
    const { source, list } = sourceWith({ current: 3 }, async () => {
      if (fail) throw new Error('HTTP 500')
      return { items: [setting(1, '顾青')] }
    })
    expect(await source('顾')).toEqual([])
    expect(warn).toHaveBeenCalledWith('[MarkdownEditor] mention cache fetch failed', expect.any(Error))
    fail = false
    expect((await source('顾')).map((i) => i.id)).toEqual([1])
    expect(list).toHaveBeenCalledTimes(2)
  })

  it('keeps an answer only for the book it was fetched for, and asks nothing without a book', async () => {
    const book = { current: 3 as number | null }
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const { source, list } = sourceWith(book, async (id) => {
      if (id === 3) await gate
      return { items: [setting(id, `书${id}的人`)] }
    })
    const slow = source('')
    book.current = 1
    expect((await source('')).map((i) => i.id)).toEqual([1])
    release()
    expect((await slow).map((i) => i.id)).toEqual([3])
    // The late answer for book 3 did not replace book 1's list.
    expect((await source('')).map((i) => i.id)).toEqual([1])
    expect(list.mock.calls.map((c) => c[0])).toEqual([3, 1])
    book.current = null
    expect(await source('')).toEqual([])
    expect(list).toHaveBeenCalledTimes(2)
  })
})

describe('the mention dropdown', () => {
  const rows = (d: MentionDropdown) => [...d.box.querySelectorAll('.mention-item')]
  const key = (key: string) => new KeyboardEvent('keydown', { key })

  it('draws rows with badges, names and alias hits as text; arrows wrap; Enter picks the selected row', () => {
    const pick = vi.fn()
    const d = new MentionDropdown()
    const items = [
      { ...setting(1, '<b>顾青</b>'), hit: null },
      { ...setting(2, '剑中前辈', 8, ['剑灵']), hit: '剑灵' },
      { ...setting(3, '迷雾', 5, [], 'weather'), hit: null },
    ]
    d.update({ items, query: '', rect: null, pick })
    expect(document.body.lastElementChild).toBe(d.box)
    expect(rows(d).map((r) => r.textContent)).toEqual(['人<b>顾青</b>', '人剑中前辈(剑灵)', '?迷雾'])
    expect(d.box.querySelector('b')).toBeNull()
    expect(d.box.querySelector('.mention-type-badge.mention-type-character')).not.toBeNull()
    expect(rows(d)[0]!.classList.contains('is-selected')).toBe(true)
    expect(d.keyDown(key('ArrowUp'))).toBe(true)
    expect(rows(d)[2]!.classList.contains('is-selected')).toBe(true)
    d.keyDown(key('ArrowDown'))
    d.keyDown(key('ArrowDown'))
    expect(d.keyDown(key('Enter'))).toBe(true)
    expect(pick).toHaveBeenCalledWith(items[1])
    expect(d.keyDown(key('a'))).toBe(false)
    // A new answer draws anew with the first row selected.
    d.update({ items, query: '剑', rect: null, pick })
    expect(rows(d)[0]!.classList.contains('is-selected')).toBe(true)
    d.destroy()
    expect(document.querySelector('.mention-dropdown')).toBeNull()
  })

  it('with no items shows the empty line; Enter is consumed and picks nothing', () => {
    const pick = vi.fn()
    const d = new MentionDropdown()
    d.update({ items: [], query: '<海>', rect: null, pick })
    expect(d.box.querySelector('.mention-empty')!.textContent).toBe(emptyMentionText('<海>'))
    expect(emptyMentionText('')).toBe('没找到「」相关的人物 / 设定')
    expect(d.keyDown(key('Enter'))).toBe(true)
    expect(pick).not.toHaveBeenCalled()
  })
})
