import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { sharedWorkspace, useSharedPage } from '../home/sharedPage'
import { useBooksWorld } from '../booksWorld'
import { fault, holdRequests } from '../editor-page/editorHelpers'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'

let h: Harness

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h)
beforeEach(async () => {
  await shared.reset()
})
const openWorkspace = (_h: Harness, userId = 1) => sharedWorkspace(shared, userId)

const BOOKS = '/api/mobile/notebook/books'
/** The book creates the service received; the editor's first chapter goes under the same path. */
const bookCreates = async () => (await requests(h, BOOKS, 'POST')).filter((r) => r.path === BOOKS)
const modal = (page: Page) => page.locator('.book-wizard-modal')
const chip = (page: Page, label: string) => modal(page).locator('.choice-chip', { hasText: label })
const button = (page: Page, label: string) => modal(page).locator('.n-button', { hasText: label })

async function openWizard(page: Page): Promise<void> {
  await page.locator('.add-create').click()
  await modal(page).waitFor()
}

/** Types a name and walks to the confirmation step. */
async function walkToConfirm(page: Page, name: string): Promise<void> {
  await modal(page).locator('.wizard-name input').fill(name)
  for (let i = 0; i < 3; i++) await button(page, '下一步').click()
  await modal(page).locator('.confirm-card').waitFor()
}

describe('new-book wizard', () => {
  it('creates a book from the full form and opens the editor on "我自己写"', async () => {
    const page = await openWorkspace(h)
    await openWizard(page)
    const name = modal(page).locator('.wizard-name input')
    await name.fill('   ')
    expect(await button(page, '下一步').isDisabled()).toBe(true)
    await name.press('Enter')
    expect(await modal(page).locator('.pane-basic').count()).toBe(1)

    await name.fill('长安春雨')
    // Enter that confirms an IME candidate is not a step forward.
    await name.dispatchEvent('keydown', { key: 'Enter', keyCode: 13, isComposing: true, bubbles: true })
    expect(await modal(page).locator('.pane-basic').count()).toBe(1)
    await chip(page, '女频').click()
    await chip(page, '悬疑').click()
    await name.press('Enter')
    for (const k of ['重生', '权谋', '群像', '智斗', '宫斗']) await chip(page, k).click()
    await chip(page, '机甲').click()
    await toast(page, '最多 5 个关键词')
    expect(await modal(page).locator('.keyword-count').innerText()).toBe('5/5')
    await chip(page, '宫斗').click()
    await chip(page, '100 万字').click()
    expect(await modal(page).locator('.target-line').innerText()).toBe('100万 = 长篇成熟')
    await button(page, '下一步').click()
    await modal(page).locator('.wizard-one-liner input').fill('落第书生卷入长安旧案')
    await button(page, '下一步').click()

    const rows = await modal(page).locator('.confirm-row').allInnerTexts()
    expect(rows.map((r) => r.replace(/\s+/g, ' '))).toEqual([
      '作品名 长安春雨',
      '频道 · 题材 女频 · 悬疑',
      '关键词 重生 · 权谋 · 群像 · 智斗',
      '字数目标 100 万字',
      '一句话 落第书生卷入长安旧案',
    ])
    await screenshotBothThemes(h, page, 'wizard', () => modal(page).locator('.confirm-card').waitFor(), 'books')

    await button(page, '立即创建').click()
    await toast(page, '已创建《长安春雨》')
    const question = page.locator('.n-dialog', { hasText: '《长安春雨》已创建' })
    await question.waitFor()
    const [sent] = await bookCreates()
    expect(sent!.body).toEqual({
      name: '长安春雨',
      type: 2,
      category_id: 16,
      keywords: ['重生', '权谋', '群像', '智斗'],
      target_words: 1_000_000,
      one_liner: '落第书生卷入长安旧案',
      station: 'desktop',
    })
    await question.locator('.n-button', { hasText: '我自己写' }).click()
    // The promised first chapter is open, made once: a reload opens it again and makes no other.
    await page.waitForURL(/#\/editor\/\d+\/\d+$/)
    await page.locator('.chapter-title-input').waitFor()
    await page.reload()
    await page.locator('.chapter-title-input').waitFor()
    const posts = await h.control<{ path: string }[]>('/__control/log?path=/chapters&method=POST')
    expect(posts.filter((r) => /\/books\/\d+\/chapters$/.test(r.path))).toHaveLength(1)
  })

  it('sends a name-only book with the defaults and starts empty after closing midway', async () => {
    const page = await openWorkspace(h)
    await openWizard(page)
    await walkToConfirm(page, '草稿')
    await button(page, '上一步').click()
    // Typed text asks before it goes: "继续编辑" keeps every field, "放弃" closes.
    await modal(page).locator('.n-card-header__close').click()
    await page.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).locator('.n-button', { hasText: '继续编辑' }).click()
    await page.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).waitFor({ state: 'detached' })
    expect(await modal(page).locator('.wizard-step.is-active').innerText()).toContain('立意')
    await page.keyboard.press('Escape')
    await page.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).locator('.n-button', { hasText: /^放弃$/ }).click()
    await modal(page).waitFor({ state: 'detached' })
    await openWizard(page)
    expect(await modal(page).locator('.wizard-name input').inputValue()).toBe('')
    expect(await modal(page).locator('.wizard-step.is-active').innerText()).toContain('基础')

    await walkToConfirm(page, '只有名字')
    expect(await modal(page).locator('.row-target .confirm-value').innerText()).toBe('不设')
    await button(page, '立即创建').click()
    await page.locator('.n-dialog', { hasText: '《只有名字》已创建' }).waitFor()
    const sent = await bookCreates()
    expect(sent.map((r) => r.body)).toEqual([{ name: '只有名字', type: 1, station: 'desktop' }])
  })

  it('sends one request while creating runs and keeps the form when it fails', async () => {
    await fault(h, { method: 'POST', path: BOOKS, status: 422, message: '作品名不可用', times: 1 })
    const page = await openWorkspace(h)
    await openWizard(page)
    await walkToConfirm(page, '慢书')
    // The create is held in the browser while the author clicks again and looks for the close button.
    const slow = await holdRequests(page, BOOKS, { method: 'POST' })
    const create = button(page, '立即创建')
    await create.click()
    await slow.asked()
    await create.click({ force: true })
    expect(await modal(page).locator('.n-card-header__close').count()).toBe(0)
    await slow.release()
    await toast(page, '创建失败：作品名不可用')
    expect(await bookCreates()).toHaveLength(1)
    expect(await modal(page).locator('.row-name .confirm-value').innerText()).toBe('慢书')
  })
})

