import { describe, expect, it } from 'vitest'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'

const roundTrip = (md: string) => htmlToMarkdown(markdownToHtml(md))

function parse(html: string): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

/** Markdown in the written form: it must read back and be written again byte for byte. */
const CANONICAL: Array<[string, string]> = [
  ['headings 1-3', '# 第一章\n\n## 第一节\n\n### 小节'],
  ['paragraphs', '第一段。\n\n第二段。'],
  ['bold, italic, strike', '他**很快**就*明白*了，~不是~这样'],
  ['bold and italic nested', '**粗*斜*粗**'],
  ['inline code with backticks inside', '代码 ``a`b`` 与 `` `c ``'],
  ['bullet list, loose', '-   一\n\n-   二'],
  ['bullet list with continuation', '-   一\n\n    续\n\n-   二'],
  ['nested bullet list', '-   一\n\n    -   甲\n\n-   二'],
  ['ordered list with start', '3.  三\n\n4.  四'],
  ['block quote over two paragraphs', '> 引用一\n> \n> 引用二'],
  ['fenced code with language', '```js\nconst a = 1\n\nconst b = 2\n```'],
  ['code with a fence inside', '````\n```\ninner\n```\n````'],
  ['code ending in a blank line', '```\na\n\n```'],
  ['horizontal rule', '前\n\n* * *\n\n后'],
  ['hard line break', '第一行  \n第二行'],
  ['link with title', '[链接](https://example.com/a "标题")'],
  ['link with parentheses', '[x](https://e.com/a\\(1\\)%20b)'],
  ['plain addresses stay text', 'https\\://e.com www\\.e.com a\\@b.com'],
  ['nested list in a loose list', '-   一\n\n    -   甲\n\n    -   乙\n\n-   二'],
  ['image', '![封面](https://example.com/c.png)'],
  ['two images', '![a](https://e.com/a.png)\n\n![b](https://e.com/b.png)'],
  ['pipe table', '| 姓名 | 年龄 |\n| --- | --- |\n| 林风 | 18 |'],
  ['aligned table', '| 左 | 右 | 中 |\n| :-- | --: | :-: |\n| 1 | 2 | 3 |'],
  ['escaped marks', 'a\\*b\\_c\\[d\\] \\`e\\` 1\\\\2'],
  [
    'setting reference with book',
    '林风看向<setting-ref data-id="12" data-type="place" data-name="青云山" data-book-id="3">青云山</setting-ref>。',
  ],
  ['setting reference without book', '<setting-ref data-id="5" data-type="character" data-name="林风">林风</setting-ref>说'],
  // The faults of the earlier converter pair, each pinned here.
  ['CJK: bold ending in a full stop', '**加粗。**文字'],
  ['CJK: bold around quotes', '他说**“你好”**然后'],
  ['CJK: italic ending in a comma', '*斜体，*后文'],
  ['CJK: strike ending in a full stop', '~删除。~后文'],
  ['typed markup stays text', '\\<b>x\\</b> \\<setting-ref data-id="1"> \\&amp;'],
  ['typed tilde stays text', '一\\~二\\~三'],
  ['line-start marks stay text', '1\\. 第一\n\n\\# 井号\n\n\\- 横线\n\n\\> 大于\n\n\\* \\* \\*\n\n2024\\.\n\n\\+\n\n1\\) 括号'],
  ['pipe and break inside a table cell', '| a\\|b | c |\n| --- | --- |\n| 一<br>二 | `x\\|y` |'],
  ['task list', '-   [ ] 未完成\n\n-   [x] 已完成'],
  ['task item with a nested list and an empty task item', '-   [ ] 甲\n\n    -   子\n\n-   [x]\n\n-   [ ] 乙'],
  ['bullet items before and after task items', '-   一\n\n-   [x] 甲\n\n-   二'],
  ['two bullet lists that meet', '-   一\n\n*   二'],
  ['three bullet lists that meet', '-   一\n\n*   二\n\n-   三'],
  ['two task lists that meet', '-   [ ] 甲\n\n*   [x] 乙'],
  ['two ordered lists that meet', '1.  一\n\n2.  二\n\n1)  三'],
  ['two nested lists that meet in one item', '-   一\n\n    -   甲\n\n    *   乙'],
]

