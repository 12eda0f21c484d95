import type { Page, Route } from 'playwright-core'
import type { Harness } from '../harness'
import { asDevice, serviceCaller, waitStatus } from '../editor-page/editorHelpers'

export const refTag = (id: number, name: string, bookId = 1) =>
  `<setting-ref data-id="${id}" data-type="character" data-name="${name}" data-book-id="${bookId}">${name}</setting-ref>`

/** The service side of a test: chapters written (which runs the character matching) and settings made. */
export function service(h: Harness) {
  const device = asDevice(h)
  const call = serviceCaller(h)
  return {
    write: async (id: number, content: string) => device.save(id, (await device.chapter(id)).name, content),
    markdown: async (id: number) => (await device.chapter(id)).content,
    createSetting: (bookId: number, name: string, aliases: string[] = []) =>
      call<{ setting: { id: number } }>('POST', `/api/mobile/worldbuild/books/${bookId}/settings`, { type: 'character', name, aliases, importance: 5, summary: `${name}的设定。` }).then(
        (d) => d.setting.id,
      ),
    deleteSetting: (id: number) => call('DELETE', `/api/mobile/worldbuild/settings/${id}`),
    scan: (chapterId: number) => call('POST', `/api/mobile/notebook/chapters/${chapterId}/ai-scan-mentions`),
  }
}

export const suggestButton = (page: Page) => page.locator('.action-suggestions')
export const panel = (page: Page) => page.locator('.suggestion-panel')
export const group = (page: Page, name: string) => panel(page).locator('.sp-group', { has: page.locator('.sp-name', { hasText: new RegExp(`^${name}$`) }) })

export async function openPanel(page: Page): Promise<void> {
  await suggestButton(page).click()
  await panel(page).waitFor()
}

export async function closePanel(page: Page): Promise<void> {
  await panel(page).locator('.sp-close').click()
  await panel(page).waitFor({ state: 'detached' })
}

/** Saves the open chapter now and waits until the service has it. */
export async function saveNow(page: Page): Promise<void> {
  await page.locator('.ProseMirror').focus()
  await page.keyboard.press('Control+s')
  await waitStatus(page, '已保存')
}

export async function waitToast(page: Page, text: string): Promise<void> {
  await page.locator('.n-message', { hasText: text }).first().waitFor()
}

/**
 * From now on, every toast text the page shows is kept, also after it went away; a later call
 * starts the list afresh. The page must be on the app (a shared page between rows, say).
 */
export async function watchToasts(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const w = window as unknown as { __toasts: string[]; __toastWatch?: MutationObserver }
    w.__toastWatch?.disconnect()
    const seen: string[] = []
    w.__toasts = seen
    w.__toastWatch = new MutationObserver((records) => {
      for (const r of records)
        for (const n of r.addedNodes)
          if (n instanceof HTMLElement) for (const m of [n, ...n.querySelectorAll('.n-message')]) if (m.classList.contains('n-message')) seen.push(m.textContent ?? '')
    })
    w.__toastWatch.observe(document.documentElement, { childList: true, subtree: true })
  })
  return () => page.evaluate(() => (window as unknown as { __toasts?: string[] }).__toasts ?? [])
}

/** Waits until the page has received an answer and has handled it. */
export async function answerHandled(page: Page, answered: Promise<unknown>): Promise<void> {
  await answered
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)))
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r(null))))
}

/** The answer to a request whose path ends so (and whose body holds `bodyHas`, when given). */
export const responseTo = (page: Page, method: string, pathEnd: string, bodyHas?: string) =>
  page.waitForResponse(
    (r) =>
      r.request().method() === method &&
      new URL(r.url()).pathname.endsWith(pathEnd) &&
      (bodyHas === undefined || (r.request().postData() ?? '').includes(bodyHas)),
    { timeout: 30_000 },
  )

export interface Held {
  /** Settles once the page has sent the request. */
  arrived: Promise<void>
  /** Lets the request go on to the service. */
  release(): void
}

/**
 * Holds the page's next request of this method whose path ends so, until `release()`: the page waits
 * on it for as long as the test needs, and no delay has to outlast the test's steps on a busy machine.
 */
export async function holdNext(page: Page, method: string, pathEnd: string): Promise<Held> {
  let release!: () => void
  const released = new Promise<void>((r) => (release = r))
  let arrive!: () => void
  const arrived = new Promise<void>((r) => (arrive = r))
  let taken = false
  const matches = (url: URL) => url.pathname.endsWith(pathEnd)
  const handler = async (route: Route) => {
    if (taken || route.request().method() !== method) return route.fallback()
    taken = true
    arrive()
    await released
    // A page that gave up on the request meanwhile has nothing left to answer.
    await route.continue().catch(() => undefined)
    await page.unroute(matches, handler).catch(() => undefined)
  }
  await page.route(matches, handler)
  return { arrived, release }
}

