import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { STREAM_IDLE_LIMIT_MS, STREAM_IDLE_TEXT } from '@/eventStream'
import { startHarness, type Harness } from '../harness'
import { signedInPage } from '../editor-page/editorHelpers'
import { drawerReplies, drawerSend, openDrawer, pageSend, row, script, streamEnded, streamLog, wireText } from '../companion/companionHelpers'
import { CLEAN, faultsMatrix } from './matrix'

// A companion reply that stalls ends as a chapter AI reply does: after the same idle limit, with the
// same words, what arrived kept. The page's clock jumps over the limit; nothing waits it out.

let h: Harness
let page: Page
const matrix = faultsMatrix()

beforeAll(async () => {
  h = await startHarness()
  page = await signedInPage(h)
  await page.clock.install()
  await h.open(page, '#/stats')
})
afterAll(async () => {
  matrix.record()
  await h?.close()
})

/** The text of the stream the stand-in started last, once it has stalled after its pieces. */
async function stalled(): Promise<string> {
  const index = (await streamLog(h)).length - 1
  return wireText(await streamEnded(h, Math.max(0, index), ['stalled']))
}

async function leftByClient(): Promise<boolean> {
  const log = await streamLog(h)
  return log.at(-1)?.left_at != null
}

describe('a stalled companion stream ends at the idle limit', () => {
  it('the drawer keeps what arrived and says the time-out after it', async () => {
    const t = await matrix.scenario('companion idle limit: drawer', async (t) => {
      await openDrawer(page)
      await script(h, { stallAfter: 2, chunkDelayMs: 2 })
      await drawerSend(page, '讲个开头')
      const arrived = await stalled()
      await page.clock.fastForward(STREAM_IDLE_LIMIT_MS + 1_000)
      const want = `（出错：${STREAM_IDLE_TEXT}）`
      const ended = await page.locator('.ai-drawer-send:not(.is-stop)').waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!ended) t.frozen++
      const text = (await drawerReplies(page).last().innerText()).trim()
      if (!text.endsWith(want)) t.silent++
      if (!arrived || !text.startsWith(arrived)) t.lost++
      if (!(await leftByClient())) t.frozen++
      await page.locator('.ai-drawer-btn.is-close').click()
    })
    expect(t).toEqual(CLEAN)
  })

  it('the companion page keeps what arrived as the reply and says the time-out in a toast', async () => {
    const t = await matrix.scenario('companion idle limit: page', async (t) => {
      await page.evaluate(() => (location.hash = '#/ai-bot'))
      await row(page, 701).and(page.locator('.is-open')).waitFor()
      await script(h, { stallAfter: 2, chunkDelayMs: 2 })
      await pageSend(page, '讲个开头')
      await page.locator('.bot-msg.is-writing .bot-caret').waitFor()
      const arrived = await stalled()
      await page.clock.fastForward(STREAM_IDLE_LIMIT_MS + 1_000)
      const ended = await page.locator('.bot-send:not(.is-stop)').waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!ended) t.frozen++
      await page.locator('.n-message', { hasText: STREAM_IDLE_TEXT }).first().waitFor({ timeout: 10_000 }).catch(() => t.silent++)
      const kept = (await page.locator('.bot-msg.is-assistant:not(.is-writing)').last().innerText().catch(() => '')).trim()
      if (!arrived || !kept.includes(arrived)) t.lost++
      if (!(await leftByClient())) t.frozen++
    })
    expect(t).toEqual(CLEAN)
  })
})
