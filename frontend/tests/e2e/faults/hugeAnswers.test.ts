import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { answerWith, LIST_PAGES } from './answerShapes'
import { CLEAN, endRow, faultsMatrix, tablePage, visit } from './matrix'

let h: Harness
let page: Page
const matrix = faultsMatrix()

beforeAll(async () => {
  h = await startHarness()
  page = await tablePage(h)
})
afterAll(async () => {
  matrix.record()
  await h?.close()
})

/** A page that renders ten thousand rows holds far more elements than any window of them does. */
const ELEMENTS_OF_A_WINDOW = 6_000
/** Generous beside the 1 s the author allows, so a busy machine never fails a page that keeps answering. */
const ANSWER_WATCHDOG_MS = 5_000

/** The page's element count once it answers a frame again, or null when it did not within the watchdog. */
async function answeringSize(page: Page): Promise<number | null> {
  const answered = page.evaluate(
    () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(document.querySelectorAll('*').length)))),
  )
  let timer: ReturnType<typeof setTimeout> | undefined
  const late = new Promise<null>((resolve) => (timer = setTimeout(() => resolve(null), ANSWER_WATCHDOG_MS)))
  return Promise.race([answered, late]).finally(() => clearTimeout(timer))
}

describe('list pages under a 10,000-record answer', () => {
  it.each(LIST_PAGES.map((p) => [p.name, p] as const))('%s keeps answering and renders a window, not every row', async (name, p) => {
    const t = await matrix.scenario(`10,000 records: ${name}`, async (t) => {
      await answerWith(page, p.path, { code: 200, message: 'ok', data: p.data(10_000) })
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === p.path)
      await visit(page, p.hash)
      await answered
      const size = await answeringSize(page)
      if (size === null || size > ELEMENTS_OF_A_WINDOW) {
        t.frozen++
        console.log(`  ${name}: ${size === null ? 'no answer' : `${size} elements`}`)
      } else {
        const shown = await page.waitForFunction(() => document.body.innerText.includes('第1条'), undefined, { timeout: 10_000 }).then(() => true, () => false)
        if (!shown) t.lost++
      }
      await endRow(page)
    })
    expect(t).toEqual(CLEAN)
  })
})
