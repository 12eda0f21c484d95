import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes } from '../home/homeHelpers'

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

const invitation = (name: string, code: string) =>
  `白露 邀请你在「Quillora」一起冲一段码字！\n房间：${name}\n口令：${code}\n复制这段话，打开Quillora会自动加入。`

const offer = (page: Page) => page.locator('.n-dialog', { hasText: '检测到邀请口令' })

/** The workspace with the clipboard readable and the page's clock under the test's hand. */
async function openWorkspace(): Promise<Page> {
  const page = await h.newPage({ signedIn: true })
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
  await page.clock.install()
  await h.open(page, '#/workspace')
  await page.locator('.layout-shell').waitFor()
  return page
}

async function copyAndFocus(page: Page, text: string): Promise<void> {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text)
  // Focus checks are at least a second apart.
  await page.clock.fastForward(1_100)
  await page.evaluate(() => window.dispatchEvent(new Event('focus')))
}

describe('invitation codes on the clipboard', () => {
  it('offers a copied invitation on refocus; "加入房间" joins and opens the room', async () => {
    const page = await openWorkspace()
    await copyAndFocus(page, invitation('晨间冲刺', '晨光万字'))
    await offer(page).waitFor()
    await expect(offer(page).innerText()).resolves.toContain('晨间冲刺 （口令：晨光万字）正在 等待开车，要加入吗？')
    await screenshotBothThemes(h, page, 'invite-offer', () => offer(page).waitFor(), 'rooms')

    await offer(page).locator('button', { hasText: '加入房间' }).click()
    await page.waitForURL(/#\/room\/1$/)
    const room = await (await fetch(`${h.origin}/api/mobile/rooms/1`, { headers: { Authorization: `Bearer ${await token(page)}` } })).json()
    expect(room.data.members.map((m: { user_id: number }) => m.user_id)).toContain(1)
    await page.context().close()
  })

  it('"不了" closes; the same code within 5 minutes offers nothing, after them it offers again', async () => {
    const page = await openWorkspace()
    await copyAndFocus(page, invitation('晨间冲刺', '晨光万字'))
    await offer(page).locator('button', { hasText: '不了' }).click()
    await offer(page).waitFor({ state: 'detached' })
    expect(await requests(h, '/api/mobile/rooms/1/join', 'POST')).toEqual([])

    // The same text again, then another room's: only the other one is offered.
    await copyAndFocus(page, invitation('晨间冲刺', '晨光万字'))
    await copyAndFocus(page, invitation('接力夜话', '夜话接力'))
    await offer(page).waitFor()
    await expect(offer(page).innerText()).resolves.toContain('接力夜话')
    expect(await page.locator('.n-dialog').count()).toBe(1)
    await offer(page).locator('button', { hasText: '不了' }).click()
    await offer(page).waitFor({ state: 'detached' })

    await page.clock.fastForward(300_000)
    await copyAndFocus(page, invitation('晨间冲刺', '晨光万字'))
    await offer(page).waitFor()
    await expect(offer(page).innerText()).resolves.toContain('晨间冲刺')
    const lookups = await requests(h, '/api/mobile/rooms/by-code/', 'GET')
    expect(lookups).toHaveLength(3)
    await page.context().close()
  })
})

async function token(page: Page): Promise<string> {
  return page.evaluate(() => localStorage.getItem('quillora_token') ?? '')
}
