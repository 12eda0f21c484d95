import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Locator } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { asAuthor, openAt } from './outlineHelpers'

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

/** The meta line as read: its parts joined by " · ". */
const metaOf = async (card: Locator) =>
  (await card.locator('.outline-card-meta > span').allInnerTexts()).filter((t) => t !== '·').join(' · ')
const monthDay = (iso: string) => `${new Date(iso).getMonth() + 1}/${new Date(iso).getDate()}`

describe('outline list', () => {
  it('shows every outline with its status pill and meta line, newest first, and opens one', async () => {
    const mine = await asAuthor<{ items: { id: number; created_at: string }[] }>(h, 'GET', '/api/mobile/outline/my?per_page=50')
    const page = await openAt(h, '#/outline')
    const cards = page.locator('.outline-card')
    await cards.first().waitFor()
    expect(await cards.evaluateAll((els) => els.map((e) => Number((e as HTMLElement).dataset.id)))).toEqual(mine.items.map((o) => o.id))
    const card = (id: number) => page.locator(`.outline-card[data-id="${id}"]`)
    const date = (id: number) => monthDay(mine.items.find((o) => o.id === id)!.created_at)

    await expect(card(1).locator('.status-pill').innerText()).resolves.toBe('已完成')
    await expect(card(3).locator('.status-pill').innerText()).resolves.toBe('生成中')
    await expect(card(4).locator('.status-pill').innerText()).resolves.toBe('失败')
    expect(await card(4).locator('.status-pill').evaluate((e) => e.classList.contains('is-red'))).toBe(true)
    await expect(metaOf(card(1))).resolves.toBe(`📖 雾港灯塔 · 悬疑 · 4 章 · ${date(1)}`)
    expect(await card(1).locator('.meta-dot').count()).toBe(3)
    await expect(card(1).locator('.meta-book').innerText()).resolves.toBe('📖 雾港灯塔')
    // Without a logline the card shows the main line; without genre and book only the count and the date.
    await expect(card(6).locator('.outline-card-line').innerText()).resolves.toContain('拆迁前夜')
    await expect(card(7).locator('.outline-card-title').innerText()).resolves.toBe('未命名大纲')
    await expect(metaOf(card(7))).resolves.toBe(`4 章 · ${date(7)}`)
    await screenshotBothThemes(h, page, 'list', () => card(1).waitFor(), 'outlines')

    await card(5).click()
    await page.waitForURL(/#\/outline\/5$/)
  })

  it('says when the list cannot be read or fails, and still offers the wizard', async () => {
    // An answer without data is no empty list: the page says it could not read it.
    await h.control('/__control/faults', { method: 'GET', path: '/api/mobile/outline/my', code: 200, message: 'ok', times: 1 })
    let page = await openAt(h, '#/outline')
    await page.locator('.load-failure-text', { hasText: '加载失败：服务返回了无法识别的数据' }).waitFor()
    expect(await page.locator('.outline-empty').count()).toBe(0)

    await h.control('/__control/faults', { method: 'GET', path: '/api/mobile/outline/my', status: 500, message: '服务忙', times: 1 })
    page = await openAt(h, '#/outline')
    await page.locator('.load-failure-text', { hasText: '加载失败：服务忙' }).waitFor()
    expect(await page.locator('.outline-empty').count()).toBe(0)
    await page.locator('.outline-pill-button', { hasText: 'AI 开新书' }).click()
    await page.waitForURL(/#\/ai-open-book$/)
  })
})
