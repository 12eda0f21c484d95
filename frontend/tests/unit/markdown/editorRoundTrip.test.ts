import { describe, expect, it } from 'vitest'
import { createDocument, getSchema } from '@tiptap/core'
import { createEditorExtensions } from '@/components/editor/extensions'
import { docToMarkdown } from '@/components/editor/docMarkdown'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'

const schema = getSchema(createEditorExtensions())
const docOf = (html: string) => createDocument(html, schema)
const blockTypes = (html: string) => docOf(html).content.content.map((b) => b.type.name)

/** What the editor holds after opening the Markdown, and what it saves again. */
describe('lists through the editor schema', () => {
  it.each<[string, string, string[]]>([
    ['task list', '-   [ ] 未完成\n\n-   [x] 已完成', ['taskList']],
    ['task item with a nested list', '-   [x] 甲\n\n    -   子\n\n-   [ ] 乙', ['taskList']],
    ['empty task item', '-   [ ] 甲\n\n-   [x]', ['taskList']],
    ['bullet items around task items', '-   一\n\n-   [x] 甲\n\n-   二', ['bulletList', 'taskList', 'bulletList']],
    ['two bullet lists that meet', '-   一\n\n*   二\n\n-   三', ['bulletList', 'bulletList', 'bulletList']],
    ['two task lists that meet', '-   [ ] 甲\n\n*   [x] 乙', ['taskList', 'taskList']],
    ['two ordered lists that meet', '1.  一\n\n1)  二', ['orderedList', 'orderedList']],
    ['lists that meet after a paragraph', '前文\n\n-   一\n\n*   二', ['paragraph', 'bulletList', 'bulletList']],
  ])('%s', (_name, md, types) => {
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
