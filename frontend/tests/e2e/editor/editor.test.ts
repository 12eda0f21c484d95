import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Dialog, Page } from 'playwright-core'
import { startEditorFixture, type EditorFixture } from './fixture'

let f: EditorFixture
// One page for the file: each row mounts a new editor in it (see `reuse`) instead of loading it again.
let shared: Page | null = null
const editorPage = async (options: { mode?: 'full' | 'novel'; markdown?: string } = {}) => (shared = await f.reuse(shared, options))

beforeAll(async () => {
  f = await startEditorFixture()
})
afterAll(async () => {
  await f?.close()
})

type Ev = { name: string; value: string }
const events = (page: Page) => page.evaluate(() => (window as any).__t.events.map((e: Ev) => ({ name: e.name, value: e.value })) as Ev[])
const clearEvents = (page: Page) => page.evaluate(() => ((window as any).__t.events.length = 0))
const model = (page: Page) => page.evaluate(() => (window as any).__t.getModel() as string)
const docJson = (page: Page) => page.evaluate(() => JSON.stringify((window as any).__t.engine().getJSON()))
const selection = (page: Page) => page.evaluate(() => (window as any).__t.engine().state.selection.from as number)
const messages = (page: Page) => page.locator('.n-message').allInnerTexts()

async function setModel(page: Page, md: string) {
  await page.evaluate((v) => (window as any).__t.setModel(v), md)
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))))
}

async function chooseFile(page: Page, name: string, type: string, size: number) {
  if (size < 1024 * 1024) {
    await page.locator('.md-file-input').setInputFiles({ name, mimeType: type, buffer: Buffer.alloc(size, 7) })
    return
  }
  // A large file is made in the page and chosen as the browser's file dialog would: its bytes through
  // the automation protocol would take seconds on a busy machine.
  await page.locator('.md-file-input').evaluate(
    (input: HTMLInputElement, [fileName, fileType, bytes]) => {
      const chosen = new DataTransfer()
      chosen.items.add(new File([new Uint8Array(bytes as number).fill(7)], fileName as string, { type: fileType as string }))
      input.files = chosen.files
      input.dispatchEvent(new Event('change', { bubbles: true }))
    },
    [name, type, size] as const,
  )
}

