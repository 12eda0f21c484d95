import { afterAll } from 'vitest'
import type { BrowserContext, Page, Request } from 'playwright-core'
import { screenshotPath, type Harness } from '../harness'
import { signedInPage } from './homeHelpers'

/** Where every row starts: a page that loads none of the routes' calls. */
const NEUTRAL = '#/about'

export interface AtOptions {
  /** The seeded user whose session the page holds; 1 unless given. */
  userId?: number
  /** Paths whose answers the route has received before `at` returns. */
  responses?: string[]
}

export interface SharedPage {
  /**
   * The file's signed-in page on `hash`. The app boots once per file (again only after a row signed
   * out or changed the user); each row reaches its route from the about page, with the last row's
   * page, dialogs, toasts and request routes gone.
   */
  at(hash: string, options?: AtOptions): Promise<Page>
  /** The stand-in's reset, keeping the page's session valid across it. */
  reset(): Promise<void>
  /** Drops the page: the next row boots a fresh one (a row that left a clock or a shell behind). */
  discard(): Promise<void>
}

export interface SharedPageOptions {
  /** Runs on each new profile before the app's first load, e.g. to install the page's clock. */
  prepare?: (context: BrowserContext) => Promise<void>
  /**
   * A row for another user signs the same profile in as that user and loads the app again, with
   * the page's storage back to the session, instead of booting a profile of its own. For files
   * whose rows keep nothing per user beyond local and session storage.
   */
  switchUsers?: boolean
}

/** What a change of user keeps of the page's local storage: the service's address and the profile's seeding. */
const KEPT_OVER_SWITCH = ['quillora_api_base', 'quillora_realtime_endpoint', 'quillora_e2e_seeded']

