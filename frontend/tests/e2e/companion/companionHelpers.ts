import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { signedInPage } from '../home/homeHelpers'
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

/** A signed-in page of its own at `hash`, for rows whose drawer must start from a fresh load. */
export async function openOwnPage(h: Harness, hash: string): Promise<Page> {
  const page = await signedInPage(h)
  await h.open(page, hash)
  return page
}

/** The file's shared signed-in page at `hash`, with the drawer a row before left open closed. */
export async function openSignedIn(h: Harness, hash: string): Promise<Page> {
  const page = await sharedPage(h, hash)
  if (await page.locator('.ai-drawer').count()) {
    await page.locator('.ai-drawer-btn.is-close').click()
    await page.locator('.ai-drawer').waitFor({ state: 'detached' })
  }
  return page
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
