import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { docx, startClient, type Client } from './support.js'
import { countChars } from '../src/areas/library.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

function upload(name: string, data: Buffer | string, aiAssist = '0') {
  const form = new FormData()
  form.append('file', new Blob([typeof data === 'string' ? data : new Uint8Array(data)]), name)
  form.append('ai_assist', aiAssist)
  return c.call('POST', '/api/mobile/notebook/import/preview', form)
}

const shape = (preview: { volumes: { name: string; chapters: { name: string }[] }[] }) =>
  preview.volumes.map((v) => [v.name, v.chapters.map((ch) => ch.name)])

describe('manuscript preview', () => {
  it('splits a plain-text manuscript by volume and chapter headings, without indentation', async () => {
    const text = [
      '作者的话：谢谢阅读',
      '',
      '第一卷 风起',
      '第一章 山门',
      '　　清晨，山门前落满了雪。',
      '　　他推开门。',
      '第二章　下山',
      '　　路很长。',
      '第二卷：雨落',
      '第三章 归来',
      '他回来了。',
    ].join('\r\n')
    const r = await upload('剑起.txt', text)
    expect(r.status).toBe(200)
    expect(shape(r.body.data)).toEqual([
      ['第一卷 风起', ['开篇', '第一章 山门', '第二章 下山']],
      ['第二卷：雨落', ['第三章 归来']],
    ])
    const first = r.body.data.volumes[0].chapters[1]
    expect(first.content).toBe('清晨，山门前落满了雪。\n\n他推开门。')
    expect(first.words_count).toBe(16)
    expect(r.body.data.ai_assisted).toBe(false)
    expect(r.body.data.total_words).toBe(
      r.body.data.volumes.flatMap((v: { chapters: { words_count: number }[] }) => v.chapters).reduce((s: number, ch: { words_count: number }) => s + ch.words_count, 0),
    )
  })

  it('reads GB18030 text, Markdown headings and Word heading styles', async () => {
    const gbk = Buffer.from([0xb5, 0xda, 0xd2, 0xbb, 0xd5, 0xc2, 0x0a, 0xc4, 0xe3, 0xba, 0xc3]) // "第一章\n你好"
    expect(shape((await upload('old.txt', gbk)).body.data)).toEqual([['正文', ['第一章']]])

    const md = '# 上部\n\n## 风起之时\n\n他**来了**。\n\n### 小节\n\n继续。\n\n## 雨落之后\n\n```\n# 不是标题\n```\n\n# 下部\n\n## 终章'
    const m = await upload('book.md', md)
    expect(shape(m.body.data)).toEqual([
      ['上部', ['风起之时', '雨落之后']],
      ['下部', ['终章']],
    ])
    expect(m.body.data.volumes[0].chapters[0].content).toBe('他**来了**。\n\n### 小节\n\n继续。')

    const word = docx([
      ['Heading1', '上部 风起'],
      ['Heading2', '风起之时'],
      [null, '雪落在山门前。'],
      [null, '他推开门 &amp; 走了出去。'],
      ['Heading2', '雨落之后'],
      [null, '雨很大。'],
    ])
    const d = await upload('稿子.docx', word)
    expect(d.status).toBe(200)
    expect(shape(d.body.data)).toEqual([['上部 风起', ['风起之时', '雨落之后']]])
    expect(d.body.data.volumes[0].chapters[0].content).toBe('雪落在山门前。\n\n他推开门 & 走了出去。')
  })

  it('cuts a text without headings into chapters only when AI help is asked for', async () => {
    const long = Array.from({ length: 8 }, (_, i) => `第${i}段` + '字'.repeat(1000)).join('\n')
    const plain = await upload('无标题.txt', long, '0')
    expect(shape(plain.body.data)).toEqual([['正文', ['无标题']]])
    const ai = await upload('无标题.txt', long, '1')
    expect(ai.body.data.ai_assisted).toBe(true)
    expect(shape(ai.body.data)[0]![1]).toEqual(['第1章', '第2章', '第3章'])
  })

  it.each([
    ['an empty file', 'a.txt', Buffer.alloc(0), '文件是空的'],
    ['binary data named .txt', 'a.txt', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 0, 0, 13, 1, 2, 3]), '文件内容无法识别，请确认是文本、Markdown 或 Word 文件'],
    ['a broken .docx', 'a.docx', Buffer.from('PK not really a zip'), 'Word 文件无法读取，请确认是 .docx 格式且未加密'],
    ['another format', 'a.pdf', Buffer.from('%PDF-1.4'), '只支持 .txt、.md 和 .docx 文件'],
    ['only blank lines', 'a.md', '\n\n   \n', '文件里没有可导入的正文'],
  ])('refuses %s with a message and creates nothing', async (_n, name, data, message) => {
    const before = (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items.length
    const r = await upload(name, data)
    expect(r.status).toBe(422)
    expect(r.body.message).toBe(message)
    expect((await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items).toHaveLength(before)
  })

  it('keeps plain text plain: Markdown marks in a .txt are escaped, a .md stays Markdown, counts are of the characters', async () => {
    const lines = ['* * *', '1. 他记得。', '**不是粗体**', '# 不是标题', '- 不是列表', '<b>标签</b>']
    const r = await upload('旧稿.txt', ['第一章 雪', ...lines].join('\n'))
    const ch = r.body.data.volumes[0].chapters[0]
    expect(ch.content.split('\n\n')).toEqual(['\\* \\* \\*', '1\\. 他记得。', '\\*\\*不是粗体\\*\\*', '\\# 不是标题', '\\- 不是列表', '\\<b>标签\\</b>'])
    expect(ch.words_count).toBe(countChars(lines.join('\n\n')))
    const md = await upload('新稿.md', '## 第一章 雪\n\n他**来了**。\n\n1. 一')
    expect(md.body.data.volumes[0].chapters[0].content).toBe('他**来了**。\n\n1. 一')
  })

  it('refuses uploads without a multipart boundary', async () => {
    for (const path of ['/api/mobile/notebook/import/preview', '/api/mobile/notebook/books/1/cover']) {
      const r = await c.call('POST', path, undefined, { headers: { 'Content-Type': 'multipart/form-data' }, raw: 'file=abc' })
      expect(r.status, path).toBe(400)
    }
  })
})

