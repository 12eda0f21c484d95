import { describe, expect, it } from 'vitest'
import { notebookBody } from '@/api/customNotebooks'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'
import { CHEAT_SHEET_MARKDOWN } from '@/notebooks/cheatSheet'
import { hubWhen, noteImageFileName, noteTextFileName, noteWhen } from '@/notebooks/format'
import { hubTabOf } from '@/notebooks/hub'
import { noteLongImage, noteTextExport } from '@/notebooks/noteExport'

const NOW = Date.parse('2031-05-10T12:00:00Z')
const ago = (ms: number) => new Date(NOW - ms).toISOString()
const MIN = 60_000
const HOUR = 60 * MIN
const DAY = 24 * HOUR

describe('relative times', () => {
  it.each([
    [30 * MIN, '0 小时前', '30 分钟前'],
    [20 * 1000, '0 小时前', '刚刚'],
    [5 * HOUR + 59 * MIN, '5 小时前', '5 小时前'],
    [3 * DAY, '3 天前', '3 天前'],
    [29 * DAY + 23 * HOUR, '29 天前', '29 天前'],
  ])('%i ms ago: hub %s, note list %s', (ms, hub, note) => {
    expect(hubWhen(ago(ms), NOW)).toBe(hub)
    expect(noteWhen(ago(ms), NOW)).toBe(note)
  })

  it('from 30 days on both show the local date; nothing for an unreadable time', () => {
    const old = new Date(2031, 3, 9, 12).toISOString()
    expect(hubWhen(old, NOW)).toBe('2031/4/9')
    expect(noteWhen(old, NOW)).toBe(hubWhen(old, NOW))
    expect(hubWhen('', NOW)).toBe('')
    expect(noteWhen('not a time', NOW)).toBe('')
  })
})

describe('saved files', () => {
  it.each([
    ['', '未命名笔记.txt', '笔记-长图.png'],
    ['   ', '未命名笔记.txt', '笔记-长图.png'],
    ['上/下:篇', '上_下_篇.txt', '上_下_篇-长图.png'],
    ['a*b?"c"<d>|e\\f', 'a_b__c__d__e_f.txt', 'a_b__c__d__e_f-长图.png'],
  ])('title %j saves as %s and %s', (title, text, image) => {
    expect(noteTextFileName(title)).toBe(text)
    expect(noteImageFileName(title)).toBe(image)
  })

  it('exports the text without its marks; the long image carries title, author and notebook', () => {
    expect(noteTextExport('', '# 标题\n\n**粗**和[链](https://x.example)').text).toBe('标题\n\n粗和链')
    expect(noteLongImage(' ', '*雾*', '沈砚', '素材本').options).toEqual({
      mode: 'long',
      title: '一篇笔记',
      fullText: '雾',
      author: '沈砚',
      meta: '# 素材本',
    })
    expect(noteLongImage('t', '', 'a', null).options.meta).toBe('')
  })
})

describe('cheat sheet', () => {
  it('reads back through the converters unchanged, with its twelve blocks in order', () => {
    expect(htmlToMarkdown(markdownToHtml(CHEAT_SHEET_MARKDOWN))).toBe(CHEAT_SHEET_MARKDOWN)
    const doc = new DOMParser().parseFromString(markdownToHtml(CHEAT_SHEET_MARKDOWN), 'text/html')
    expect([...doc.querySelectorAll('h1, h2')].map((h) => `${h.tagName} ${h.textContent}`)).toEqual([
      'H1 Markdown 速查表',
      'H2 一、标题',
      'H2 二、强调',
      'H2 三、列表',
      'H2 四、引用',
      'H2 五、链接和代码',
      'H2 六、给 AI 写 prompt 时怎么用',
    ])
    expect(doc.querySelectorAll('pre code')).toHaveLength(4)
    expect(doc.querySelector('pre code.language-js')?.textContent).toContain('function greet(name)')
    expect(CHEAT_SHEET_MARKDOWN).toMatch(/\[Quillora官网\]\(https?:\/\/[^)]+\)/)
    expect(CHEAT_SHEET_MARKDOWN.endsWith('把这篇笔记当成你的练习场。改一改、删一删，自己试出来的最记得住。')).toBe(true)
  })
})

describe('hub', () => {
  it.each([
    ['custom', 'custom'],
    [['custom', 'books'], 'custom'],
    ['books', 'books'],
    [undefined, 'books'],
    ['CUSTOM', 'books'],
  ])('query tab %j opens %s', (query, tab) => {
    expect(hubTabOf(query)).toBe(tab)
  })

  it('the dialog body trims the name and leaves out an empty description and no colour', () => {
    expect(notebookBody({ name: ' 灵感簿 ', description: '  ', color: undefined })).toEqual({ name: '灵感簿' })
    expect(notebookBody({ name: '读书', description: ' 摘抄 ', color: '#4CAF50' })).toEqual({ name: '读书', description: '摘抄', color: '#4CAF50' })
  })
})
