import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { docx } from '../../../../devservice/tests/support'
import { startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { SHELF_RECHECK_MS } from '../../../src/bookshelf/shelfCheck'
import { fault } from '../editor-page/editorHelpers'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { sharedWorkspace, useSharedPage } from '../home/sharedPage'

let h: Harness

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches the workspace from the about page. The page runs on
// Playwright's clock, so rows can jump over the shelf's second look instead of waiting it out.
const shared = useSharedPage(() => h, { prepare: (context) => context.clock.install() })
beforeEach(async () => {
  await shared.reset()
})
const openWorkspace = (_h: Harness) => sharedWorkspace(shared)

const PREVIEW = '/api/mobile/notebook/import/preview'
const CREATE = '/api/mobile/notebook/import/create'
const SHELF = '/api/mobile/notebook/my/books'
const pathOf = (url: string) => new URL(url).pathname

/**
 * Once the import's answer has come back and the shelf been read after it, the page's clock jumps
 * over the pause before the shelf's second look. Started before the import is sent. The real pause
 * stays with the row whose book lands a moment after its answer.
 */
async function overShelfPause(page: Page): Promise<void> {
  await page.waitForResponse((res) => pathOf(res.url()) === CREATE)
  await page.waitForEvent('requestfinished', (req) => req.method() === 'GET' && pathOf(req.url()) === SHELF)
  // A round trip, so the page has taken the answer up and set its pause going.
  await page.evaluate(() => 0)
  await page.clock.fastForward(SHELF_RECHECK_MS)
}

const MANUSCRIPT = ['第一卷 雾起', '第一章 码头', '潮水退去，码头上只剩一盏灯。', '第二章 旧信', '信封上没有落款。', '第二卷 雨落', '第三章 归人', '他回来了。'].join('\n')
const TXT = { name: '雾港夜航.txt', mimeType: 'text/plain', buffer: Buffer.from(MANUSCRIPT, 'utf8') }
const DOCX = docx([
  ['Heading1', '上部'],
  ['Heading2', '初雪'],
  [null, '雪落在城墙上。'],
  ['Heading2', '长夜'],
  [null, '夜很长。'],
])

const modal = (page: Page) => page.locator('.import-wizard-modal')
const button = (page: Page, css: string) => modal(page).locator(css)

async function openImport(page: Page): Promise<void> {
  await page.locator('.add-import').click()
  await modal(page).locator('.drop-zone').waitFor()
}

/** Transitions (the dialog's fade, a theme change) have run out. */
const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().length === 0)

/** Drops a file onto an element the way a file manager does: enter, over, drop, each with the file. */
async function dropFile(page: Page, css: string, file: { name: string; mimeType: string; buffer: Buffer }): Promise<boolean[]> {
  return page.evaluate(
    ([selector, name, type, b64]) => {
      const bytes = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))
      const transfer = new DataTransfer()
      transfer.items.add(new File([bytes], name, { type }))
      const target = document.querySelector(selector)!
      return ['dragenter', 'dragover', 'drop'].map((kind) => {
        const event = new DragEvent(kind, { bubbles: true, cancelable: true, dataTransfer: transfer })
        target.dispatchEvent(event)
        return event.defaultPrevented
      })
    },
    [css, file.name, file.mimeType, file.buffer.toString('base64')] as const,
  )
}

/** Every text the progress line shows from now on, in order. */
async function watchProgress(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = []
    ;(window as unknown as { __progress: string[] }).__progress = seen
    new MutationObserver(() => {
      const text = document.querySelector('.import-progress')?.textContent?.trim()
      if (text && seen.at(-1) !== text) seen.push(text)
    }).observe(document.body, { subtree: true, childList: true, characterData: true })
  })
  return () => page.evaluate(() => (window as unknown as { __progress: string[] }).__progress)
}