describe('MarkdownEditor in Chromium', () => {
  it('the echo of the emitted Markdown keeps the cursor; an outside replacement emits nothing and cannot be undone', async () => {
    const page = await editorPage({ markdown: '第一段。\n\n第二段。' })
    await page.locator('.prose-zh p').first().click()
    await page.keyboard.press('End')
    const before = await selection(page)
    await page.keyboard.type('续写')
    await expect.poll(() => model(page)).toBe('第一段。续写\n\n第二段。')
    // The parent bound the value back (v-model); the cursor stayed after the typed text.
    expect(await selection(page)).toBe(before + 2)
    await page.keyboard.type('好')
    await expect.poll(() => model(page)).toBe('第一段。续写好\n\n第二段。')
    const evs = await events(page)
    expect(evs.filter((e) => e.name === 'update').at(-1)!.value).toBe('第一段。续写好\n\n第二段。')
    expect(evs.filter((e) => e.name === 'change').length).toBe(evs.filter((e) => e.name === 'update').length)

    await clearEvents(page)
    await setModel(page, '# 另一章\n\n别的正文。')
    await expect(page.locator('.prose-zh h1').innerText()).resolves.toBe('另一章')
    expect(await events(page)).toEqual([])
    await page.locator('.prose-zh p').first().click()
    for (let i = 0; i < 5; i++) await page.keyboard.press('Control+z')
    await expect(page.locator('.prose-zh').innerText()).resolves.toContain('别的正文。')
    await expect(page.locator('.prose-zh').innerText()).resolves.not.toContain('第一段')
    expect(await events(page)).toEqual([])
  })

  it('a mouse-down in the margin puts the caret at the end only for the primary button', async () => {
    const page = await editorPage({ markdown: '第一段。\n\n第二段。' })
    await page.evaluate(() => (window as any).__t.engine().commands.setTextSelection({ from: 1, to: 4 }))
    const range = () => page.evaluate(() => [(window as any).__t.engine().state.selection.from, (window as any).__t.engine().state.selection.to])
    const pressMargin = (button: number) =>
      page.evaluate((b) => {
        document.querySelector('.editor-area')!.dispatchEvent(new MouseEvent('mousedown', { button: b, bubbles: true, cancelable: true }))
      }, button)
    for (const button of [2, 1]) {
      await pressMargin(button)
      expect(await range()).toEqual([1, 4])
    }
    await pressMargin(0)
    const end = await page.evaluate(() => (window as any).__t.engine().state.doc.content.size - 1)
    expect(await range()).toEqual([end, end])
  })

  it('Chinese text typed with bold reads back from its Markdown as the same document', async () => {
    const page = await editorPage({ markdown: '' })
    await page.locator('.prose-zh').click()
    await page.keyboard.type('他说')
    await page.keyboard.press('Control+b')
    await page.keyboard.type('“你好”')
    await page.keyboard.press('Control+b')
    await page.keyboard.type('然后')
    await page.keyboard.press('Control+b')
    await page.keyboard.type('加粗。')
    await page.keyboard.press('Control+b')
    await page.keyboard.type('文字')
    await page.keyboard.press('Enter')
    await page.keyboard.type('　　1. 不是列表')
    await expect.poll(() => model(page)).toBe('他说**“你好”**然后**加粗。**文字\n\n1\\. 不是列表')
    const typed = await docJson(page)
    const md = await model(page)
    await setModel(page, '')
    await setModel(page, md)
    const reloaded = JSON.parse(await docJson(page))
    const expected = JSON.parse(typed)
    // The typed full-width indent is not part of the text; everything else is the same document.
    expected.content[1].content[0].text = '1. 不是列表'
    expect(reloaded).toEqual(expected)
  })

  it('a task list opens with its boxes, and ticking one emits the new Markdown', async () => {
    const md = '开头\n\n-   [ ] 写大纲\n\n-   [x] 定书名\n\n*   [ ] 另一组'
    const page = await editorPage({ markdown: md })
    const boxes = page.locator('.prose-zh li[data-type="taskItem"] input[type="checkbox"]')
    await expect.poll(() => boxes.count()).toBe(3)
    expect(await Promise.all([0, 1, 2].map((i) => boxes.nth(i).isChecked()))).toEqual([false, true, false])
    expect(await page.locator('.prose-zh ul[data-type="taskList"]').count()).toBe(2)
    await clearEvents(page)

    await boxes.nth(0).click()
    const ticked = '开头\n\n-   [x] 写大纲\n\n-   [x] 定书名\n\n*   [ ] 另一组'
    await expect.poll(() => model(page)).toBe(ticked)
    await boxes.nth(1).click()
    const unticked = '开头\n\n-   [x] 写大纲\n\n-   [ ] 定书名\n\n*   [ ] 另一组'
    await expect.poll(() => model(page)).toBe(unticked)
    const evs = await events(page)
    expect(evs.filter((e) => e.name === 'update').map((e) => e.value)).toEqual([ticked, unticked])
    expect(evs.filter((e) => e.name === 'change').map((e) => e.value)).toEqual([ticked, unticked])

    // A new item typed after the last one is a task item too, and the save reads back the same.
    await page.locator('.prose-zh li[data-type="taskItem"] p').last().click()
    await page.keyboard.press('End')
    await page.keyboard.press('Enter')
    await page.keyboard.type('新任务')
    await expect.poll(() => model(page)).toBe(`${unticked}\n\n*   [ ] 新任务`)
    const saved = await model(page)
    await setModel(page, '')
    await setModel(page, saved)
    await expect.poll(() => boxes.count()).toBe(4)
    expect(await Promise.all([0, 1, 2, 3].map((i) => boxes.nth(i).isChecked()))).toEqual([true, false, false, false])
  })

  it('an IME composition is emitted once it is committed, never as its unfinished syllables', async () => {
    const page = await editorPage({ markdown: '开头' })
    await page.locator('.prose-zh p').first().click()
    await page.keyboard.press('End')
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Input.imeSetComposition', { text: 'ni', selectionStart: 2, selectionEnd: 2 })
    await cdp.send('Input.imeSetComposition', { text: 'nihao', selectionStart: 5, selectionEnd: 5 })
    await cdp.send('Input.insertText', { text: '你好' })
    await expect.poll(() => model(page)).toBe('开头你好')
    const values = (await events(page)).map((e) => e.value)
    expect(values.some((v) => /ni/.test(v))).toBe(false)
    await cdp.detach()
  })

  it('accepts an image of exactly 6 MB and refuses one byte more or a non-image', async () => {
    const page = await editorPage({ markdown: '配图：' })
    await page.locator('.prose-zh p').first().click()
    await chooseFile(page, '过大.png', 'image/png', 6 * 1024 * 1024 + 1)
    await expect.poll(() => messages(page)).toContain('图片不能超过 6 MB')
    await chooseFile(page, '说明.txt', 'text/plain', 10)
    await expect.poll(() => messages(page)).toContain('只支持图片文件')
    expect(await page.locator('.prose-zh img').count()).toBe(0)

    await chooseFile(page, '封面.v2.png', 'image/png', 6 * 1024 * 1024)
    await expect.poll(() => page.locator('.prose-zh img').count(), { timeout: 20_000 }).toBe(1)
    const src = await page.locator('.prose-zh img').getAttribute('src')
    expect(src).toMatch(new RegExp(`^${f.origin}/api/v1/images/\\d+\\.png$`))
    await expect(page.locator('.prose-zh img').getAttribute('alt')).resolves.toBe('封面.v2')
    await expect.poll(() => model(page)).toBe(`配图：\n\n![封面.v2](${src})`)
    // The stand-in serves the stored bytes back at that address.
    const res = await fetch(src!)
    expect(res.status).toBe(200)
    expect((await res.arrayBuffer()).byteLength).toBe(6 * 1024 * 1024)
  })

  it('inserts an image whose upload answers only `url`, and reports an answer without an address', async () => {
    const page = await editorPage({ markdown: '' })
    await page.locator('.prose-zh').click()
    f.service.state.area<any>({ name: 'uploads', seed: () => null }).shape = 'url'
    await chooseFile(page, 'a.png', 'image/png', 100)
    await expect.poll(() => page.locator('.prose-zh img').count()).toBe(1)
    f.service.state.area<any>({ name: 'uploads', seed: () => null }).shape = 'none'
    await chooseFile(page, 'b.png', 'image/png', 100)
    await expect.poll(() => messages(page)).toContain('上传失败：未拿到图片地址')
    expect(await page.locator('.prose-zh img').count()).toBe(1)
    f.service.state.area<any>({ name: 'uploads', seed: () => null }).shape = 'path'
  })

  it('follows the link prompt rules', async () => {
    const page = await editorPage({ markdown: '官网 入口' })
    const answers: Array<string | null> = []
    const prompts: string[] = []
    const onDialog = (d: Dialog) => {
      prompts.push(`${d.message()}|${d.defaultValue()}`)
      const a = answers.shift()
      void (a === null || a === undefined ? d.dismiss() : d.accept(a))
    }
    page.on('dialog', onDialog)
    const selectWord = async (word: string) => {
      await page.evaluate((w) => {
        const ed = (window as any).__t.engine()
        let pos = -1
        ed.state.doc.descendants((n: any, p: number) => {
          if (pos < 0 && n.isText && n.text.includes(w)) pos = p + n.text.indexOf(w)
        })
        ed.chain().focus().setTextSelection({ from: pos, to: pos + w.length }).run()
      }, word)
    }
    const link = page.locator('[data-action="link"]')

    await selectWord('官网')
    answers.push('Example.com/路径')
    await link.click()
    await expect.poll(() => model(page)).toBe('[官网](https://Example.com/路径) 入口')

    await selectWord('入口')
    answers.push('  HTTP://A.COM  ')
    await link.click()
    await expect.poll(() => model(page)).toContain('[入口](HTTP://A.COM)')

    // Cancelling changes nothing; an empty answer on the link removes it from the whole link.
    await selectWord('官')
    answers.push(null)
    await link.click()
    answers.push('   ')
    await link.click()
    await expect.poll(() => model(page)).toBe('官网 [入口](HTTP://A.COM)')
    expect(prompts).toEqual([
      '链接地址（http(s)://）|',
      '链接地址（http(s)://）|',
      '编辑链接（清空可移除）|https://Example.com/路径',
      '编辑链接（清空可移除）|https://Example.com/路径',
    ])

    // A click on a link inside the editor does not navigate.
    const url = page.url()
    const pages = page.context().pages().length
    await page.locator('.prose-zh a').click({ modifiers: ['Control'] })
    await page.locator('.prose-zh a').click()
    expect(page.url()).toBe(url)
    expect(page.context().pages()).toHaveLength(pages)
    page.off('dialog', onDialog)
  })

  it('shows the nine buttons of the novel toolbar, with key hints', async () => {
    const page = await editorPage({ mode: 'novel' })
    const titles = await page.locator('.md-toolbar-btn').evaluateAll((els) => els.map((e) => e.getAttribute('title')))
    expect(titles).toEqual(['加粗 Ctrl + B', '斜体 Ctrl + I', '二级标题', '三级标题', '引用', '插入图片', '水平分割线', '撤销 Ctrl + Z', '重做 Ctrl + Shift + Z'])
    expect(await page.locator('.md-toolbar-sep').count()).toBe(3)
    await page.evaluate(() => (window as any).__t.setMode('full'))
    await expect.poll(() => page.locator('.md-toolbar-btn').count()).toBe(14)
  })

  it('inserts plain text as text with paragraphs, and setting references that round-trip', async () => {
    const page = await editorPage({ markdown: '开始' })
    await page.locator('.prose-zh p').first().click()
    await page.keyboard.press('End')
    await page.evaluate(() => (window as any).__t.handle().insertText('<b>粗</b>\n第二段'))
    await expect.poll(() => model(page)).toBe('开始\\<b>粗\\</b>\n\n第二段')
    expect(await page.locator('.prose-zh b, .prose-zh strong').count()).toBe(0)
    await page.evaluate(() => (window as any).__t.handle().insertSettingRef({ id: 12, type: 'place', name: '青"云<山' }))
    const md = await model(page)
    expect(md).toBe('开始\\<b>粗\\</b>\n\n第二段<setting-ref data-id="12" data-type="place" data-name="青&quot;云&lt;山" data-book-id="3">青&quot;云&lt;山</setting-ref>')
    await setModel(page, '')
    await setModel(page, md)
    await page.locator('.prose-zh setting-ref').click()
    const clicks = (await events(page)).filter((e) => e.name === 'clickSettingRef')
    expect(clicks.map((c) => JSON.parse(c.value))).toEqual([{ id: 12, type: 'place', name: '青"云<山' }])
  })
})
