import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { WebElement } from 'selenium-webdriver'
import { By, colourCount, SHELL_VERSION, startLane, type Lane } from './harness'

// The about page's main road in the authors' engine.

let lane: Lane

beforeAll(async () => {
  lane = await startLane()
})
afterAll(async () => {
  await lane?.close()
})
beforeEach(async () => {
  await lane.control('/__control/reset', {})
})

async function clickText(css: string, text: string): Promise<void> {
  const el = await lane.driver.wait(async () => {
    for (const e of await lane.driver.findElements(By.css(css))) if ((await e.getText()).includes(text)) return e
    return null
  }, 15_000)
  await (el as WebElement).click()
}

describe('account pages in the shell', () => {
  it('about shows the running version and the questions', async () => {
    await lane.signIn()
    await lane.open('#/about')
    await lane.waitFor(() => document.querySelector('.ab-version')?.textContent === `v${SHELL_VERSION}`)
    await clickText('.ab-row', '常见问题 Q&A')
    await lane.waitFor(() => document.querySelectorAll('.ab-faq-q').length === 5)
    expect(colourCount(await lane.screenshot('about-light'))).toBeGreaterThan(8)
  })
})
