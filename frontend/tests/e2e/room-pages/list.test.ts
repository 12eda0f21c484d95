import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { sharedPage } from '../sharedPage'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

/** The file's shared signed-in page at the room list. */
const openList = (): Promise<Page> => sharedPage(h, '#/room')

const card = (page: Page, id: number) => page.locator(`.room-card[data-id="${id}"]`)
const metaOf = async (c: Locator) => (await c.locator('.room-card-meta > span').allInnerTexts()).filter((t) => t !== '·').join(' · ')
const chip = (scope: Locator | Page, text: string) => scope.locator('.room-chip', { hasText: new RegExp(`^${text}$`) })
const createDialog = (page: Page) => page.locator('.room-create-dialog')
const joinDialog = (page: Page) => page.locator('.room-join-dialog')
const cell = (page: Page, i: number) => page.locator('.room-code-cell').nth(i)
const focusedCell = (page: Page) => page.evaluate(() => [...document.querySelectorAll('.room-code-cell')].indexOf(document.activeElement as Element))

describe('room list', () => {
  it('shows the open rooms as cards, filters them by theme and opens one', async () => {
    const page = await openList()
    await card(page, 1).waitFor()
    expect(await page.locator('.room-card').evaluateAll((els) => els.map((e) => Number((e as HTMLElement).dataset.id)))).toEqual([1, 2])
    await expect(card(page, 1).locator('.room-code-badge').getAttribute('title')).resolves.toBe('成语码：晨光万字')
    await expect(card(page, 1).locator('.room-status-badge').innerText()).resolves.toBe('招人中')
    await expect(metaOf(card(page, 1))).resolves.toBe('2/8 人 · 30 分钟 · 1000 字目标')
    await expect(card(page, 1).locator('.room-card-mood').innerText()).resolves.toBe('“早起的人有字码”')
    await expect(card(page, 2).locator('.room-tag').allInnerTexts()).resolves.toEqual(['悬疑', '接力'])
    await expect(metaOf(card(page, 2))).resolves.toBe('3/8 人 · 45 分钟')
    await screenshotBothThemes(h, page, 'list', () => card(page, 2).waitFor(), 'room')

    await chip(page.locator('.room-theme-bar'), '悬疑').click()
    await page.locator('.room-card').first().waitFor()
    expect(await page.locator('.room-card').count()).toBe(1)
    await chip(page.locator('.room-theme-bar'), '言情').click()
    await page.locator('.room-empty', { hasText: '还没有「言情」主题房间' }).waitFor()
    await page.locator('.room-empty-create').click()
    await createDialog(page).waitFor()
    await page.keyboard.press('Escape')
    await createDialog(page).waitFor({ state: 'detached' })
    await chip(page.locator('.room-theme-bar'), '全部').click()

    await card(page, 2).click()
    await page.waitForURL(/#\/room\/2$/)
  })

  it('shows a failed list as the failure, not as no rooms, and the rooms after "重试"', async () => {
    await failWith(h, 'GET', '/api/mobile/rooms', '服务忙', 1)
    const page = await openList()
    await page.locator('.load-failure-text', { hasText: '加载失败：服务忙' }).waitFor()
    expect(await page.locator('.room-empty').count()).toBe(0)
    await page.locator('.load-failure-retry').click()
    await card(page, 1).waitFor()
  })
})

describe('creating a room', () => {
  it('keeps the form through a failure and a cancel, then creates with what applies and enters', async () => {
    const page = await openList()
    await page.locator('.room-create-open').click()
    const dialog = createDialog(page)
    await expect(dialog.locator('.room-name-input input').getAttribute('placeholder')).resolves.toBe('留空将自动用「林墨的拼字房间」')
    await dialog.locator('.room-name-input input').fill('   ')
    await chip(dialog.locator('.room-theme-chips'), '武侠').click()
    await chip(dialog.locator('.room-mode-chips'), '接力赛').click()
    await dialog.locator('.room-field-hint', { hasText: '每人 5 分钟轮换写作' }).waitFor()
    await chip(dialog.locator('.room-segment-chips'), '8 分钟').click()
    await dialog.locator('.room-field-hint', { hasText: '每人 8 分钟轮换写作；按 id 顺序循环到时长结束' }).waitFor()
    await chip(dialog.locator('.room-minutes-chips'), '90 分钟').click()
    await chip(dialog.locator('.room-words-chips'), '不限').click()
    await dialog.locator('.room-mood-input input').fill(' 冲一段 ')
    await screenshotBothThemes(h, page, 'list-create', () => dialog.waitFor(), 'room')

    await failWith(h, 'POST', '/api/mobile/rooms', '房间太多了', 1)
    await dialog.locator('.room-create-submit').click()
    await toast(page, '创建失败：房间太多了')
    expect(await dialog.isVisible()).toBe(true)
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'detached' })

    // Reopened, the form holds the same choices; back to solo sends no segment.
    await page.locator('.room-create-open').click()
    expect(await chip(dialog.locator('.room-theme-chips'), '武侠').evaluate((e) => e.classList.contains('is-on'))).toBe(true)
    await chip(dialog.locator('.room-mode-chips'), '个人冲量').click()
    await expect(dialog.locator('.room-segment-chips').count()).resolves.toBe(0)
    await dialog.locator('.room-create-submit').click()
    await page.waitForURL(/#\/room\/\d+$/)
    const posted = (await requests(h, '/api/mobile/rooms', 'POST')).filter((r) => r.path === '/api/mobile/rooms')
    expect(posted.map((r) => r.body)).toEqual([
      { name: '', theme: '武侠', mode: 'relay', relay_segment_minutes: 8, target_minutes: 90, target_words: 0, mood_text: '冲一段' },
      { name: '', theme: '武侠', mode: 'solo', target_minutes: 90, target_words: 0, mood_text: '冲一段' },
    ])
    const id = Number(page.url().split('/').pop())
    await h.open(page, '#/room')
    await expect(card(page, id).locator('.room-card-name').innerText()).resolves.toBe('林墨的拼字房间')
  })
})

