import { describe, expect, it } from 'vitest'
import type { WebElement } from 'selenium-webdriver'
import { By, colourCount, paintedShot, WAIT_MS, type Lane } from './harness'
import { useLane } from './useLane'
import { inRoom } from './roomWaits'

// The bell and the notifications page in the authors' engine: badge, panel, a row's link, the page's detail and action.

let lane: Lane

useLane((l) => (lane = l))

/** Clicks the first element of css whose text holds text, once there is one. */
async function clickText(css: string, text: string): Promise<void> {
  const el = await lane.driver.wait(async () => {
    for (const e of await lane.driver.findElements(By.css(css))) if ((await e.getText()).includes(text)) return e
    return null
  }, WAIT_MS, `no ${css} holding ${text}`)
  await lane.click(el as WebElement)
}

describe('notifications in the shell', () => {
  it('shows the badge, follows a row of the panel, and opens a message from the page', async () => {
    await lane.signIn()
    await lane.open('#/notifications')
    await lane.waitFor(() => document.querySelector('.bell-button .bell-badge')?.textContent === '27')

    await lane.click('.bell-button')
    await lane.find('.bell-panel .bell-row')
    // Past the fade-in, the panel on the body is drawn over the page.
    await lane.waitFor(() => getComputedStyle(document.querySelector('.bell-panel')!).opacity === '1')
    const { png, rects: rows, blank } = await paintedShot(lane, '.bell-panel .bell-row', 'notifications-light')
    expect(colourCount(png)).toBeGreaterThan(16)
    expect(rows.length).toBeGreaterThan(3)
    expect(blank).toEqual([])
    await clickText('.bell-panel .bell-row', '拼字房间 #1')
    await inRoom(lane, '晨间冲刺')
    await lane.waitFor(() => !document.querySelector('.bell-panel'))

    await lane.open('#/notifications')
    await clickText('.notifications-page .item', '青柠')
    await lane.find('.notification-detail .panel-quote')
    expect(await lane.driver.executeScript(() => document.querySelector('.notification-detail .panel-quote')?.textContent)).toBe(
      '同意你说的，第一章就该让主角出场。\n第二段的钩子也很关键。',
    )
    await clickText('.notification-detail button', '关闭')
    await lane.waitFor(() => !document.querySelector('.notification-detail'))
    await clickText('.notifications-page .item', '拼字房间 #1')
    await clickText('.notification-detail .detail-action', '跳转处理')
    await inRoom(lane, '晨间冲刺')
  })
})