describe('import create', () => {
  it('creates the book with its volumes and chapters and counts them', async () => {
    const r = await c.call('POST', '/api/mobile/notebook/import/create', {
      book: { name: '雾港', type: 3, category_id: 0 },
      volumes: [
        { name: '第一卷', chapters: [{ name: '第一章', content: '雾很大。' }, { name: '', content: '第二段 正文' }] },
        { name: '', chapters: [{ name: '第三章', content: '完' }] },
        { name: '空卷', chapters: [] },
      ],
    })
    expect(r.body.data).toMatchObject({ chapters_count: 3, total_words: 4 + 5 + 1 })
    const s = await c.call('GET', `/api/mobile/notebook/books/${r.body.data.book_id}/structure`)
    expect(s.body.data.volumes.map((v: { name: string; chapters: { name: string }[] }) => [v.name, v.chapters.map((ch) => ch.name)])).toEqual([
      ['未分卷', []],
      ['第一卷', ['第一章', '未命名章节']],
      ['未命名卷', ['第三章']],
    ])
  })

  it('creates nothing for a bad request', async () => {
    const before = (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items.length
    for (const body of [
      { book: { name: '', type: 1 }, volumes: [{ name: 'a', chapters: [{ name: 'b', content: 'c' }] }] },
      { book: { name: '书', type: 1 }, volumes: [{ name: 'a', chapters: [] }] },
      { book: { name: '书', type: 1 }, volumes: [{ name: 'a', chapters: [{ name: 'ok', content: 'c' }, { name: 'bad', content: 5 }] }] },
    ]) {
      const r = await c.call('POST', '/api/mobile/notebook/import/create', body)
      expect(r.status).toBe(422)
    }
    expect((await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items).toHaveLength(before)
  })

  it('commits an import whose answer the "cut" fault loses midway', async () => {
    await c.call('POST', '/__control/faults', { method: 'POST', path: '/api/mobile/notebook/import/create', mode: 'cut', times: 1 })
    const body = { book: { name: '断线', type: 1 }, volumes: [{ name: 'a', chapters: [{ name: 'b', content: 'c' }] }] }
    await expect(c.call('POST', '/api/mobile/notebook/import/create', body)).rejects.toThrow()
    const shelf = (await c.call('GET', '/api/mobile/notebook/my/books')).body.data.items as { name: string }[]
    expect(shelf.filter((b) => b.name === '断线')).toHaveLength(1)
  })
})