const row = useBooksWorld()

/** The author's shelf as the service holds it. */
async function shelf(): Promise<{ id: number; name: string }[]> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${h.origin}/api/mobile/notebook/my/books`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { items: { id: number; name: string }[] } }).data.items
}

describe('a new book whose answer may hide the made book', () => {
  it.each([
    ['committed, answered without data', { code: 200 }],
    ['committed, answered 504', { status: 504 }],
  ])('%s: the book on the shelf is the success, made once', async (name, rule) => {
    await row(`new book ${name}`, async (found) => {
      await fault(h, { method: 'POST', path: BOOKS, times: 1, mode: 'commit', ...rule })
      const page = await openWorkspace(h)
      await openWizard(page)
      await walkToConfirm(page, '雾中书')
      await button(page, '立即创建').click()
      await toast(page, '已创建《雾中书》')
      await page.locator('.n-dialog', { hasText: '《雾中书》已创建' }).waitFor()
      const toasts = await page.locator('.n-message').allInnerTexts()
      if (toasts.some((t) => t.includes('失败'))) found.duplicated.push(`a retry was invited: ${toasts.join(' / ')}`)
      await page.locator('.n-dialog .n-button', { hasText: '我自己写' }).click()
      await page.waitForURL(/#\/editor\/\d+/)
      const books = (await shelf()).filter((b) => b.name === '雾中书')
      if (books.length !== 1) found.duplicated.push(`${books.length} books`)
      if (books[0] && !page.url().includes(`#/editor/${books[0].id}`)) found.misplaced.push(`the editor shows ${page.url()}`)
      if ((await bookCreates()).length !== 1) found.duplicated.push('a second create was sent')
    })
  })
})
