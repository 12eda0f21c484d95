import { expect } from 'vitest'
import type { BrowserContext, BrowserContextOptions, Page } from 'playwright-core'
import { pngStatsIn, type Harness } from '../harness'
import { ROW_TOAST } from '../sharedPage'

export interface LoggedRequest {
  method: string
  path: string
  body: unknown
}

export const requests = (h: Harness, path: string, method?: string) =>
  h.control<LoggedRequest[]>(`/__control/log?path=${encodeURIComponent(path)}${method ? `&method=${method}` : ''}`)

export const toast = (page: Page, text: string) => page.locator(ROW_TOAST, { hasText: text }).first().waitFor()

/** A 500 with a service message for the next matching requests. */
export const failWith = (h: Harness, method: string, path: string, message: string, times?: number) =>
  h.control('/__control/faults', { method, path, status: 500, message, times })

/** The public site and the search page answer with a small page, so opened tabs have an address to show. */
export async function stubOutside(context: BrowserContext): Promise<void> {
  for (const pattern of ['https://quillora.example/**', 'https://www.baidu.com/**']) {
    await context.route(pattern, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<p>outside</p>' }))
  }
}

/** Runs `action` and answers the address of the tab it opened. */
export async function openedTab(context: BrowserContext, action: () => Promise<unknown>): Promise<string> {
  const [tab] = await Promise.all([context.waitForEvent('page'), action()])
  await tab.waitForURL(/^https:/)
  const url = tab.url()
  await tab.close()
  return url
}

/**
 * Runs `action` with a shell bridge in the running page whose every call fails, as when the opener
 * refuses; the app reads the bridge at each call, and the page is a plain browser again after it.
 */
export async function withRefusingBridge(page: Page, action: () => Promise<void>): Promise<void> {
  await page.evaluate(() => {
    ;(window as unknown as Record<string, unknown>).__quilloraBridge = {
      label: 'main',
      invoke: (command: string) => Promise.reject(new Error(`refused: ${command}`)),
    }
  })
  try {
    await action()
  } finally {
    await page.evaluate(() => delete (window as unknown as Record<string, unknown>).__quilloraBridge).catch(() => undefined)
  }
}

/** Screenshots in both themes that are not blank and differ; without a name they are the area's own. */
export async function screenshotBothThemes(h: Harness, page: Page, name: string, ready: () => Promise<unknown>, area = 'home'): Promise<void> {
  const shots: Buffer[] = []
  for (const theme of ['light', 'dark'] as const) {
    const current = await page.evaluate(() => document.documentElement.dataset.theme)
    // Dispatched rather than clicked: an open dialog's mask lies over the toggle. Where the layout
    // shows no toggle (focus and minimal mode), the page's theme store switches.
    if (current !== theme) {
      if (await page.locator('.theme-toggle').count()) await page.locator('.theme-toggle').dispatchEvent('click')
      else await page.evaluate((t) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('theme').set(t), theme)
    }
    await ready()
    shots.push(await h.screenshot(page, name ? `${area}-${name}-${theme}` : `${area}-${theme}`))
  }
  for (const colours of await coloursIn(page, shots)) expect(colours).toBeGreaterThan(8)
  expect(shots[0]!.equals(shots[1]!)).toBe(false)
}

/** How many distinct colours each PNG has, decoded in the page under test: no page of its own is opened. */
export async function coloursIn(page: Page, pngs: Buffer[]): Promise<number[]> {
  return (await pngStatsIn(page, pngs)).map((s) => s.colours)
}

/** The page's own Pinia store, for modes whose switches live on pages not under test. */
export function callUiStore(page: Page, method: 'toggleFocus'): Promise<void> {
  return page.evaluate((m) => {
    const app = (document.querySelector('#app') as unknown as { __vue_app__: any }).__vue_app__
    app.config.globalProperties.$pinia._s.get('ui')[m]()
  }, method)
}

/**
 * A page whose profile already holds a seeded user's session, as a client signed in on an earlier
 * run: the first open is the app's first load, with no sign-in page to load and leave before it.
 */
export async function signedInPage(h: Harness, userId = 1, options: BrowserContextOptions = {}): Promise<Page> {
  const { token, user } = await h.control<{ token: string; user: unknown }>('/__control/token', { userId })
  const context = await h.newContext(options)
  // Stored once per profile, before the app's first script: a later sign-out stays signed out.
  await context.addInitScript(
    ([t, u]) => {
      try {
        if (localStorage.getItem('quillora_e2e_seeded')) return
        localStorage.setItem('quillora_e2e_seeded', '1')
        localStorage.setItem('quillora_token', t!)
        localStorage.setItem('quillora_user', u!)
      } catch {
        /* a document without storage (about:blank) */
      }
    },
    [token, JSON.stringify(user)],
  )
  const page = await context.newPage()
  page.on('pageerror', (error) => console.error('[page error]', error.message))
  return page
}

/**
 * The workspace of a seeded author, once the shelf, the goal and today's characters have answered;
 * in `given` when there is one (already holding that author's session).
 */
export async function openWorkspace(h: Harness, userId = 1, given?: Page): Promise<Page> {
  const page = given ?? (await h.newPage({ signedIn: true, userId }))
  const settled = ['/api/mobile/me/profile', '/api/mobile/me/writing-activity'].map((path) =>
    page.waitForResponse((res) => new URL(res.url()).pathname === path),
  )
  await h.open(page, '#/workspace')
  await Promise.all(settled)
  await page.locator('.hero-title').waitFor()
  // The shelf has loaded once the spinner has gone and the add cards are shown.
  await page.locator('.add-create').waitFor()
  return page
}
