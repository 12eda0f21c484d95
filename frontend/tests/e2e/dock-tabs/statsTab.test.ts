import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { asDevice, clearFaults, fault, resetShared } from '../editor-page/editorHelpers'
import { dockTabAt, panel } from './dockTabsHelpers'

let h: Harness
const shared = useSharedPage(() => h)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

const REVENUE = '/api/mobile/notebook/books/1/revenue-config'
const revenueDialog = (page: Page) => page.locator('.revenue-dialog')
const field = (page: Page, name: string) => revenueDialog(page).locator(`[data-field="${name}"] input`)

async function totalWords(page: Page): Promise<number> {
  return Number((await panel(page).locator('.book-words').innerText()).replace(/\D/g, ''))
}

describe('statistics tab', () => {
  it('shows the chapter towards its target, and its edit button sets a new target', async () => {
    await asDevice(h).save(101, '第一章 起雾的早晨', '字'.repeat(1500))
    const page = await dockTabAt(shared, '统计')
    await panel(page).locator('.ring-percent', { hasText: '50%' }).waitFor()
    await expect(panel(page).locator('.target-value').innerText()).resolves.toBe('3000 字')
    await expect(panel(page).locator('.written-value').innerText()).resolves.toBe('1500 字')
    await expect(panel(page).locator('[data-figure="speed"] .figure-value').innerText()).resolves.toBe('0')
    expect(await panel(page).locator('.book-chapters').innerText()).toMatch(/^\d+ 章$/)

    await panel(page).locator('.edit-target').click()
    const dialog = page.locator('.chapter-target-dialog')
    await dialog.waitFor()
    await dialog.locator('.target-preset', { hasText: '5000' }).click()
    await dialog.locator('.target-save').click()
    await toast(page, '已更新本章目标')
    // Polled for its text, so a pill that never moves says what it shows instead.
    await expect.poll(() => page.locator('.progress-pill').allTextContents(), { timeout: 30_000 }).toEqual(['1500 / 5000'])
    await panel(page).locator('.ring-percent', { hasText: '30%' }).waitFor()
    await expect(panel(page).locator('.target-value').innerText()).resolves.toBe('5000 字')
    await screenshotBothThemes(h, page, 'stats-tab', () => panel(page).locator('.ring-percent', { hasText: '30%' }).waitFor(), 'editor')
  })

  it('estimates royalties, previews other terms and saves them as numbers', async () => {
    const page = await dockTabAt(shared, '统计')
    await expect(panel(page).locator('.revenue-mode-pill').innerText()).resolves.toBe('千字+分成')
    const words = await totalWords(page)
    const share = ((words / 1000) * 0.05 * 30000 * 60) / 100
    await panel(page).locator('.revenue-amount', { hasText: `¥ ${share.toFixed(2)}` }).waitFor()
    await expect(panel(page).locator('.revenue-note').innerText()).resolves.toBe('千字 ¥0.05 × 均订 30000 × 分成 60%')

    await panel(page).locator('.revenue-settings').click()
    await revenueDialog(page).waitFor()
    await expect(revenueDialog(page).locator('.revenue-preview').innerText()).resolves.toContain(`预览（按当前全书 ${words} 字）`)
    // An emptied field counts as 0.
    await field(page, 'share_avg_subs').fill('')
    await field(page, 'share_avg_subs').blur()
    await revenueDialog(page).locator('.revenue-preview-amount', { hasText: '¥ 0.00' }).waitFor()
    await revenueDialog(page).locator('[data-mode="flat"]').click()
    await expect(revenueDialog(page).locator('.revenue-description').innerText()).resolves.toContain('按千字单价直接结算')
    await field(page, 'flat_price_per_kword').fill('80')
    await field(page, 'flat_price_per_kword').blur()
    const flat = ((words / 1000) * 80).toFixed(2)
    await revenueDialog(page).locator('.revenue-preview-amount', { hasText: `¥ ${flat}` }).waitFor()
    // The card keeps the saved terms until the dialog saves.
    await expect(panel(page).locator('.revenue-mode-pill').innerText()).resolves.toBe('千字+分成')

    await revenueDialog(page).locator('.revenue-save').click()
    await toast(page, '已保存稿酬配置')
    await revenueDialog(page).waitFor({ state: 'detached' })
    await expect(panel(page).locator('.revenue-mode-pill').innerText()).resolves.toBe('千字买断')
    await panel(page).locator('.revenue-amount', { hasText: `¥ ${flat}` }).waitFor()
    await expect(panel(page).locator('.revenue-note').innerText()).resolves.toBe('千字买断 ¥80')
    const [put] = await requests(h, REVENUE, 'PUT')
    expect(put!.body).toEqual({
      mode: 'flat',
      flat_price_per_kword: 80,
      share_price_per_kword: 0.05,
      share_avg_subs: 0,
      share_split_percent: 60,
      mixed_flat_words: 0,
    })

    // Loaded afresh, the terms come from the service.
    await page.reload()
    await page.locator('.tool-dock-panel .revenue-mode-pill', { hasText: '千字买断' }).waitFor()
  })

  it('keeps the dialog open with the service message when saving fails; cancel drops the copy', async () => {
    const page = await dockTabAt(shared, '统计')
    await panel(page).locator('.revenue-settings').click()
    await revenueDialog(page).locator('[data-mode="mixed"]').click()
    await expect(revenueDialog(page).locator('.revenue-field').count()).resolves.toBe(5)
    await fault(h, { method: 'PUT', path: REVENUE, status: 500, message: '服务忙', times: 1 })
    await revenueDialog(page).locator('.revenue-save').click()
    await toast(page, '保存失败：服务忙')
    await expect(revenueDialog(page).isVisible()).resolves.toBe(true)
    await expect(revenueDialog(page).locator('[data-mode="mixed"]').getAttribute('aria-selected')).resolves.toBe('true')
    await clearFaults(h)
    await revenueDialog(page).locator('.revenue-cancel').click()
    await revenueDialog(page).waitFor({ state: 'detached' })
    await expect(panel(page).locator('.revenue-mode-pill').innerText()).resolves.toBe('千字+分成')
    await panel(page).locator('.revenue-settings').click()
    await expect(revenueDialog(page).locator('[data-mode="share"]').getAttribute('aria-selected')).resolves.toBe('true')
  })
})
