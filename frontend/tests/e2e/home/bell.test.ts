import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { pagesTextMatrix } from '../pagesText'
import { holdNext } from '../suggestions/suggestHelpers'
import { callUiStore, requests } from './homeHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One profile for the file, its clock installed once: each row loads the app afresh in it (the
// bell asks for its count when the app starts), signed in again after the stand-in's reset.
let kept: Page | null = null
beforeEach(async () => {
  // The last row's page leaves the app first, so nothing it still sends meets the reset's data.
  if (kept && !kept.isClosed()) {
    await kept.unrouteAll({ behavior: 'ignoreErrors' })
    await kept.goto('about:blank')
  }
  await h.control('/__control/reset', {})
})

const badge = (page: Page) => page.locator('.bell-button .bell-badge')
const row = (page: Page, title: string) => page.locator('.bell-panel .bell-row', { hasText: title })

async function openSignedIn(hash = '#/announcements'): Promise<Page> {
  let page = kept
  if (!page || page.isClosed()) {
    page = kept = await h.newPage({ signedIn: true })
    await page.clock.install()
  } else {
    // A small file of the build gives the origin's storage without starting the app.
    await page.goto(`${h.origin}/favicon.svg`)
    await page.evaluate(() => {
      for (const key of Object.keys(localStorage)) if (!/^quillora_(api_base|realtime_endpoint)$/.test(key)) localStorage.removeItem(key)
      sessionStorage.clear()
    })
    await h.signIn(page)
  }
  await h.open(page, hash)
  await page.locator('.bell-button').waitFor()
  return page
}

async function openPanel(page: Page): Promise<void> {
  await page.locator('.bell-button').click()
  await page.locator('.bell-panel .bell-row').first().waitFor()
}

describe('notification bell', () => {
  it('shows the unread total, marks a row read with the service count and marks all read', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openSignedIn()
    await expect.poll(() => badge(page).innerText()).toBe('27')
    await openPanel(page)
    await expect(page.locator('.bell-panel .bell-row').count()).resolves.toBe(20)
    // The panel lives on the body, outside the sidebar.
    expect(await page.evaluate(() => document.querySelector('.bell-panel')?.parentElement === document.body)).toBe(true)

    await row(page, '青柠在话题里回复了你').click()
    await page.locator('.bell-panel').waitFor({ state: 'detached' })
    await expect.poll(() => badge(page).innerText()).toBe('26')
    expect((await requests(h, '/read', 'POST')).map((r) => r.path)).toEqual(['/api/mobile/notifications/1/read'])

    // Text of the service stays text.
    await openPanel(page)
    await expect(row(page, '安全提醒').locator('.bell-row-title').innerText()).resolves.toBe('安全提醒 <b>请勿</b> 泄露验证码')
    expect(await row(page, '安全提醒').locator('img').count()).toBe(0)

    await page.locator('.bell-mark-all').click()
    await badge(page).waitFor({ state: 'detached' })
    await expect(page.locator('.bell-panel .bell-row.unread').count()).resolves.toBe(0)
    await expect(page.locator('.bell-mark-all').count()).resolves.toBe(0)
  })

  it('an older list answering after 全部已读 shows no row unread again', () =>
    matrix.row('bell: an older list after 全部已读', 'misplaced', async () => {
      const page = await openSignedIn()
      await expect.poll(() => badge(page).innerText()).toBe('27')
      const slow = await holdNext(page, 'GET', '/api/mobile/notifications')
      await page.locator('.bell-button').click()
      await slow.arrived
      await page.locator('.bell-button').click()
      await openPanel(page)
      await page.locator('.bell-mark-all').click()
      await badge(page).waitFor({ state: 'detached' })
      const answered = page.waitForEvent('requestfinished', (r) => new URL(r.url()).pathname === '/api/mobile/notifications')
      slow.release()
      await answered
      // The answer's handlers run in the page's next tasks; two task turns later they have.
      await page.evaluate(() => new Promise((r) => setTimeout(() => setTimeout(r, 0), 0)))
      expect(await page.locator('.bell-panel .bell-row.unread').count()).toBe(0)
      expect(await badge(page).count()).toBe(0)
    }))

  it('follows in-app links, ignores the overlay, opens the full page and closes on an outside click', async () => {
    const page = await openSignedIn()
    await openPanel(page)
    await row(page, '拼字房间 #1').click()
    await page.waitForURL(/#\/room\/1$/)

    await openPanel(page)
    await row(page, '小窗提醒').click()
    await page.locator('.bell-panel').waitFor({ state: 'detached' })
    expect(page.url()).toMatch(/#\/room\/1$/)

    await openPanel(page)
    await page.locator('main.content').click({ position: { x: 5, y: 5 } })
    await page.locator('.bell-panel').waitFor({ state: 'detached' })

    await openPanel(page)
    await page.locator('.bell-view-all').click()
    await page.waitForURL(/#\/notifications$/)
    await page.locator('.bell-panel').waitFor({ state: 'detached' })
  })

  it('polls every minute, shows 99+ and asks nothing while the sidebar is hidden', async () => {
    const page = await openSignedIn()
    await expect.poll(() => badge(page).innerText()).toBe('27')
    await h.control('/__control/notifications', { count: 100 })
    await page.clock.fastForward(60_000)
    await expect.poll(() => badge(page).innerText()).toBe('99+')

    await callUiStore(page, 'toggleFocus')
    await page.locator('.bell-button').waitFor({ state: 'detached' })
    await h.control('/__control/log', undefined, 'DELETE')
    await page.clock.fastForward(180_000)
    expect(await requests(h, '/api/mobile/notifications')).toEqual([])

    await page.locator('.focus-exit').click()
    await page.locator('.bell-button').waitFor()
    await expect.poll(async () => (await requests(h, '/unread-count')).length).toBe(1)
  })
})
