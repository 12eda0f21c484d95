import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { failWith, screenshotBothThemes } from '../home/homeHelpers'
import { asAuthor } from '../outlines/outlineHelpers'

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

describe('statistics page', () => {
  it('draws the year, the last 30 days and the books of the seeded author', async () => {
    const page = await shared.at('#/stats')
    await page.locator('.sp-week').first().waitFor()
    await expect(page.locator('.sp-week').count()).resolves.toBe(53)
    await expect(page.locator('.sp-dot').count()).resolves.toBe(30)
    const months = await page.locator('.sp-month').allInnerTexts()
    expect(months.filter(Boolean).length).toBeGreaterThanOrEqual(12)
    // One figure: the words on the author's shelf, as the profile and the ranking tell it.
    const { stats } = await asAuthor<{ stats: { total_words: number } }>(h, 'GET', '/api/mobile/me/profile')
    expect(stats.total_words).toBeGreaterThan(0)
    await expect(page.locator('.sp-cell-total .sp-number').innerText()).resolves.toBe(String(stats.total_words).replace(/\B(?=(\d{3})+$)/g, ','))
    expect(await page.locator('.sp-trend-sum').innerText()).toMatch(/^合计 [\d,]+ 字 · 日均 [\d,]+$/)
    const books = await page.locator('.sp-book').count()
    expect(books).toBeGreaterThan(0)
    expect(books).toBeLessThanOrEqual(8)
    await screenshotBothThemes(h, page, 'stats', () => page.locator('.sp-week').first().waitFor(), 'account')
  })

  it('shows the failure instead of zeros, and the figures after "重试"', async () => {
    await failWith(h, 'GET', '/api/mobile/me/writing-activity', '统计维护中', 1)
    const page = await shared.at('#/stats')
    await page.locator('.load-failure-text', { hasText: '加载失败：统计维护中' }).waitFor()
    await expect(page.locator('.sp-number, .sp-empty').count()).resolves.toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator('.sp-week').first().waitFor()
    await expect(page.locator('.load-failure').count()).resolves.toBe(0)
  })
})
