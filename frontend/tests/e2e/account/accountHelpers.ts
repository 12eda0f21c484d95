import type { BrowserContext } from 'playwright-core'

export interface FakeUpdaterOptions {
  version?: string
  /** null: no newer version. */
  offer?: { version: string; body: string } | null
  /** Events the download sends, in order, before it answers. */
  events?: unknown[]
  /** The download's rejection text, after its events. */
  fail?: string
  checkFails?: string
}

/**
 * A shell bridge with the updater, the relaunch and the version, delivering download events
 * through a page channel as the shell does. What the page called lands in window.__shellCalls.
 */
export async function installFakeUpdater(context: BrowserContext, options: FakeUpdaterOptions): Promise<void> {
  await context.addInitScript((o: FakeUpdaterOptions) => {
    const w = window as unknown as Record<string, unknown>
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
  }, options)
}

export const shellCalls = (page: import('playwright-core').Page) => page.evaluate(() => (window as unknown as { __shellCalls: string[] }).__shellCalls)