export function useSharedPage(harness: () => Harness, options: SharedPageOptions = {}): SharedPage {
  let page: Page | null = null
  let user = 1
  let token: string | null = null
  // The page a reset has just taken to the about page, its session checked: the row's first `at`
  // goes straight to its route.
  let leftByReset: Page | null = null

  afterAll(async () => {
    await page?.context().close().catch(() => undefined)
  })

  const storedToken = (p: Page) => p.evaluate(() => localStorage.getItem('quillora_token')).catch(() => null)

  const answered = (p: Page, paths: string[]) => paths.map((path) => p.waitForResponse((res) => new URL(res.url()).pathname === path))

  // Requests still on their way when a row ends would land in the next row's stand-in.
  const inflight = new Set<Request>()
  let settled: (() => void) | null = null
  const done = (req: Request) => {
    inflight.delete(req)
    if (!inflight.size) settled?.()
  }
  const quiet = (p: Page) =>
    inflight.size
      ? Promise.race([
          new Promise<void>((r) => (settled = r)),
          p.waitForEvent('close').then(() => undefined),
          // A request the page keeps open for good (a held stream) does not stop the file.
          new Promise<void>((r) => setTimeout(r, 10_000)),
        ]).finally(() => (settled = null))
      : Promise.resolve()

  async function boot(hash: string, userId: number, responses: string[]): Promise<Page> {
    await discard()
    const h = harness()
    const p = await signedInPage(h, userId)
    await options.prepare?.(p.context())
    p.on('request', (req) => {
      // Only the app's calls of the stand-in can change what it holds; images and scripts cannot.
      if ((req.resourceType() === 'fetch' || req.resourceType() === 'xhr') && req.url().startsWith(h.origin)) inflight.add(req)
    })
    p.on('requestfinished', done)
    p.on('requestfailed', done)
    page = p
    user = userId
    const waits = answered(p, responses)
    await h.open(p, hash)
    await Promise.all(waits)
    token = await storedToken(p)
    return p
  }

  /** The same profile signed in as `userId`, loaded afresh at `hash`. */
  async function switchUser(p: Page, hash: string, userId: number, responses: string[]): Promise<Page> {
    const h = harness()
    await toNeutral(p)
    await quiet(p)
    const { token: fresh, user: who } = await h.control<{ token: string; user: unknown }>('/__control/token', { userId })
    await p.evaluate(
      ([kept, t, u, to]) => {
        for (const key of Object.keys(localStorage)) if (!(kept as string[]).includes(key)) localStorage.removeItem(key)
        sessionStorage.clear()
        localStorage.setItem('quillora_token', t as string)
        localStorage.setItem('quillora_user', u as string)
        // The address the load starts at; no navigation of its own.
        history.replaceState(history.state, '', to as string)
      },
      [KEPT_OVER_SWITCH, fresh, JSON.stringify(who), hash] as const,
    )
    user = userId
    token = fresh
    const waits = answered(p, responses)
    await p.reload()
    await Promise.all(waits)
    return p
  }

  async function discard(): Promise<void> {
    const old = page
    page = null
    token = null
    leftByReset = null
    inflight.clear()
    await old?.context().close().catch(() => undefined)
  }

  /** Leaves the last row's route; a dialog still holding typed text is let go. */
  async function toNeutral(p: Page): Promise<void> {
    await p.unrouteAll({ behavior: 'ignoreErrors' })
    // A tab a row opened would keep this one in the background, where its timers are slowed.
    for (const other of p.context().pages()) if (other !== p) await other.close().catch(() => undefined)
    await p.bringToFront()
    const discardButton = p.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).getByRole('button', { name: '放弃' })
    await p.evaluate((to) => (location.hash = to), NEUTRAL)
    const about = p.locator('.about-page')
    for (;;) {
      await about
        .or(discardButton)
        .first()
        .waitFor()
        .catch(async (error: unknown) => {
          await p.screenshot({ path: screenshotPath('shared-page-stuck') }).catch(() => undefined)
          console.log('[shared page] stuck at', p.url(), await p.locator('.n-dialog, .n-modal').allInnerTexts().catch(() => []))
          throw error
        })
      if (await about.isVisible()) break
      await discardButton.click().catch(() => undefined)
    }
    // Dialogs opened by the app's services outlive a route; toasts are dropped rather than waited out.
    if (await p.locator('.n-dialog').count()) {
      await p.keyboard.press('Escape')
      await p.locator('.n-dialog').first().waitFor({ state: 'detached' })
    }
    await p.evaluate(() => document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove()))
  }

  return {
    async at(hash, { userId = 1, responses = [] } = {}) {
      const p = page
      const justReset = p !== null && p === leftByReset && userId === user
      leftByReset = null
      if (justReset && !p.isClosed()) {
        // A toast the last row's late answers brought goes with the last row's; a dialog they opened
        // sends the page the long way round.
        const waits = answered(p, responses)
        const went = await p.evaluate(
          ([from, to]) => {
            if (location.hash !== from || document.querySelector('.n-dialog')) return false
            document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove())
            location.hash = to!
            return true
          },
          [NEUTRAL, hash] as const,
        )
        if (went) {
          await Promise.all(waits)
          return p
        }
        for (const wait of waits) wait.catch(() => undefined)
      }
      if (!p || p.isClosed() || !token || (await storedToken(p)) !== token) return boot(hash, userId, responses)
      if (userId !== user) return options.switchUsers ? switchUser(p, hash, userId, responses) : boot(hash, userId, responses)
      await toNeutral(p)
      const waits = answered(p, responses)
      await p.evaluate((to) => (location.hash = to), hash)
      await Promise.all(waits)
      return p
    },

    async reset() {
      const h = harness()
      const p = page
      leftByReset = null
      // The last row's page is left, and what it still sends has landed, before the stand-in starts again.
      if (p && !p.isClosed()) {
        // A row that signed out or changed the session leaves a page the next row cannot use.
        if (!token || (await storedToken(p)) !== token) await discard()
        else {
          await toNeutral(p)
          await quiet(p)
        }
      }
      await h.control('/__control/reset', {})
      if (page && token) {
        await h.control('/__control/token', { userId: user, token })
        leftByReset = page
      }
    },

    discard,
  }
}

/** The workspace of the shared page, once the shelf, the goal and today's characters have answered. */
export async function sharedWorkspace(shared: SharedPage, userId = 1): Promise<Page> {
  const page = await shared.at('#/workspace', { userId, responses: ['/api/mobile/me/profile', '/api/mobile/me/writing-activity'] })
  await page.locator('.hero-title').waitFor()
  await page.locator('.add-create').waitFor()
  return page
}
