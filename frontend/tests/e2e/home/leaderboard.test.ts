import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { failWith, screenshotBothThemes } from './homeHelpers'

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

async function openPage(userId = 1): Promise<Page> {
  const page = await h.newPage({ signedIn: true, userId })
  await h.open(page, '#/leaderboard')
  await page.locator('.leaderboard-page .rank-row').first().waitFor()
  return page
}

describe('leaderboard page', () => {
  it('shows the ranking with the own row at place 2 and the pill', async () => {
    const page = await openPage()
    const rows = page.locator('.rank-row')
    await expect(rows.count()).resolves.toBe(20)
    await expect(page.locator('.my-rank').innerText()).resolves.toBe('我是第 2 名')

    const own = page.locator('.rank-row.is-me')
    await expect(own.count()).resolves.toBe(1)
    await expect(own.locator('.place').innerText()).resolves.toBe('🥈')
    await expect(own.locator('.name').innerText()).resolves.toBe('林墨')
    await expect(own.locator('.words-number').innerText()).resolves.toBe('1,200,000')
    const look = await own.evaluate((el) => {
      const s = getComputedStyle(el)
      const brand = getComputedStyle(document.documentElement).getPropertyValue('--brand-primary').trim()
      const probe = document.createElement('div')
      probe.style.color = brand
      document.body.append(probe)
      const brandRgb = getComputedStyle(probe).color
      probe.remove()
      return { border: s.borderTopColor, brandRgb, image: s.backgroundImage }
    })
    expect(look.border).toBe(look.brandRgb)
    expect(look.image).toContain('linear-gradient')

    const first = rows.nth(0)
    await expect(first.locator('.place').innerText()).resolves.toBe('🥇')
    expect(await first.evaluate((el) => getComputedStyle(el).borderTopColor)).toBe('rgb(245, 158, 11)')
    await expect(rows.nth(3).locator('.place').innerText()).resolves.toBe('#4')

    await screenshotBothThemes(h, page, 'leaderboard', () => page.locator('.rank-row.is-me').waitFor())
    await page.context().close()
  })

  it('has no own row or pill for the reviewer', async () => {
    const page = await openPage(2)
    await expect(page.locator('.rank-row').count()).resolves.toBe(20)
    await expect(page.locator('.rank-row.is-me').count()).resolves.toBe(0)
    await expect(page.locator('.my-rank').count()).resolves.toBe(0)
    await page.context().close()
  })

  it('shows a failed load with the service message, not the empty text', async () => {
    await failWith(h, 'GET', '/api/mobile/leaderboard/writers', '排行榜计算中')
    const page = await h.newPage({ signedIn: true })
    await h.open(page, '#/leaderboard')
    await page.locator('.load-failure-text', { hasText: '加载失败：排行榜计算中' }).waitFor()
    expect(await page.locator('.state').count()).toBe(0)
    await page.context().close()
  })
})
