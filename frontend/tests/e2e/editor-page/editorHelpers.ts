import type { BrowserContext, BrowserContextOptions, Page, Request, Route } from 'playwright-core'
import { expect } from 'vitest'
import { AUTOSAVE_DELAY_MS } from '../../../src/editor/saveStatus'
import type { Harness } from '../harness'
import type { SharedPage } from '../home/sharedPage'
import { ownMotionEnded } from '../motion'

export const CHAPTER_PATH = '/api/mobile/notebook/chapters/*'

export interface ServiceChapter {
  id: number
  name: string
  content: string
  updated_at: string
}

/** Opens the editor and waits until the chapter's text is editable. */
export async function openEditor(h: Harness, page: Page, hash: string): Promise<void> {
  // A full load, so the app starts with the stored session rather than switching hash under the sign-in page.
  if (!page.url().startsWith('about:')) await page.goto('about:blank')
  await h.open(page, hash)
  await page.locator('.ProseMirror').waitFor()
  await page.locator('.chapter-title-input').waitFor()
}

const inFlight = new WeakMap<Page, Set<Request>>()
let lastShared: Page | null = null

function trackRequests(page: Page): void {
  if (inFlight.has(page)) return
  const open = new Set<Request>()
  inFlight.set(page, open)
  page.on('request', (r) => open.add(r))
  page.on('requestfinished', (r) => open.delete(r))
  page.on('requestfailed', (r) => open.delete(r))
}

/**
 * The file's shared signed-in page on the editor at `hash`: the app boots once per file and each
 * row reaches its chapter by the route, with no chapter or note draft left from the row before.
 */
export async function editorAt(shared: SharedPage, hash: string): Promise<Page> {
  const page = await shared.at('#/about')
  trackRequests(page)
  lastShared = page
  await page.locator('.about-page').waitFor()
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (/^quillora_(note_)?draft_/.test(key)) localStorage.removeItem(key)
  })
  await page.evaluate((to) => (location.hash = to), hash)
  await page.locator('.ProseMirror').waitFor()
  await page.locator('.chapter-title-input').waitFor()
  return page
}

/**
 * The stand-in's reset between rows on the shared page. The page leaves the editor first and what
 * its leaving sends (the save of unsaved text) is answered, so nothing of the last row lands on the
 * fresh data.
 */
export async function resetShared(shared: SharedPage): Promise<void> {
  const page = lastShared
  if (page && !page.isClosed()) {
    const now = await shared.at('#/about')
    const open = inFlight.get(page)
    if (now === page && open) await expect.poll(() => open.size).toBe(0)
  }
  await shared.reset()
}

/** Types at the end of the chapter as text input (what an IME commits), not as key codes. */
export async function typeAtEnd(page: Page, text: string): Promise<void> {
  const editor = page.locator('.ProseMirror')
  await editor.click()
  await page.keyboard.press('Control+End')
  await page.keyboard.insertText(text)
}

/**
 * A fresh profile already signed in as a seeded user: the session is put into the app's local
 * storage before its first load, so no sign-in page has to load first. It is put there once; a
 * session the app ends later stays ended.
 */
export async function signedInContext(h: Harness, options: BrowserContextOptions & { userId?: number } = {}): Promise<BrowserContext> {
  const { userId = 1, ...contextOptions } = options
  const { token, user } = await h.control<{ token: string; user: unknown }>('/__control/token', { userId })
  const context = await h.newContext(contextOptions)
  await context.addInitScript(
    ([origin, t, u]) => {
      if (location.origin !== origin || localStorage.getItem('quillora_e2e_seeded') !== null) return
      localStorage.setItem('quillora_token', t!)
      localStorage.setItem('quillora_user', u!)
      localStorage.setItem('quillora_e2e_seeded', '1')
    },
    [h.origin, token, JSON.stringify(user)],
  )
  return context
}

/** A page in a fresh signed-in profile (see `signedInContext`); it has not loaded the app yet. */
export async function signedInPage(h: Harness, options: BrowserContextOptions & { userId?: number } = {}): Promise<Page> {
  const page = await (await signedInContext(h, options)).newPage()
  page.on('pageerror', (error) => console.error('[page error]', error.message))
  return page
}

