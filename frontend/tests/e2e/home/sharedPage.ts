import { afterAll } from 'vitest'
import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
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

export function useSharedPage(harness: () => Harness): SharedPage {
  let page: Page | null = null
  let user = 1
  let token: string | null = null

  afterAll(async () => {
    await page?.context().close().catch(() => undefined)
  })

  const storedToken = (p: Page) => p.evaluate(() => localStorage.getItem('quillora_token')).catch(() => null)

  const answered = (p: Page, paths: string[]) => paths.map((path) => p.waitForResponse((res) => new URL(res.url()).pathname === path))

  async function boot(hash: string, userId: number, responses: string[]): Promise<Page> {
    await discard()
    const h = harness()
    const p = await signedInPage(h, userId)
    page = p
    user = userId
    const waits = answered(p, responses)
    await h.open(p, hash)
    await Promise.all(waits)
    token = await storedToken(p)
    return p
  }

  async function discard(): Promise<void> {
    const old = page
    page = null
    token = null
    await old?.context().close().catch(() => undefined)
  }

  /** Leaves the last row's route; a dialog still holding typed text is let go. */
  async function toNeutral(p: Page): Promise<void> {
    await p.unrouteAll({ behavior: 'ignoreErrors' })
    const discardButton = p.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).getByRole('button', { name: '放弃' })
    await p.evaluate((to) => (location.hash = to), NEUTRAL)
    const about = p.locator('.about-page')
    for (;;) {
      await about.or(discardButton).first().waitFor()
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
      if (!p || p.isClosed() || userId !== user || !token || (await storedToken(p)) !== token) return boot(hash, userId, responses)
      await toNeutral(p)
      const waits = answered(p, responses)
      await p.evaluate((to) => (location.hash = to), hash)
      await Promise.all(waits)
      return p
    },

    async reset() {
      const h = harness()
      await h.control('/__control/reset', {})
      if (page && token) await h.control('/__control/token', { userId: user, token })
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