/** The author's shelf as the service holds it. */
async function shelf(): Promise<{ id: number; name: string }[]> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${h.origin}/api/mobile/notebook/my/books`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { items: { id: number; name: string }[] } }).data.items
}

const chapterNames = (page: Page) => modal(page).locator('.chapter-name').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))

describe('manuscript import', () => {
  it('imports an edited .txt from the picker, with the progress texts, and opens its chapters in the editor', async () => {
    await fault(h, { method: 'POST', path: PREVIEW, delayMs: 1200, times: 1 })
    const page = await openWorkspace(h)
    await openImport(page)
    await modal(page).locator('.import-file').setInputFiles(TXT)
    expect(await modal(page).locator('.file-name').innerText()).toBe('雾港夜航.txt')
    const progress = await watchProgress(page)
    await button(page, '.import-parse').click()
    await modal(page).locator('.import-progress', { hasText: '解析中…' }).waitFor()
    expect(await modal(page).locator('.n-card-header__close').count()).toBe(0)
    await modal(page).locator('.pane-preview').waitFor()
    const texts = await progress()
    expect(texts[0]).toMatch(/^上传中 \d+%$/)
    expect(texts.at(-1)).toBe('解析中…')

    expect((await modal(page).locator('.preview-summary').innerText()).replace(/\s+/g, ' ')).toContain('共 2 卷 · 3 章')
    await modal(page).locator('.volume-name').first().fill('卷一 · 雾')
    await modal(page).locator('.chapter-name').nth(1).fill('')
    await screenshotBothThemes(h, page, 'import', () => settled(page), 'books')
    // Emptying the second volume keeps it listed, with its note, and leaves it out of the import.
    await modal(page).locator('.chapter-remove').nth(2).click()
    await modal(page).locator('.volume-empty', { hasText: '本卷已空，会被忽略' }).waitFor()
    expect(await button(page, '.import-next').innerText()).toContain('下一步 (2 章)')
    await button(page, '.import-next').click()

    const name = modal(page).locator('.import-name input')
    expect(await name.inputValue()).toBe('雾港夜航')
    await modal(page).locator('.pane-info .choice-chip', { hasText: '悬疑' }).click()
    // Enter that confirms an IME candidate imports nothing; a plain Enter imports.
    await name.dispatchEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true })
    expect(await modal(page).locator('.pane-info').count()).toBe(1)
    expect(await requests(h, CREATE, 'POST')).toHaveLength(0)
    await name.press('Enter')
    await toast(page, '已导入：2 章')
    await page.waitForURL(/#\/editor\/\d+/)
    const [sent] = await requests(h, CREATE, 'POST')
    expect(sent!.body).toEqual({
      book: { name: '雾港夜航', type: 1, category_id: 16 },
      volumes: [
        {
          name: '卷一 · 雾',
          chapters: [
            { name: '第一章 码头', content: '潮水退去，码头上只剩一盏灯。' },
            { name: '未命名章节', content: '信封上没有落款。' },
          ],
        },
      ],
    })
    await page.locator('.chapter-row .chapter-name', { hasText: '第一章 码头' }).waitFor()
    expect(await page.locator('.chapter-row .chapter-name', { hasText: '未命名章节' }).count()).toBe(1)
  })

  it('takes a .docx dropped on the zone and disables the next step once every chapter is removed', async () => {
    const page = await openWorkspace(h)
    await openImport(page)
    const prevented = await dropFile(page, '.drop-zone', { name: '长夜.DOCX', mimeType: 'application/octet-stream', buffer: DOCX })
    expect(prevented).toEqual([true, true, true])
    expect(await modal(page).locator('.file-name').innerText()).toBe('长夜.DOCX')
    expect(await modal(page).locator('.zone-title').count()).toBe(0)
    await button(page, '.import-parse').click()
    await modal(page).locator('.pane-preview').waitFor()
    expect(await chapterNames(page)).toEqual(['初雪', '长夜'])
    expect(await modal(page).locator('.volume-remove').count()).toBe(0)
    await modal(page).locator('.chapter-remove').first().click()
    await modal(page).locator('.chapter-remove').first().click()
    expect(await button(page, '.import-next').innerText()).toContain('下一步 (0 章)')
    expect(await button(page, '.import-next').isDisabled()).toBe(true)
    await modal(page).locator('.import-step.is-done').click()
    expect(await modal(page).locator('.file-name').innerText()).toBe('长夜.DOCX')
    await button(page, '.import-parse').click()
    await modal(page).locator('.pane-preview').waitFor()
    await button(page, '.import-next').click()
    expect(await modal(page).locator('.import-name input').inputValue()).toBe('长夜')
  })

  it('keeps the file and shows the service words when the parse is refused; a file dropped beside the zone stays out of the page', async () => {
    const page = await openWorkspace(h)
    await openImport(page)
    await modal(page).locator('.import-file').setInputFiles({ name: '坏.txt', mimeType: 'text/plain', buffer: Buffer.from([0, 1, 2, 0, 255, 0]) })
    await button(page, '.import-parse').click()
    await modal(page).locator('.import-error', { hasText: '文件内容无法识别' }).waitFor()
    expect(await modal(page).locator('.file-name').innerText()).toBe('坏.txt')
    expect(await button(page, '.import-parse').isDisabled()).toBe(false)

    const url = page.url()
    const beside = await dropFile(page, '.workspace-page', TXT)
    expect(beside.slice(1)).toEqual([true, true])
    expect(page.url()).toBe(url)
    expect(await modal(page).locator('.file-name').innerText()).toBe('坏.txt')
  })

  it('aborts a running parse when the workspace is left', async () => {
    await fault(h, { method: 'POST', path: PREVIEW, delayMs: 5000, times: 1 })
    const page = await openWorkspace(h)
    await openImport(page)
    await modal(page).locator('.import-file').setInputFiles(TXT)
    const failed = page.waitForEvent('requestfailed', (req) => req.url().endsWith(PREVIEW))
    await button(page, '.import-parse').click()
    await modal(page).locator('.import-progress', { hasText: '解析中…' }).waitFor()
    await page.evaluate(() => (location.hash = '#/create'))
    expect((await failed).failure()?.errorText).toBe('net::ERR_ABORTED')
    expect(await page.locator('.import-wizard-modal').count()).toBe(0)
  })

  it('returns to the form after a failed import, and one import of a dropped answer opens its one book', async () => {
    await fault(h, { method: 'POST', path: CREATE, status: 500, message: '数据库忙', times: 1 })
    // Committed, then the answer is lost midway: a loss the browser reports rather than resends.
    await fault(h, { method: 'POST', path: CREATE, mode: 'cut', times: 1 })
    const page = await openWorkspace(h)
    await openImport(page)
    await modal(page).locator('.import-file').setInputFiles(TXT)
    await button(page, '.import-parse').click()
    await button(page, '.import-next').click()
    const paused = overShelfPause(page)
    await button(page, '.import-create').click()
    await paused
    // A 5xx may hide a landed import: the shelf is read before the author is left to retry.
    await toast(page, '导入结果未知：数据库忙')
    expect(await page.locator('.n-message', { hasText: '创建失败' }).count()).toBe(0)
    await modal(page).locator('.pane-info').waitFor()
    expect(await modal(page).locator('.import-name input').inputValue()).toBe('雾港夜航')

    await button(page, '.import-create').click()
    await toast(page, '已在书架上找到')
    await page.waitForURL(/#\/editor\/\d+/)
    expect(await requests(h, CREATE, 'POST')).toHaveLength(2)
    const imported = (await shelf()).filter((b) => b.name === '雾港夜航')
    expect(imported).toHaveLength(1)
    expect(page.url()).toMatch(new RegExp(`#/editor/${imported[0]!.id}`))
  })
})

