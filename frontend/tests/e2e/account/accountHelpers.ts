import type { BrowserContext, Page } from 'playwright-core'

export interface FakeUpdaterOptions {
  version?: string
  /** null: no newer version. */
  offer?: { version: string; body: string } | null
  /** Events the download sends, in order, before it answers. */
  events?: unknown[]
  /** The download's rejection text, after its events. */
  fail?: string
  checkFails?: string
  /** The layout's own jobs stay quiet: the notes count as seen and the last check as just now. */
  quietJobs?: boolean
}

/**
 * A shell bridge with the updater, the relaunch and the version, delivering download events
 * through a page channel as the shell does. What the page called lands in window.__shellCalls.
 */
export async function installFakeUpdater(context: BrowserContext, options: FakeUpdaterOptions): Promise<void> {
  await context.addInitScript(fakeShell, { options })
}

/** Where a profile with a switchable shell keeps the options of its next loads. */
const SHELL_KEY = 'quillora_e2e_shell'

/**
 * The fake shell of `installFakeUpdater`, with options the tab holds rather than fixed ones: one
 * profile starts the app as a plain browser or with any updater, as the last `useShell` said,
 * at its next load instead of in a context of its own.
 */
export async function installSwitchableShell(context: BrowserContext): Promise<void> {
  await context.addInitScript(fakeShell, { key: SHELL_KEY })
}

/** The shell the tab's next loads get (null: none, a plain browser); the page must be on the app's origin. */
export function useShell(page: Page, options: FakeUpdaterOptions | null): Promise<void> {
  return page.evaluate(
    ([key, o]) => (o ? sessionStorage.setItem(key, JSON.stringify(o)) : sessionStorage.removeItem(key)),
    [SHELL_KEY, options] as const,
  )
}

/**
 * Puts the fake shell (null: none, a plain browser) into the running page, for pages set up after
 * the change: the app reads the bridge at each call. Calls recorded so far are forgotten.
 */
export async function swapShell(page: Page, options: FakeUpdaterOptions | null): Promise<void> {
  if (options) await page.evaluate(fakeShell, { options })
  else await page.evaluate(() => delete (window as unknown as Record<string, unknown>).__quilloraBridge)
}

// Runs in the page (before the app, or in place): self-contained, as Playwright hands it over as source.
function fakeShell(from: { options?: FakeUpdaterOptions; key?: string }): void {
  let o: FakeUpdaterOptions
  if (from.options) o = from.options
  else {
    let held: string | null = null
    try {
      held = sessionStorage.getItem(from.key!)
    } catch {
      /* a document without storage (about:blank) */
    }
    if (!held) return
    o = JSON.parse(held) as FakeUpdaterOptions
  }
  const w = window as unknown as Record<string, unknown>
  if (o.quietJobs) {
    localStorage.setItem('quillora_last_seen_version', o.version ?? '0.42.4')
    localStorage.setItem('quillora_update_last_check', String(Date.now()))
  }
  const calls: string[] = []
  w.__shellCalls = calls
  const receivers = new Map<number, (v: unknown) => void>()
  let next = 1
  const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
  w.__quilloraBridge = {
    label: 'main',
    channel: (fn: (v: unknown) => void) => (receivers.set(next, fn), next++),
    closeChannel: (id: number) => receivers.delete(id),
    async invoke(command: string, args: Record<string, unknown> = {}) {
      calls.push(command)
      if (command === 'plugin:app|version') return o.version ?? '0.42.4'
      if (command === 'plugin:updater|check') {
        if (o.checkFails) throw o.checkFails
        return o.offer ? { rid: 1, version: o.offer.version, currentVersion: '0.42.4', date: null, body: o.offer.body } : null
      }
      if (command === 'plugin:updater|download_and_install') {
        for (const e of o.events ?? []) {
          receivers.get(args.onEvent as number)?.(e)
          await sleep(150)
        }
        if (o.fail) throw o.fail
        return null
      }
      if (command === 'plugin:process|restart') return null
      throw `not supported: ${command}`
    },
  }
}

export const shellCalls = (page: Page) => page.evaluate(() => (window as unknown as { __shellCalls: string[] }).__shellCalls)

/** Records every text the toasts show from now on, also those replaced before a poll would see them. */
export function recordToastTexts(page: Page, selector = '.n-message') {
  return page.evaluate((selector) => {
    const w = window as unknown as { __toastTexts: string[] }
    w.__toastTexts = []
    new MutationObserver(() => {
      for (const el of document.querySelectorAll(selector)) {
        const text = (el as HTMLElement).innerText.trim()
        if (text && w.__toastTexts.at(-1) !== text && !w.__toastTexts.includes(text)) w.__toastTexts.push(text)
      }
    }).observe(document.body, { subtree: true, childList: true, characterData: true })
  }, selector)
}

export const toastTexts = (page: Page) => page.evaluate(() => (window as unknown as { __toastTexts: string[] }).__toastTexts)