describe('round trip of written Markdown', () => {
  it.each(CANONICAL)('%s', (_name, md) => {
    expect(roundTrip(md)).toBe(md)
  })
})

describe('htmlToMarkdown of editor HTML', () => {
  it.each<[string, string, string]>([
    ['full-width indent is removed', '<p>\u3000\u3000他来了。</p>', '他来了。'],
    ['empty paragraphs collapse to one blank line', '<p>一</p><p></p><p></p><p></p><p>二</p>', '一\n\n二'],
    ['runs of white space count as one', '<p>a \n\t b</p>', 'a b'],
    ['empty emphasis writes nothing', '<p>a<strong> </strong>b<em></em></p>', 'a b'],
    ['image without address writes nothing', '<p>x</p><img alt="a"><p>y</p>', 'x\n\ny'],
    ['editor table with column widths', '<table><colgroup><col style="width:80px"><col></colgroup><tbody><tr><th><p>甲</p></th><th><p>乙</p></th></tr><tr><td><p>1</p></td><td><p>2</p></td></tr></tbody></table>', '| 甲 | 乙 |\n| --- | --- |\n| 1 | 2 |'],
    ['table without header row stays HTML', '<table><tbody><tr><td>a</td></tr></tbody></table>', '<table><tbody><tr><td>a</td></tr></tbody></table>'],
    ['task item', '<ul><li><input type="checkbox" checked>完成</li></ul>', '-   [x] 完成'],
    ['setting ref without type and book', '<p><setting-ref data-id="7" data-name="剑">剑</setting-ref></p>', '<setting-ref data-id="7" data-type="character" data-name="剑">剑</setting-ref>'],
    ['address with a space gets angle brackets', '<p><a href="https://e.com/a b">x</a></p>', '[x](<https://e.com/a b>)'],
    ['bold that would not read back as ** keeps its tag', '<p><strong>“Hi.”</strong>there</p>', '<strong>“Hi.”</strong>there'],
  ])('%s', (_name, html, md) => {
    expect(htmlToMarkdown(html)).toBe(md)
  })

  it('indent before line-start marks is removed and the mark escaped', () => {
    for (const lead of ['\u3000\u3000', '\u00a0\u00a0', '\u3000']) {
      for (const text of ['1. 第一', '# 标题', '- 条目', '> 引用', '* * *']) {
        const md = htmlToMarkdown(`<p>${lead}${text}</p>`)
        const back = parse(markdownToHtml(md))
        expect(back.children).toHaveLength(1)
        expect(back.firstElementChild!.tagName).toBe('P')
        expect(back.textContent!.trim()).toBe(text)
      }
    }
  })

  it('typed text that looks like markup reads back exactly as typed', () => {
    const typed = ['<b>x</b>', '<setting-ref data-id="1" data-type="place">伪</setting-ref>', '&amp; &lt; &#33;', '<!-- c -->', '<https://e.com>', 'https://e.com/x', 'www.e.com', 'mail a@b.com', 'a ~b~ c']
    for (const text of typed) {
      const p = document.createElement('p')
      p.textContent = text
      const back = parse(markdownToHtml(htmlToMarkdown(p.outerHTML)))
      expect(back.querySelectorAll('*:not(p)')).toHaveLength(0)
      expect(back.textContent!.trim()).toBe(text)
    }
  })

  it('a table cell with a pipe, a break and two paragraphs stays one row', () => {
    const html =
      '<table><tbody><tr><th><p>名|称</p></th><th><p>说明</p></th></tr>' +
      '<tr><td><p>a<br>b</p><p>c</p></td><td><p>x | y</p></td></tr></tbody></table>'
    const md = htmlToMarkdown(html)
    expect(md.split('\n')).toHaveLength(3)
    const table = parse(markdownToHtml(md)).querySelector('table')!
    const cells = Array.from(table.querySelectorAll('th, td')).map((c) => c.innerHTML)
    expect(cells).toEqual(['名|称', '说明', 'a<br>b<br>c', 'x | y'])
  })
})

