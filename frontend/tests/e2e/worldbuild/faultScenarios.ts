import { afterAll, beforeAll, beforeEach, expect } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { useSharedPage, type SharedPage } from '../home/sharedPage'
import { card } from './worldbuildHelpers'

// World-building under faults, in two files (character chat; images and records), each with its own
// stand-in. Each scenario answers what went wrong: chat text in the wrong conversation or kept after
// an error, records stored twice, typed text lost, toasts or dialogs after the page was left. The
// files' RELIABILITY lines add up.

export let h: Harness
/** The file's one signed-in page; rows reach their route from the about page. */
export let shared: SharedPage
const results: { name: string; wrong: string[] }[] = []

export function useScenarioRun(): void {
  shared = useSharedPage(() => h)
  beforeAll(async () => {
    h = await startHarness()
  })
  afterAll(async () => {
    for (const r of results.filter((x) => x.wrong.length)) console.log(`  wrong in "${r.name}": ${r.wrong.join('; ')}`)
    const wrong = results.reduce((n, r) => n + r.wrong.length, 0)
    recordSummary(`RELIABILITY worldbuild_ai scenarios=${results.length} wrong=${wrong}`)
    await h?.close()
  })
  beforeEach(async () => {
    await shared.reset()
    await h.control('/__control/worldbuild', { imageDelayMs: 0 })
  })
}

export async function scenario(name: string, run: (wrong: string[]) => Promise<void>): Promise<void> {
  const wrong: string[] = []
  await run(wrong)
  results.push({ name, wrong })
  expect(wrong).toEqual([])
}

/** Whatever still speaks once the page is gone. */
export async function afterLeaving(page: Page, wrong: string[]): Promise<void> {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))))
  const toasts = await page.locator('.n-message').allInnerTexts()
  if (toasts.length) wrong.push(`toasts after leaving: ${toasts.join(' / ')}`)
  if (await page.locator('.wb-chat, .wb-img-dialog').count()) wrong.push('a dialog after leaving')
}
export const leave = async (page: Page) => {
  await page.evaluate(() => (location.hash = '#/workspace'))
  await page.waitForURL(/#\/workspace/)
  // The next page may still be loading: the world-building page is left once it is gone.
  await page.locator('.wb-page').waitFor({ state: 'detached' })
}
export const back = async (page: Page) => {
  await page.evaluate(() => (location.hash = '#/worldbuild/1'))
  await card(page, '沈棠').waitFor()
}
