import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { signedInPage } from '../home/homeHelpers'
import { motionEnded } from '../motion'

export const SETTINGS = '/api/mobile/worldbuild'
export const CHAT_STREAM = '**/messages/stream'

/** A signed-in page on a route of the app. */
export async function openAt(h: Harness, hash: string): Promise<Page> {
  const page = await signedInPage(h)
  await h.open(page, hash)
  return page
}

/** The next character reply comes with its pieces 2 ms apart instead of the stand-in's 40. */
export const quickReply = (h: Harness) => h.control('/__control/streams', { path: CHAT_STREAM, chunkDelayMs: 2, times: 1 })

export const card = (page: Page, name: string) => page.locator('.wb-card', { has: page.locator('.wb-card-name', { hasText: name }) })
export const tabCount = (page: Page, type: string) => page.locator(`.wb-tab[data-type="${type}"] .wb-tab-count`).innerText()
/** Hovering shows a card's actions; the click lands on the action, not the card. */
export async function cardAction(page: Page, name: string, action: string): Promise<void> {
  const c = card(page, name)
  await c.hover()
  await motionEnded(page)
  await c.locator('.wb-act', { hasText: action }).click()
}

