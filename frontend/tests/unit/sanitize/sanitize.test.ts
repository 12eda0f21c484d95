import { describe, expect, it } from 'vitest'
import { sanitizeHtml } from '@/sanitize'

/** Parses sanitised HTML so the checks look at elements and attributes, not at text. */
function parse(html: string): HTMLElement {
  const root = document.createElement('div')
  root.innerHTML = sanitizeHtml(html)
  return root
}

const ACTIVE = 'script, style, iframe, frame, object, embed, form, input, button, textarea, select, svg, math, base, meta, link'

describe('sanitizeHtml', () => {
  it.each([
    ['script element', '<p>a</p><script>alert(1)</script>'],
    ['click handler', '<p onclick="alert(1)">a</p>'],
    ['image error handler', '<img src="x" onerror="alert(1)">'],
    ['script URL in a link', '<a href="javascript:alert(1)">x</a>'],
    ['entity-encoded script URL', '<a href="jav&#x09;ascript:alert(1)">x</a>'],
    ['svg with script', '<svg><script>alert(1)</script><a xlink:href="javascript:alert(1)">s</a></svg>'],
    ['iframe with srcdoc', '<iframe srcdoc="<script>alert(1)</script>"></iframe>'],
    ['form with inputs', '<form action="https://evil.example"><input name="p"><button>go</button></form>'],
    ['style element and attributes', '<style>*{display:none}</style><p style="position:fixed" id="x" name="y" class="full-fill">a</p>'],
    ['object with data URL', '<object data="data:text/html,<script>alert(1)</script>"></object>'],
    ['mutation-XSS through math/style', '<math><mtext><table><mglyph><style><img src=x onerror=alert(1)></style></mglyph></table></mtext></math>'],
    ['base and meta refresh', '<base href="https://evil.example/"><meta http-equiv="refresh" content="0;url=https://evil.example">'],
    ['data attributes', '<p data-action="x" data-id="1">a</p>'],
  ])('removes active content: %s', (_name, html) => {
    const root = parse(html)
    expect(root.querySelector(ACTIVE)).toBeNull()
    for (const el of root.querySelectorAll('*')) {
      for (const attr of el.getAttributeNames()) {
        expect(attr).not.toMatch(/^on|^style$|^id$|^name$|^data-|^srcdoc$|^xlink:href$/)
      }
      expect(el.getAttribute('href')).toBeNull()
      expect(el.getAttribute('src') ?? '').not.toMatch(/^\s*javascript:/i)
    }
  })

  it('keeps headings, paragraphs, lists, tables, emphasis and link text', () => {
    const html =
      '<h1>标题</h1><h2>二</h2><h3>三</h3><h4>四</h4><p>段落<strong>粗</strong><em>斜</em></p>' +
      '<ul><li>甲</li></ul><ol><li>乙</li></ol><table><thead><tr><th>列</th></tr></thead><tbody><tr><td colspan="2">格</td></tr></tbody></table>' +
      '<p><a href="https://quillora.example/help">帮助中心</a></p>'
    const root = parse(html)
    expect([...root.querySelectorAll('h1,h2,h3,h4,p,ul,ol,li,table,th,td,strong,em,a')].map((e) => e.tagName.toLowerCase())).toEqual([
      'h1', 'h2', 'h3', 'h4', 'p', 'strong', 'em', 'ul', 'li', 'ol', 'li', 'table', 'th', 'td', 'p', 'a',
    ])
    expect(root.querySelector('td')!.getAttribute('colspan')).toBe('2')
    expect(root.textContent).toContain('帮助中心')
  })

  it('makes links inert to the mouse and the keyboard, telling where they pointed', () => {
    const link = parse('<a href="https://quillora.example/help" target="_blank" tabindex="3">帮助</a>').querySelector('a')!
    expect(link.hasAttribute('href')).toBe(false)
    expect(link.hasAttribute('target')).toBe(false)
    expect(link.getAttribute('tabindex')).toBe('-1')
    expect(link.getAttribute('aria-disabled')).toBe('true')
    expect(link.getAttribute('title')).toBe('https://quillora.example/help')
    const evil = parse('<a href="javascript:alert(1)">x</a>').querySelector('a')!
    expect(evil.hasAttribute('title')).toBe(false)
  })

  it('answers an empty text for nothing', () => {
    expect([sanitizeHtml(''), sanitizeHtml(null), sanitizeHtml(undefined)]).toEqual(['', '', ''])
  })
})
