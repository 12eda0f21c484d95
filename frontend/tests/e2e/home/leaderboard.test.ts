import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { asAuthor } from '../outlines/outlineHelpers'
import { failWith, screenshotBothThemes } from './homeHelpers'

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

async function openPage(userId = 1): Promise<Page> {
  const page = await shared.at('#/leaderboard', { userId })
  await page.locator('.leaderboard-page .rank-row').first().waitFor()
  return page
}

describe('leaderboard page', () => {
  it('shows the ranking with the own row where the shelf\'s total puts it, and the pill', async () => {
    const page = await openPage()
    const rows = page.locator('.rank-row')
    await expect(rows.count()).resolves.toBe(20)
    await expect(page.locator('.my-rank').innerText()).resolves.toBe('我是第 20 名')

    const own = page.locator('.rank-row.is-me')
    await expect(own.count()).resolves.toBe(1)
    await expect(own.locator('.place').innerText()).resolves.toBe('#20')
    await expect(own.locator('.name').innerText()).resolves.toBe('林墨')
    // One figure: the words on the author's shelf, as the profile and the statistics tell it.
    const { stats } = await asAuthor<{ stats: { total_words: number } }>(h, 'GET', '/api/mobile/me/profile')
    await expect(own.locator('.words-number').innerText()).resolves.toBe(String(stats.total_words).replace(/\B(?=(\d{3})+$)/g, ','))
    await expect(rows.nth(0).locator('.words-number').innerText()).resolves.toBe('2,650,000')
    await expect(rows.nth(1).locator('.place').innerText()).resolves.toBe('🥈')
    const look = await own.evaluate((el) => {
      const s = getComputedStyle(el)
      const rgb = (name: string) => {
        const probe = document.createElement('div')
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue(name).trim()
        document.body.append(probe)
        const value = getComputedStyle(probe).color
        probe.remove()
        return value
      }
      return { border: s.borderTopColor, brandRgb: rgb('--brand-primary'), background: s.backgroundColor, tintRgb: rgb('--brand-primary-tint'), image: s.backgroundImage }
    })
    expect(look.border).toBe(look.brandRgb)
    expect(look.background).toBe(look.tintRgb)
    expect(look.image).toBe('none')
    expect(await rows.nth(1).evaluate((el) => getComputedStyle(el).backgroundImage)).toContain('linear-gradient')

    const first = rows.nth(0)
    await expect(first.locator('.place').innerText()).resolves.toBe('🥇')
    expect(await first.evaluate((el) => getComputedStyle(el).borderTopColor)).toBe('rgb(245, 158, 11)')
    await expect(rows.nth(3).locator('.place').innerText()).resolves.toBe('#4')

    await screenshotBothThemes(h, page, 'leaderboard', () => page.locator('.rank-row.is-me').waitFor())
  })

  it('has no own row or pill for the reviewer', async () => {
    const page = await openPage(2)
    await expect(page.locator('.rank-row').count()).resolves.toBe(20)
    await expect(page.locator('.rank-row.is-me').count()).resolves.toBe(0)
    await expect(page.locator('.my-rank').count()).resolves.toBe(0)
  })

  it('shows a failed load with the service message, not the empty text', async () => {
    await failWith(h, 'GET', '/api/mobile/leaderboard/writers', '排行榜计算中')
    const page = await shared.at('#/leaderboard')
    await page.locator('.load-failure-text', { hasText: '加载失败：排行榜计算中' }).waitFor()
    expect(await page.locator('.state').count()).toBe(0)
  })
})
