import type { Page, Request } from 'playwright-core'
import type { Harness } from '../harness'
import { sharedPage } from '../sharedPage'

export const CHAT_PATH = '/api/mobile/ai-bot/conversations/*/chat'

export interface StreamEntry {
  path: string
  body: { message?: string; attachments?: unknown[] }
  pieces: string[]
  end: string | null
  left_at: string | null
}

export const streamLog = (h: Harness) => h.control<StreamEntry[]>('/__control/streams/log')
export const script = (h: Harness, s: Record<string, unknown>) => h.control('/__control/streams', { path: CHAT_PATH, times: 1, ...s })
export const release = (h: Harness, count: number) => h.control('/__control/streams/release', { count })
/** The next reply comes with its pieces 2 ms apart instead of the stand-in's 40. */
export const quickReply = (h: Harness) => script(h, { chunkDelayMs: 2 })

/** The reply text a stream put on the wire, joined from its deltas. */
export function wireText(entry: StreamEntry): string {
  return entry.pieces
    .map((p) => {
      try {
        return (JSON.parse(p.trim().replace(/^data:\s*/, '')) as { delta?: string }).delta ?? ''
      } catch {
        return ''
      }
    })
    .join('')
}

/** Waits until the stand-in has started `n` chat streams. */
export async function streamsStarted(h: Harness, n: number): Promise<StreamEntry[]> {
  for (let i = 0; i < 200; i++) {
    const log = await streamLog(h)
    if (log.length >= n) return log
    await new Promise((r) => setTimeout(r, 50))
  }
  throw new Error(`no ${n} chat streams started`)
}

export async function streamEnded(h: Harness, index: number, ends: string[] = ['aborted', 'done', 'error', 'dropped']): Promise<StreamEntry> {
  for (let i = 0; i < 200; i++) {
    const entry = (await streamLog(h))[index]
    // A stalled stream keeps its mark; that the client went away shows in left_at.
    if (entry && entry.end && (ends.includes(entry.end) || entry.left_at)) return entry
    await new Promise((r) => setTimeout(r, 50))
  }
  throw new Error(`chat stream ${index} did not end`)
}

/** A conversation's stored messages, read from the stand-in as its author. */
export async function storedMessages(h: Harness, id: number): Promise<{ role: string; content: string }[]> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${h.origin}/api/mobile/ai-bot/conversations/${id}/messages`, { headers: { Authorization: `Bearer ${token}` } })
  const body = (await res.json()) as { data: { items: { role: string; content: string }[] } }
  return body.data.items
}

export const scriptRan = (page: Page) => page.evaluate(() => (window as unknown as { __companionScriptRan?: boolean }).__companionScriptRan === true)

/** The file's shared signed-in page at `hash`, with the drawer a row before left open closed. */
export async function openSignedIn(h: Harness, hash: string): Promise<Page> {
  const page = await sharedPage(h, hash)
  if (await page.locator('.ai-drawer').count()) {
    await page.locator('.ai-drawer-btn.is-close').click()
    await page.locator('.ai-drawer').waitFor({ state: 'detached' })
  }
  return page
}

const uiStore = (page: Page, method: 'enterMinimal' | 'exitMinimal') =>
  page.evaluate(async (m) => {
    const app = (document.querySelector('#app') as unknown as { __vue_app__: any }).__vue_app__
    await app.config.globalProperties.$pinia._s.get('ui')[m]()
  }, method)

/**
 * The file's shared page at `hash`, with a companion that has never been opened, as on a fresh
 * load: the drawer and its conversation live in the companion's button, which minimal mode takes
 * away and leaving it gives back anew (outside the shell minimal mode changes nothing else).
 */
export async function freshCompanionAt(h: Harness, hash: string): Promise<Page> {
  // A drawer the last row left open goes with its button, without waiting out its closing.
  const page = await sharedPage(h, hash)
  // The route first: one that arrived after the drawer was opened would bind the drawer again.
  await page.waitForFunction(
    (to) => '#' + (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router.currentRoute.value.fullPath === to,
    hash,
  )
  watchCalls(page)
  const host = page.locator('.ai-fab-host')
  await host.waitFor({ state: 'attached' })
  await uiStore(page, 'enterMinimal')
  await host.waitFor({ state: 'detached' })
  await uiStore(page, 'exitMinimal')
  await fab(page).waitFor()
  return page
}

interface Calls {
  open: Set<Request>
  /** Told when the last open call is answered. */
  idle: (() => void)[]
}
const calls = new WeakMap<Page, Calls>()

/** Counts the page's calls of the service that have not been answered yet. */
function watchCalls(page: Page): void {
  if (calls.has(page)) return
  const c: Calls = { open: new Set(), idle: [] }
  calls.set(page, c)
  const done = (req: Request) => {
    c.open.delete(req)
    if (!c.open.size) for (const wake of c.idle.splice(0)) wake()
  }
  page.on('request', (req) => {
    if (req.resourceType() === 'fetch' || req.resourceType() === 'xhr') c.open.add(req)
  })
  page.on('requestfinished', done)
  page.on('requestfailed', done)
}

const frames = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

/**
 * The page has done what its answers so far lead to: whatever an answer starts next has been
 * answered in turn, and the page has drawn the outcome. Afterwards nothing more is coming.
 */
export async function pageSettled(page: Page): Promise<void> {
  const c = calls.get(page)
  if (!c) throw new Error('pageSettled() on a page freshCompanionAt() did not open')
  await frames(page)
  while (c.open.size) {
    let timer: ReturnType<typeof setTimeout> | undefined
    await Promise.race([
      new Promise<void>((r) => c.idle.push(r)),
      new Promise<void>((_, reject) => {
        timer = setTimeout(() => reject(new Error(`calls still open: ${[...c.open].map((r) => r.url()).join(', ')}`)), 10_000)
      }),
    ]).finally(() => clearTimeout(timer))
    await frames(page)
  }
}

// The drawer.
export const fab = (page: Page) => page.locator('.ai-fab')
export const drawer = (page: Page) => page.locator('.ai-drawer')
export const drawerReplies = (page: Page) => page.locator('.ai-drawer-msg.is-assistant')
export async function openDrawer(page: Page): Promise<void> {
  await fab(page).click()
  await drawer(page).waitFor()
  await page.locator('.ai-drawer-loading').waitFor({ state: 'detached' })
}
export async function drawerSend(page: Page, text: string): Promise<void> {
  const input = page.locator('.ai-drawer-input')
  await input.fill(text)
  await input.press('Enter')
}
export const drawerStreaming = (page: Page) => page.locator('.ai-drawer-send.is-stop')

// The page.
export const row = (page: Page, id: number) => page.locator(`.bot-row[data-id="${id}"]`)
export const pageReplies = (page: Page) => page.locator('.bot-msg.is-assistant:not(.is-writing)')
export const pageUserBubbles = (page: Page) => page.locator('.bot-msg.is-user .bot-bubble')
export async function openBotPage(h: Harness, query = ''): Promise<Page> {
  const page = await openSignedIn(h, `#/ai-bot${query}`)
  await page.locator('.bot-row').first().waitFor()
  return page
}
export async function pageSend(page: Page, text: string): Promise<void> {
  const input = page.locator('.bot-input')
  await input.fill(text)
  await input.press('Control+Enter')
}

/** Navigates by the address bar and waits until the router has arrived (lazy pages load first). */
export async function goTo(page: Page, hash: string, name: string): Promise<void> {
  await page.evaluate((x) => (location.hash = x), hash)
  await page.waitForFunction((n) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router.currentRoute.value.name === n, name)
}
