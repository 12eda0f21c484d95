import { describe, expect, it } from 'vitest'
import { createDocument, getSchema } from '@tiptap/core'
import { createEditorExtensions } from '@/components/editor/extensions'
import { docToMarkdown } from '@/components/editor/docMarkdown'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'
import { ALL_MARKDOWN, EDITOR_LISTS, FIRST_SAVE, WRITTEN } from './fixtures'

const schema = getSchema(createEditorExtensions())
const docOf = (html: string) => createDocument(html, schema)
const blockTypes = (html: string) => docOf(html).content.content.map((b) => b.type.name)

/** What the editor holds after opening the Markdown, and what it saves again. */
describe('lists through the editor schema', () => {
  it.each(EDITOR_LISTS)('%s', (_name, md, types) => {
    const html = markdownToHtml(md)
    expect(blockTypes(html)).toEqual(types)
    expect(docToMarkdown(docOf(html))).toBe(md)
  })

  it('keeps the ticks of the task items', () => {
    const list = docOf(markdownToHtml('-   [ ] 甲\n\n-   [x] 乙')).firstChild!
    expect(list.content.content.map((item) => [item.type.name, item.attrs.checked, item.textContent])).toEqual([
      ['taskItem', false, '甲'],
      ['taskItem', true, '乙'],
    ])
  })

  it('two lists with an empty paragraph between them save as two lists', () => {
    const html = '<ul><li><p>一</p></li></ul><p></p><ul><li><p>二</p></li></ul><p></p><p> </p><ul><li><p>三</p></li></ul>'
    const md = docToMarkdown(docOf(html))
    expect(md).toBe('-   一\n\n*   二\n\n-   三')
    expect(htmlToMarkdown(html)).toBe(md)
    expect(blockTypes(markdownToHtml(md))).toEqual(['bulletList', 'bulletList', 'bulletList'])
  })

  it('an ordered item with a box keeps the box as text', () => {
    const md = docToMarkdown(docOf(markdownToHtml('1.  [x] 甲')))
    expect(md).toBe('1.  \\[x\\] 甲')
    expect(docToMarkdown(docOf(markdownToHtml(md)))).toBe(md)
  })
})

const editorSave = (md: string) => docToMarkdown(docOf(markdownToHtml(md)))

describe('the editor saves what it opened', () => {
  it.each(WRITTEN)('%s', (_name, md) => {
    expect(editorSave(md)).toBe(md)
  })

  it.each(FIRST_SAVE)('%s: the first save writes the house form', (_name, md, saved) => {
    expect(editorSave(md)).toBe(saved)
  })

  it.each(ALL_MARKDOWN)('load and save twice equals once: %s', (_name, md) => {
    const once = editorSave(md)
    expect(editorSave(once)).toBe(once)
  })
})
