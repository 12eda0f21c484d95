import { startDevService, type DevService } from '../../../../devservice/src/server'

/** A stand-in on a free port, for tests that run the real protocol client against it. */
export async function startStandIn(): Promise<DevService> {
  return startDevService({ port: 0, webRoot: null })
}

/** Local storage for the node environment, where the browser's is missing. */
export function installMemoryStorage(): Map<string, string> {
  const data = new Map<string, string>()
  ;(globalThis as { localStorage?: unknown }).localStorage = {
    getItem: (k: string) => data.get(k) ?? null,
    setItem: (k: string, v: string) => void data.set(k, String(v)),
    removeItem: (k: string) => void data.delete(k),
    clear: () => data.clear(),
  }
  return data
}

/** Resolves once `check` holds, re-checking whenever the event loop has run. */
export async function until(check: () => boolean | Promise<boolean>, what: string, limitMs = 10_000): Promise<void> {
  const started = Date.now()
  while (!(await check())) {
    if (Date.now() - started > limitMs) throw new Error(`timed out waiting for ${what}`)
    await new Promise((r) => setTimeout(r, 10))
  }
}
