import { describe, expect, it } from 'vitest'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'
import { ALL_MARKDOWN, FIRST_SAVE, FROM_HTML, WRITTEN } from './fixtures'

const roundTrip = (md: string) => htmlToMarkdown(markdownToHtml(md))

function parse(html: string): HTMLElement {
  const div = document.createElement('div')
  div.innerHTML = html
  return div
}

describe('round trip of written Markdown', () => {
  it.each(WRITTEN)('%s', (_name, md) => {
    expect(roundTrip(md)).toBe(md)
  })
})

describe('Markdown from elsewhere', () => {
  it.each(FIRST_SAVE)('%s: the first save writes the house form', (_name, md, saved) => {
    expect(roundTrip(md)).toBe(saved)
  })
})

describe('load and save', () => {
  it.each(ALL_MARKDOWN)('twice equals once: %s', (_name, md) => {
    const once = roundTrip(md)
    expect(roundTrip(once)).toBe(once)
  })

  // Every character the reader sees (not white space) comes back after saving and loading.
  const visible = (root: HTMLElement) => (root.textContent ?? '').replace(/\s+/g, '')
  it.each(FROM_HTML)('no visible character is lost: %s', (_name, html) => {
    expect(visible(parse(markdownToHtml(htmlToMarkdown(html))))).toBe(visible(parse(html)))
  })
})

describe('htmlToMarkdown of editor HTML', () => {
  it.each(FROM_HTML)('%s', (_name, html, md) => {
    expect(htmlToMarkdown(html)).toBe(md)
  })

  it('indent before line-start marks is removed and the mark escaped', () => {
    for (const lead of ['\u3000\u3000', '\u00a0\u00a0', '\u3000']) {
      for (const text of ['1. 第一', '# 标题', '- 条目', '> 引用', '* * *', '+ 条目', '2) 第二']) {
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