describe('entering by code', () => {
  it('fills the cells by paste, IME and typing, says when no room matches, and joins the room', async () => {
    const page = await openList()
    await page.locator('.room-join-open').click()
    await joinDialog(page).waitFor()
    await page.waitForFunction(() => document.activeElement?.classList.contains('room-code-cell'))
    expect(await focusedCell(page)).toBe(0)

    // A pasted pair keeps its last character and moves on.
    await page.keyboard.insertText('万晨')
    expect(await cell(page, 0).inputValue()).toBe('晨')
    expect(await focusedCell(page)).toBe(1)
    // Pinyin in composition stays until the composition ends with its characters.
    await cell(page, 1).evaluate((el: HTMLInputElement) => {
      el.dispatchEvent(new CompositionEvent('compositionstart'))
      el.value = 'guang'
      el.dispatchEvent(new InputEvent('input', { isComposing: true }))
      el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', isComposing: true, bubbles: true }))
    })
    expect(await focusedCell(page)).toBe(1)
    await cell(page, 1).evaluate((el: HTMLInputElement) => {
      el.value = 'guang光'
      el.dispatchEvent(new CompositionEvent('compositionend', { data: '光' }))
    })
    expect(await cell(page, 1).inputValue()).toBe('光')
    expect(await focusedCell(page)).toBe(2)
    await page.keyboard.type('万')
    // Enter with three cells does nothing; Backspace in an empty cell goes back.
    await page.keyboard.press('Enter')
    await page.keyboard.press('Backspace')
    expect(await focusedCell(page)).toBe(2)
    expect(await requests(h, '/api/mobile/rooms/by-code/', 'GET')).toEqual([])
    expect(await joinDialog(page).locator('.room-join-submit').isDisabled()).toBe(true)
    await cell(page, 3).focus()
    await page.keyboard.type('里')
    await screenshotBothThemes(h, page, 'list-join', () => joinDialog(page).waitFor(), 'room')

    await page.keyboard.press('Enter')
    await joinDialog(page).locator('.room-join-error', { hasText: '没有这个口令的房间' }).waitFor()
    // Without a service message nor a room the page says it itself; the cells keep their characters.
    await h.control('/__control/faults', { method: 'GET', path: '/api/mobile/rooms/by-code/**', code: 200, message: 'ok', times: 1 })
    await cell(page, 3).fill('字')
    await page.locator('.room-join-error').waitFor({ state: 'detached' })
    await joinDialog(page).locator('.room-join-submit').click()
    await joinDialog(page).locator('.room-join-error', { hasText: '没找到这个房间' }).waitFor()
    expect(await page.locator('.room-code-cell').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(['晨', '光', '万', '字'])

    await failWith(h, 'POST', '/api/mobile/rooms/1/join', '房间已满', 1)
    await joinDialog(page).locator('.room-join-submit').click()
    await joinDialog(page).locator('.room-join-error', { hasText: '房间已满' }).waitFor()
    await joinDialog(page).locator('.room-join-submit').click()
    await page.waitForURL(/#\/room\/1$/)
  })

  it('closing the dialog empties its cells and error', async () => {
    const page = await openList()
    await page.locator('.room-join-open').click()
    await page.waitForFunction(() => document.activeElement?.classList.contains('room-code-cell'))
    await page.keyboard.type('一二三四')
    await page.keyboard.press('Enter')
    await page.locator('.room-join-error').waitFor()
    await joinDialog(page).getByRole('button', { name: '取消' }).click()
    await joinDialog(page).waitFor({ state: 'detached' })
    await page.locator('.room-join-open').click()
    await joinDialog(page).waitFor()
    expect(await page.locator('.room-code-cell').evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value))).toEqual(['', '', '', ''])
    expect(await page.locator('.room-join-error').count()).toBe(0)
  })
})