/**
 * With the page's clock installed: once the edit shows as unsaved, the clock jumps over the
 * autosave's idle time instead of waiting it out.
 */
export async function autosaveNow(page: Page): Promise<void> {
  await waitStatus(page, '未保存')
  await page.clock.fastForward(AUTOSAVE_DELAY_MS)
}

/**
 * The profile's requests of `method` give up after `ms` instead of the client's own limit (30 s):
 * that limit is the browser's timer, which no page clock moves. Only a limit the client set is
 * shortened, so a request sent without one would still wait for ever.
 */
export async function shortenTimeLimit(context: BrowserContext, method: string, ms: number): Promise<void> {
  await context.addInitScript(
    ([verb, limit]) => {
      const open = XMLHttpRequest.prototype.open
      const send = XMLHttpRequest.prototype.send
      const chosen = new WeakSet<XMLHttpRequest>()
      XMLHttpRequest.prototype.open = function (this: XMLHttpRequest, ...args: Parameters<XMLHttpRequest['open']>) {
        if (String(args[0]).toUpperCase() === verb) chosen.add(this)
        return open.apply(this, args)
      } as XMLHttpRequest['open']
      XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
        if (chosen.has(this) && this.timeout > limit!) this.timeout = limit as number
        return send.call(this, body)
      }
    },
    [method.toUpperCase(), ms] as const,
  )
}

/**
 * The profile's request time limits run on the page's clock instead of the browser's own timer,
 * which no page clock moves: with Playwright's clock installed, jumping it past a request's limit
 * times the request out as the browser would, and jumping it short of the limit leaves the request
 * waiting. Goes in before the app's first script.
 */
export async function timeLimitsOnPageClock(context: BrowserContext): Promise<void> {
  await context.addInitScript(() => {
    const limits = new WeakMap<XMLHttpRequest, number>()
    const send = XMLHttpRequest.prototype.send
    Object.defineProperty(XMLHttpRequest.prototype, 'timeout', {
      configurable: true,
      get(this: XMLHttpRequest) {
        return limits.get(this) ?? 0
      },
      set(this: XMLHttpRequest, ms: number) {
        limits.set(this, ms)
      },
    })
    XMLHttpRequest.prototype.send = function (this: XMLHttpRequest, body?: Document | XMLHttpRequestBodyInit | null) {
      const limit = limits.get(this) ?? 0
      if (limit > 0) {
        // The global is looked up now, so it is the installed clock's.
        const timer = setTimeout(() => {
          if (this.readyState === XMLHttpRequest.DONE) return
          this.dispatchEvent(new ProgressEvent('timeout'))
          this.abort()
        }, limit)
        this.addEventListener('loadend', () => clearTimeout(timer))
      }
      return send.call(this, body)
    }
  })
}

/**
 * Holds the page's requests to `path` (of `method` and with `query`, when given) in the browser
 * until `release`: what the page does while they are under way can be looked at or done, and then
 * they get their answers, with no slow service to wait out. Later requests go through.
 */
export async function holdRequests(page: Page, path: string, options: { method?: string; query?: Record<string, string> } = {}) {
  const { method, query = {} } = options
  let open!: () => void
  const released = new Promise<void>((resolve) => (open = resolve))
  let seen!: () => void
  const first = new Promise<void>((resolve) => (seen = resolve))
  const passing: Promise<void>[] = []
  const matches = (url: URL) => url.pathname === path && Object.entries(query).every(([k, v]) => url.searchParams.get(k) === v)
  const chosen = (request: Request) => !method || request.method() === method.toUpperCase()
  const hold = async (route: Route) => {
    if (!chosen(route.request())) return route.fallback()
    seen()
    const passed = released.then(() => route.continue())
    passing.push(passed)
    return passed
  }
  await page.route(matches, hold)
  return {
    /** Resolves once a request is held. */
    asked: () => first,
    async release(): Promise<void> {
      open()
      // Taken away only once the held requests went on: taking a route away lets its requests go by itself.
      await Promise.all(passing)
      await page.unroute(matches, hold)
    },
  }
}

/**
 * Holds the page's next request to `path` of `method` in the browser; `commit` sends it on to the
 * service, which carries it out, while the page, which gave up on it meanwhile (its time limit on
 * the page's clock, see `timeLimitsOnPageClock`), never hears the answer.
 */
