import { afterEach, describe, expect, it } from 'vitest'
import { Editor } from '@tiptap/core'
import { TextSelection } from '@tiptap/pm/state'
import { undo } from '@tiptap/pm/history'
import { createEditorExtensions } from '@/components/editor/extensions'
import { docToMarkdown } from '@/components/editor/docMarkdown'
import { appendParagraphsTransaction, historyBreak, streamPieceTransaction } from '@/components/editor/textInserts'
import { markdownToHtml } from '@/markdown'

const editors: Editor[] = []
afterEach(() => editors.splice(0).forEach((e) => e.destroy()))

function editorOf(markdown: string): Editor {
  const ed = new Editor({ element: document.createElement('div'), extensions: createEditorExtensions(), content: markdownToHtml(markdown) })
  editors.push(ed)
  return ed
}
const md = (ed: Editor) => docToMarkdown(ed.state.doc)
const select = (ed: Editor, from: number, to = from) => ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, from, to)))
const piece = (ed: Editor, text: string) => {
  ed.view.dispatch(streamPieceTransaction(ed.state, text))
  ed.view.dispatch(historyBreak(ed.state))
}

describe('text appended at the chapter’s end', () => {
  it.each([
    ['x', 'abc', 'x\n\nabc'],
    ['第一段。\n\n第二段。', '她推开门。', '第一段。\n\n第二段。\n\n她推开门。'],
  ])('sets the text off as a paragraph: %j + %j', (content, text, expected) => {
    const ed = editorOf(content)
    ed.view.dispatch(appendParagraphsTransaction(ed.state, text)!)
    expect(md(ed)).toBe(expected)
  })

  it('makes each line of the text a paragraph, read as plain text', () => {
    const ed = editorOf('x')
    ed.view.dispatch(appendParagraphsTransaction(ed.state, '两行 **不粗**\r\n第二行')!)
    expect(md(ed)).toBe('x\n\n两行 \\*\\*不粗\\*\\*\n\n第二行')
  })

  it('fills a trailing empty paragraph instead of adding another blank, and keeps the cursor', () => {
    const ed = editorOf('x')
    ed.commands.setContent('<p>x</p><p></p>')
    select(ed, 1)
    ed.view.dispatch(appendParagraphsTransaction(ed.state, 'abc')!)
    expect(md(ed)).toBe('x\n\nabc')
    expect(ed.state.selection.from).toBe(1)
    expect(appendParagraphsTransaction(ed.state, '')).toBeNull()
  })
})

describe('streamed pieces', () => {
  it('go in at the head of the selection without deleting it, and the cursor follows them', () => {
    const ed = editorOf('甲乙丙丁')
    select(ed, 2, 4) // "乙丙"
    piece(ed, '一')
    expect(ed.state.doc.textContent).toBe('甲乙丙一丁')
    expect(ed.state.selection.empty).toBe(true)
    piece(ed, '二')
    expect(ed.state.doc.textContent).toBe('甲乙丙一二丁')
  })

  it('keep a line break split between two pieces as a new paragraph', () => {
    const ed = editorOf('开头')
    select(ed, 3)
    piece(ed, '第一句\n')
    piece(ed, '第二句')
    expect(md(ed)).toBe('开头第一句\n\n第二句')
  })

  it('are plain text, never markup', () => {
    const ed = editorOf('开头')
    select(ed, 3)
    piece(ed, '**星** <b>x</b> & y')
    expect(ed.state.doc.textContent).toBe('开头**星** <b>x</b> & y')
  })

  it.each([
    ['a caret at the query’s end', '开头@沈', 5, ['AI'], '开头AI@沈棠'],
    ['a caret inside the query', '开头@沈棠', 5, ['AI'], '开头AI@沈棠棠'],
    ['two pieces in a row', '开头@沈', 5, ['A', 'I'], '开头AI@沈棠'],
    ['a piece with a line break', '开头@沈', 5, ['AI\n续'], '开头AI\n\n续@沈棠'],
  ])('go before an open @-query and leave %s where it was', (_n, content, caret, pieces, expected) => {
    const ed = editorOf(content)
    select(ed, caret)
    for (const p of pieces) piece(ed, p)
    ed.view.dispatch(ed.state.tr.insertText('棠'))
    expect(md(ed)).toBe(expected)
  })

  it('are undo steps of their own, apart from the author’s typing right after', () => {
    const ed = editorOf('开头')
    select(ed, 3)
    piece(ed, 'AI')
    ed.view.dispatch(ed.state.tr.insertText('我'))
    undo(ed.state, ed.view.dispatch)
    expect(ed.state.doc.textContent).toBe('开头AI')
    undo(ed.state, ed.view.dispatch)
    expect(ed.state.doc.textContent).toBe('开头')
  })
})
