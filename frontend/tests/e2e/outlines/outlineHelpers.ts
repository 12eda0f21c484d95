import type { Page } from 'playwright-core'
import type { Harness } from '../harness'
import { sharedPage } from '../sharedPage'

export const GENERATE = '/api/mobile/outline/generate'

/** The file's shared signed-in page on a route of the app, e.g. "#/ai-open-book". */
export const openAt = (h: Harness, hash: string): Promise<Page> => sharedPage(h, hash)

/** How the stand-in's next generations answer. */
export const generation = (h: Harness, behaviour: { status?: string; delayMs?: number }) => h.control('/__control/outlines', behaviour)

/** A call of the service API as the demo author, outside the page. */
export async function asAuthor<T = unknown>(h: Harness, method: string, path: string, body?: unknown): Promise<T> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(h.origin + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status}`)
  return ((await res.json()) as { data: T }).data
}