export async function commitAfterGivingUp(page: Page, path: string, method: string) {
  let seen!: () => void
  const asked = new Promise<void>((resolve) => (seen = resolve))
  let go!: () => void
  const released = new Promise<void>((resolve) => (go = resolve))
  let answered!: () => void
  const done = new Promise<void>((resolve) => (answered = resolve))
  let taken = false
  const matches = (url: URL) => url.pathname === path
  const hold = async (route: Route) => {
    if (taken || route.request().method() !== method.toUpperCase()) return route.fallback()
    taken = true
    seen()
    await released
    try {
      const response = await route.fetch()
      await route.fulfill({ response }).catch(() => undefined)
    } finally {
      answered()
    }
  }
  await page.route(matches, hold)
  return {
    /** Resolves once the request is held. */
    asked: () => asked,
    /** Resolves once the service has answered it. */
    async commit(): Promise<void> {
      go()
      await done
      await page.unroute(matches, hold)
    },
  }
}

export const statusText = (page: Page) => page.locator('.sync-status').innerText()

export async function waitStatus(page: Page, text: string, timeout = 15_000): Promise<void> {
  await page.locator('.sync-status', { hasText: text }).waitFor({ timeout })
}

/** Records every text the status element shows, from now on. */
export async function recordStatuses(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const el = document.querySelector('.sync-status')!
    const seen: string[] = [el.textContent ?? '']
    ;(window as unknown as { __statuses: string[] }).__statuses = seen
    new MutationObserver(() => {
      const t = el.textContent ?? ''
      if (seen[seen.length - 1] !== t) seen.push(t)
    }).observe(el, { characterData: true, childList: true, subtree: true })
  })
  return () => page.evaluate(() => (window as unknown as { __statuses: string[] }).__statuses)
}

export interface StoredDraft {
  title: string
  content: string
  saved_remote_at: string | null
}

/** A draft as the page's local storage holds it under `key`. */
export async function storedDraft(page: Page, key: string): Promise<StoredDraft | null> {
  const raw = await page.evaluate((k) => localStorage.getItem(k), key)
  return raw === null ? null : JSON.parse(raw)
}

export const draftOf = (page: Page, chapterId: number) => storedDraft(page, `quillora_draft_${chapterId}`)

/** Calls of the service API as another device of the demo author; answers the envelope's `data`. */
export function serviceCaller(h: Harness) {
  let token: string | null = null
  return async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
    token ??= (await h.control<{ token: string }>('/__control/token', { userId: 1 })).token
    const res = await fetch(h.origin + path, {
      method,
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = (await res.json()) as { data: T }
    return json.data
  }
}

/** The service's side, read and written as another device of the same author. */
export function asDevice(h: Harness) {
  const call = serviceCaller(h)
  return {
    chapter: (id: number) => call<ServiceChapter>('GET', `/api/mobile/notebook/chapters/${id}`),
    save: (id: number, name: string, content: string) =>
      call<ServiceChapter>('PATCH', `/api/mobile/notebook/chapters/${id}`, { name, content, force: true }),
  }
}

export async function fault(h: Harness, rule: Record<string, unknown>): Promise<void> {
  await h.control('/__control/faults', rule)
}

export async function clearFaults(h: Harness): Promise<void> {
  await h.control('/__control/faults', undefined, 'DELETE')
}

export function dialog(page: Page, title: string) {
  return page.locator('.n-dialog', { hasText: title })
}

export async function answer(page: Page, title: string, button: string): Promise<void> {
  const d = dialog(page, title)
  await d.waitFor()
  // On a busy machine a click aimed while the dialog still grows in can land beside its button,
  // where it answers nothing: the dialog's own movement is let finish first.
  await ownMotionEnded(d)
  await d.locator('.n-button', { hasText: button }).click()
  await d.waitFor({ state: 'detached' }).catch(async (error: Error) => {
    // Which question is still up says whether the answer went unheard or a new question followed it.
    const shown = await page.locator('.n-dialog').allInnerTexts().catch(() => [])
    throw new Error(`${error.message.split('\n')[0]}; dialogs shown: ${JSON.stringify(shown)}`)
  })
}