const row = useBooksWorld()

/**
 * Through the wizard to " 立即导入 " with a .txt; returns the page on its last step. With `overPause`
 * the shelf's second look comes without its pause.
 */
async function importTxt(file = TXT, overPause = false): Promise<Page> {
  const page = await openWorkspace(h)
  await openImport(page)
  await modal(page).locator('.import-file').setInputFiles(file)
  await button(page, '.import-parse').click()
  await button(page, '.import-next').click()
  const paused = overPause ? overShelfPause(page) : null
  await button(page, '.import-create').click()
  await paused
  return page
}

/** One book of that name on the shelf, and the editor showing it. */
async function oneBookOpened(page: Page, name: string, found: { misplaced: string[]; duplicated: string[] }): Promise<void> {
  await page.waitForURL(/#\/editor\/\d+/)
  const books = (await shelf()).filter((b) => b.name === name)
  if (books.length !== 1) found.duplicated.push(`${books.length} books named ${name}`)
  if (books[0] && !page.url().includes(`#/editor/${books[0].id}`)) found.misplaced.push(`the editor shows ${page.url()}`)
}

describe('imports whose answer may hide a landed book', () => {
  it.each([
    ['committed, answered 504', { mode: 'commit', status: 504 }],
    ['answered 504, committed a moment later', { mode: 'commit', status: 504, commitAfterMs: 1500 }],
  ])('%s: the book on the shelf is the result, once', async (name, rule) => {
    await row(`import ${name}`, async (found) => {
      await fault(h, { method: 'POST', path: CREATE, times: 1, ...rule })
      const page = await importTxt()
      await toast(page, '已在书架上找到')
      await oneBookOpened(page, '雾港夜航', found)
      if ((await requests(h, CREATE, 'POST')).length !== 1) found.duplicated.push('a second import was sent')
      })
  })

  it('a 503 that made nothing says the outcome is unknown; the retry makes the one book', async () => {
    await row('import 503 retried', async (found) => {
      await fault(h, { method: 'POST', path: CREATE, times: 1, status: 503 })
      const page = await importTxt(TXT, true)
      await toast(page, '导入结果未知')
      await modal(page).locator('.pane-info').waitFor()
      if ((await modal(page).locator('.import-name input').inputValue()) !== '雾港夜航') found.lost.push('the name was emptied')
      await button(page, '.import-create').click()
      await toast(page, '已导入：3 章')
      await oneBookOpened(page, '雾港夜航', found)
      })
  })

  it('an answer without chapters_count names no count of 0', async () => {
    await row('import without chapters_count', async (found) => {
      const page = await openWorkspace(h)
      await page.route(`**${CREATE}`, async (route) => {
        const response = await route.fetch()
        const json = (await response.json()) as { data: Record<string, unknown> }
        delete json.data.chapters_count
        await route.fulfill({ response, json })
      })
      await openImport(page)
      await modal(page).locator('.import-file').setInputFiles(TXT)
      await button(page, '.import-parse').click()
      await button(page, '.import-next').click()
      await button(page, '.import-create').click()
      await page.waitForURL(/#\/editor\/\d+/)
      const toasts = await page.locator('.n-message').allInnerTexts()
      if (toasts.some((t) => t.includes('只导入了'))) found.lost.push(`a warning of lost chapters: ${toasts.join(' / ')}`)
      if (!toasts.some((t) => t.startsWith('已导入'))) found.lost.push(`no success toast: ${toasts.join(' / ')}`)
      await oneBookOpened(page, '雾港夜航', found)
      })
  })

  it('a .txt line that looks like Markdown reads back as the same characters', async () => {
    await row('txt with Markdown marks read back', async (found) => {
      const lines = ['* * *', '1. 他记得。', '**雾**']
      const file = { name: '旧稿.txt', mimeType: 'text/plain', buffer: Buffer.from(['第一章 雾', ...lines].join('\n'), 'utf8') }
      const page = await importTxt(file)
      await oneBookOpened(page, '旧稿', found)
      const editor = page.locator('.ProseMirror')
      await editor.locator('p', { hasText: '他记得' }).waitFor()
      const paragraphs = await editor.locator('p').allInnerTexts()
      for (const line of lines) if (!paragraphs.includes(line)) found.lost.push(`"${line}" reads as ${JSON.stringify(paragraphs)}`)
      if (await editor.locator('hr, ol, strong').count()) found.lost.push('plain text became Markdown structure')
      })
  })
})
