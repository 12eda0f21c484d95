import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { sharedPage } from '../sharedPage'

export const BASE = '/api/mobile/practices'

/** The file's shared page of the demo author (or another seeded user), at `hash` once `ready` shows. */
export async function openAt(h: Harness, hash: string, ready: string, userId = 1): Promise<Page> {
  const page = await sharedPage(h, hash, userId)
  await page.locator(ready).first().waitFor()
  return page
}

/** A call of the practice API as a seeded user, outside the page. */
export async function asUser<T = unknown>(h: Harness, method: string, path: string, body?: unknown, userId = 1): Promise<T> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId })
  const res = await fetch(h.origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return ((await res.json()) as { data: T }).data
}

export const myTopics = (h: Harness) =>
  asUser<{ items: { id: number; title: string; body: string }[]; total: number }>(h, 'GET', `${BASE}/my/topics?page=1&per_page=100`)

/** How long the stand-in's AI takes to answer (1.5 s after a reset). */
export const aiDelay = (h: Harness, ms: number) => h.control('/__control/practice', { aiDelayMs: ms })

export const titleField = (page: Page) => page.locator('.write-title')
export const bodyField = (page: Page) => page.locator('.write-body')
export const submitButton = (page: Page) => page.locator('[data-action="submit"]')

/** The writing page at `hash`, its form shown. */
export async function openWrite(h: Harness, page: Page, hash: string): Promise<void> {
  await h.open(page, hash)
  await page.locator('.write-body, .write-missing').first().waitFor()
}

/** A body of `n` characters other than white space. */
export const bodyOf = (n: number, mark = '字') => Array.from({ length: n }, (_v, i) => (i % 7 === 6 ? `${mark}\n` : mark)).join('')

export { holdRequests } from '../editor-page/editorHelpers'
