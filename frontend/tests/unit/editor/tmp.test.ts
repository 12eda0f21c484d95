import { it } from 'vitest'
import { Editor } from '@tiptap/core'
import { createEditorExtensions } from '@/components/editor/extensions'
import { docToMarkdown } from '@/components/editor/docMarkdown'
import { markdownToHtml, htmlToMarkdown } from '@/markdown'
it('x', () => {
  const md = '# 标题\n\n正文**加粗。**文字<setting-ref data-id="3" data-type="place" data-name="山">山</setting-ref>\n\n![a](https://e/a.png)\n\n![b](https://e/b.png)\n\n| 甲 | 乙 |\n| --- | --- |\n| 1 | 2 |\n\n```js\na\n```\n\n-   一\n\n-   二'
  const editor = new Editor({ extensions: createEditorExtensions(), content: markdownToHtml(md) })
  console.log(editor.getHTML())
  console.log(JSON.stringify(docToMarkdown(editor.state.doc)))
  console.log(JSON.stringify(htmlToMarkdown(editor.getHTML())))
  console.log(docToMarkdown(editor.state.doc) === md)
})
