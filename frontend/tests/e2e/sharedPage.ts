import type { Page, Request } from 'playwright-core'
import { keepSessionsOverResets, type Harness } from './harness'
import { DISCARD_TITLE } from './pagesText'

// A file's rows on one signed-in page per author instead of a boot each: the page goes from row to
// row by the address bar, through a page that loads nothing of its own, so each row's route mounts
// afresh. Rows about a fresh load, a reload of a fresh profile, two windows or the page's clock keep
// pages of their own.

/** What a row leaves in the page's storage is forgotten, apart from the session and the service's address. */
const KEPT = ['quillora_token', 'quillora_user', 'quillora_api_base', 'quillora_realtime_endpoint', 'quillora_e2e_seeded']
const NEUTRAL = '#/about'
/** How long a save sent on the way out may take before the next row begins anyway. */
const LEAVE_SAVE_BOUND_MS = 10_000

const shared = new WeakMap<Harness, Map<number, Page>>()
const sharedSet = new WeakSet<Page>()

/** Whether the page is a shared one, which a row leaves open for the next. */
export const isShared = (page: Page): boolean => sharedSet.has(page)

/**
 * The toasts shown since the row began: one a row before left on screen is marked when the next
 * row takes the page over, so a row never takes it for its own.
 */
export const ROW_TOAST = '.n-message:not([data-earlier-row])'

/**
 * Gives the page to the next row: its storage back to the session and the service's address, and
 * the toasts on screen marked as the last row's.
 */
export async function forgetRow(page: Page): Promise<void> {
  await page.evaluate((kept) => {
    for (const key of Object.keys(localStorage)) if (!kept.includes(key)) localStorage.removeItem(key)
    sessionStorage.clear()
    for (const toast of document.querySelectorAll('.n-message')) toast.setAttribute('data-earlier-row', '')
  }, KEPT)
}

/** The harness's shared pages by author; the first call makes their sessions outlive resets. */
function pagesOf(h: Harness): Map<number, Page> {
  const known = shared.get(h)
  if (known) return known
  const pages = new Map<number, Page>()
  shared.set(h, pages)
  keepSessionsOverResets(h, (_token, userId) => pages.has(userId))
  return pages
}

/** Takes the page to the neutral route; a row may end with unsaved text on its page, which is dropped when leaving asks. */
async function leave(page: Page): Promise<void> {
  // What the route saves on its way out may still be on the wire when the neutral page shows.
  const inFlight = new Set<Request>()
  let settled: (() => void) | null = null
  const started = (r: Request) => void inFlight.add(r)
  const ended = (r: Request) => {
    inFlight.delete(r)
    if (!inFlight.size) settled?.()
  }
  page.on('request', started)
  page.on('requestfinished', ended)
  page.on('requestfailed', ended)
  try {
    await page.evaluate((to) => (location.hash = to), NEUTRAL)
    const discard = page.locator('.n-dialog', { hasText: DISCARD_TITLE })
    const about = page.locator('.about-page')
    while (!(await about.count())) {
      await about.or(discard).first().waitFor()
      if (await about.count()) break
      await discard.last().getByRole('button', { name: '放弃' }).click({ timeout: 5_000 }).catch(() => undefined)
      // The question answered fades out for a while: it is no question to answer again.
      await page.waitForFunction(
        (title) => document.querySelector('.about-page') || ![...document.querySelectorAll('.n-dialog')].some((d) => d.textContent?.includes(title)),
        DISCARD_TITLE,
      )
    }
    // A stream the neutral page opens would never end: that one is not waited for past a bound.
    if (inFlight.size) {
      let bound: ReturnType<typeof setTimeout> | undefined
      await Promise.race([
        new Promise<void>((resolve) => (settled = resolve)),
        new Promise<void>((resolve) => (bound = setTimeout(resolve, LEAVE_SAVE_BOUND_MS))),
      ])
      clearTimeout(bound)
    }
  } finally {
    page.off('request', started)
    page.off('requestfinished', ended)
    page.off('requestfailed', ended)
  }
}

/**
 * Takes the shared pages off the last row's route before the stand-in resets: what their pages
 * save on the way out lands in the last row's data, not in the next row's.
 */
export async function leaveShared(h: Harness): Promise<void> {
  for (const page of shared.get(h)?.values() ?? []) if (!page.isClosed()) await leave(page)
}

/**
 * Makes a page the row opened itself the author's shared page from now on: one in the shared page's
 * profile, or a file's own first page opened with options of its own (a locale, init scripts).
 */
export function adoptShared(h: Harness, page: Page, userId = 1): void {
  pagesOf(h).set(userId, page)
  sharedSet.add(page)
}

/**
 * The author's shared page at `hash` (a route of the app, e.g. "#/practice"). The first call boots
 * it; later ones take it there from the last row's route with its storage back to the session. A
 * row that closed the page or its context gets a new one.
 */
export async function sharedPage(h: Harness, hash: string, userId = 1): Promise<Page> {
  const pages = pagesOf(h)
  const known = pages.get(userId)
  if (known && !known.isClosed()) {
    await known.unrouteAll({ behavior: 'ignoreErrors' })
    await leave(known)
    await forgetRow(known)
    await known.evaluate((to) => (location.hash = to), hash)
    return known
  }
  const page = await h.newPage({ signedIn: true, userId })
  pages.set(userId, page)
  sharedSet.add(page)
  await h.open(page, hash)
  return page
}
