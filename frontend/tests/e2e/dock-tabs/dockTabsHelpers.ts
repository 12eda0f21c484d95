import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { editorAt, openEditor } from '../editor-page/editorHelpers'
import type { SharedPage } from '../home/sharedPage'

/** The editor on the first chapter of the demo book, with the dock on the tab named `label`. */
export async function openDockTab(h: Harness, label: string, hash = '#/editor/1/101'): Promise<Page> {
  const page = await h.newPage({ signedIn: true })
  await openEditor(h, page, hash)
  await page.locator('.rail-tab', { hasText: label }).click()
  await page.locator('.tool-dock-panel .panel-header', { hasText: label }).waitFor()
  return page
}

/** `openDockTab` on the file's shared page, reached by the route. */
export async function dockTabAt(shared: SharedPage, label: string, hash = '#/editor/1/101'): Promise<Page> {
  const page = await editorAt(shared, hash)
  await page.locator('.rail-tab', { hasText: label }).click()
  await page.locator('.tool-dock-panel .panel-header', { hasText: label }).waitFor()
  return page
}

export const panel = (page: Page) => page.locator('.tool-dock-panel .panel-body')

/** Every address the app's router moves to from now on, replaced ones included. */
export async function recordRoutes(page: Page): Promise<() => Promise<string[]>> {
  await page.evaluate(() => {
    const seen: string[] = []
    ;(window as unknown as { __routes: string[] }).__routes = seen
    for (const name of ['pushState', 'replaceState'] as const) {
      const original = history[name].bind(history)
      history[name] = (data: unknown, unused: string, url?: string | URL | null) => {
        if (url) seen.push(String(url))
        original(data, unused, url)
      }
    }
  })
  return () => page.evaluate(() => (window as unknown as { __routes: string[] }).__routes.map((u) => decodeURIComponent(u.slice(u.indexOf('#')))))
}

/** The editor's text, as the author reads it. */
export const editorText = (page: Page) => page.locator('.ProseMirror').innerText()
