import type { Page } from 'playwright-core'
import { recordSummary, type Harness } from '../harness'
import { signedInPage } from '../editor-page/editorHelpers'

// Every scenario counts what the author would be misled by: lost (something the service sent that the
// page never shows), misplaced (raw technical text such as "[object Object]" or "NaN", an order or a
// count gone wrong), silent (a failure the page does not mention) and frozen (a page that stops
// answering, or renders far more than it shows). Each file of the matrix records its own line; the
// run adds the lines of one name together.

export type Tally = { lost: number; misplaced: number; silent: number; frozen: number }
export const CLEAN: Tally = { lost: 0, misplaced: 0, silent: 0, frozen: 0 }

export function faultsMatrix() {
  const results: ({ name: string } & Tally)[] = []
  return {
    async scenario(name: string, body: (t: Tally) => Promise<void>): Promise<Tally> {
      const t: Tally = { ...CLEAN }
      try {
        await body(t)
      } finally {
        results.push({ name, ...t })
      }
      return t
    },
    record(): void {
      const sum = (k: keyof Tally) => results.reduce((n, r) => n + r[k], 0)
      for (const r of results.filter((x) => x.lost + x.misplaced + x.silent + x.frozen)) console.log(`  faults in "${r.name}": ${JSON.stringify(r)}`)
      recordSummary(`RELIABILITY faults_and_answers scenarios=${results.length} lost=${sum('lost')} misplaced=${sum('misplaced')} silent=${sum('silent')} frozen=${sum('frozen')}`)
    },
  }
}

/** Text no page may show the author: a value printed raw, or the service's own routing error. */
export const RAW_TEXT = /\[object Object\]|\bNaN\b|undefined|no route for/

/** Where pages say a failed load or a refused route; none of it may be left from the row before. */
const SAID_ON_PAGE = '.load-failure, .detail-failed, .route-not-found'

/** A page that loads none of the pages under test, so nothing of the last row is still shown. */
export const NEUTRAL = '#/about'

/**
 * One signed-in page for a whole table: the app boots once and the rows go from route to route by
 * `location.hash`, each from the neutral page.
 */
export async function tablePage(h: Harness): Promise<Page> {
  const page = await signedInPage(h)
  await h.open(page, NEUTRAL)
  await page.locator('.about-page').waitFor()
  return page
}

/** Goes to `hash` from the neutral page, after the routes in front of the app are gone. */
export async function visit(page: Page, hash: string): Promise<void> {
  await page.evaluate((to) => (location.hash = to), NEUTRAL)
  await page.waitForFunction(
    ([to, said]) => location.hash === to && !!document.querySelector('.about-page') && !document.querySelector(said!),
    [NEUTRAL, SAID_ON_PAGE] as const,
  )
  await page.evaluate((to) => (location.hash = to), hash)
}

/** Ends a row on a shared page: the answers it put in front of the app go. */
export async function endRow(page: Page): Promise<void> {
  await page.unrouteAll({ behavior: 'ignoreErrors' })
}
