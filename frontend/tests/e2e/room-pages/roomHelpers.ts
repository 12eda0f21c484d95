import type { BrowserContext, Page } from 'playwright-core'
import type { Harness } from '../harness'

export interface RoomSummary {
  id: number
  room_code: string
}

/** The service as another author would call it, with that author's own token. */
export function asUser(h: Harness) {
  // A fresh token per call: a reset of the stand-in forgets the earlier ones.
  return async function api(userId: number, method: string, path: string, body?: unknown): Promise<any> {
    const res = await fetch(h.origin + path, {
      method,
      headers: { Authorization: `Bearer ${h.service.state.issueToken(userId)}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = await res.json()
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json)}`)
    return json.data
  }
}

export type AsUser = ReturnType<typeof asUser>

/** A room of `host` with `others` joined; started when asked. */
export async function roomWith(api: AsUser, host: number, others: number[], fields: Record<string, unknown> = {}, started = false): Promise<RoomSummary> {
  const room = (await api(host, 'POST', '/api/mobile/rooms', { name: '夜读冲刺', ...fields })).room
  for (const id of others) await api(id, 'POST', `/api/mobile/rooms/${room.id}/join`)
  if (started) await api(host, 'POST', `/api/mobile/rooms/${room.id}/start`)
  return room
}

/** A shell bridge that answers every call and records it, in a window of the given label. */
export async function installRecordingBridge(context: BrowserContext, label: 'main' | 'overlay'): Promise<void> {
  await context.addInitScript((l) => {
    const calls: [string, unknown][] = []
    ;(window as unknown as Record<string, unknown>).__shellCalls = calls
    ;(window as unknown as Record<string, unknown>).__quilloraBridge = {
      label: l,
      invoke: (command: string, args: unknown) => {
        calls.push([command, args])
        return Promise.resolve(null)
      },
    }
  }, label)
}

export const shellCalls = (page: Page, command?: string) =>
  page.evaluate(
    (c) => ((window as unknown as { __shellCalls: [string, unknown][] }).__shellCalls ?? []).filter(([name]) => !c || name === c),
    command,
  )