describe('setting references', () => {
  function refOf(md: string): Element {
    const el = parse(markdownToHtml(md)).querySelector('setting-ref')
    expect(el).not.toBeNull()
    return el!
  }

  it('a name with quotes and angle brackets is escaped and reads back', () => {
    const html = '<p><setting-ref data-id="9" data-type="item" data-name="“剑”&quot;<b>">“剑”"&lt;b&gt;</setting-ref></p>'
    const md = htmlToMarkdown(html)
    expect(md).toBe(
      '<setting-ref data-id="9" data-type="item" data-name="“剑”&quot;&lt;b&gt;">“剑”&quot;&lt;b&gt;</setting-ref>',
    )
    const el = refOf(md)
    expect(el.getAttribute('data-name')).toBe('“剑”"<b>')
    expect(el.textContent).toBe('“剑”"<b>')
    expect(htmlToMarkdown(markdownToHtml(md))).toBe(md)
  })

  it('no attribute value can add an attribute or an element', () => {
    const evil = '1" onclick="alert(1)" x="><img src=x onerror=alert(2)>'
    const ref = document.createElement('setting-ref')
    for (const attr of ['data-id', 'data-type', 'data-name', 'data-book-id']) ref.setAttribute(attr, evil)
    ref.textContent = '名'
    const p = document.createElement('p')
    p.appendChild(ref)
    const md = htmlToMarkdown(p.outerHTML)
    const root = parse(markdownToHtml(md))
    expect(root.querySelectorAll('img')).toHaveLength(0)
    const el = root.querySelector('setting-ref')!
    expect(el.getAttributeNames()).toEqual(['data-id', 'data-type', 'data-name', 'data-book-id'])
    for (const attr of el.getAttributeNames()) expect(el.getAttribute(attr)).toBe(evil)
  })

  it('Markdown marks in a name keep their backslash in the text only', () => {
    const md = htmlToMarkdown('<p><setting-ref data-id="2" data-type="system" data-name="*A*_B">*A*_B</setting-ref></p>')
    expect(md).toBe('<setting-ref data-id="2" data-type="system" data-name="*A*_B">\\*A\\*\\_B</setting-ref>')
    expect(refOf(md).textContent).toBe('*A*_B')
  })
})

describe('empty input', () => {
  it('gives empty output', () => {
    expect(markdownToHtml('')).toBe('')
    expect(markdownToHtml(undefined)).toBe('')
    expect(htmlToMarkdown('')).toBe('')
    expect(htmlToMarkdown(null)).toBe('')
  })
})

describe('markdownToHtml', () => {
  it('keeps single line breaks soft and passes raw HTML through', () => {
    expect(markdownToHtml('一\n二')).toBe('<p>一\n二</p>\n')
    expect(markdownToHtml('<setting-ref data-id="1" data-type="place" data-name="山">山</setting-ref>')).toContain(
      '<setting-ref data-id="1" data-type="place" data-name="山">山</setting-ref>',
    )
  })

  it('reads emphasis as CommonMark does where no CJK text is involved', () => {
    expect(markdownToHtml('**foo.**bar')).toBe('<p>**foo.**bar</p>\n')
    expect(markdownToHtml('a * b * c')).toBe('<p>a * b * c</p>\n')
    expect(markdownToHtml('x **y** z')).toBe('<p>x <strong>y</strong> z</p>\n')
  })
})
