// The page side of the GUI test: every call goes through the app's own shell bindings, and each
// outcome is kept in window.__results for the test to poll.
import {
  currentWindow,
  getIdentifier,
  getName,
  getVersion,
  hasShell,
  openUrl,
  shellOpen,
  writeFile,
  writeTextFile,
} from '../../../../frontend/src/shell'

type Outcome = { ok: true; value: unknown } | { ok: false; error: string }
const results: Record<string, Outcome> = {}

function track(id: string, run: () => Promise<unknown>): string {
  run().then(
    (value) => { results[id] = { ok: true, value: value === undefined ? null : value } },
    (error: unknown) => { results[id] = { ok: false, error: error instanceof Error ? error.message : String(error) } },
  )
  return id
}

// A 1x1 PNG.
const png = Uint8Array.from(atob(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0))

const fixture = {
  hasShell,
  results,
  png,
  writeText: (id: string, path: string, contents: string) => track(id, () => writeTextFile(path, contents)),
  writePng: (id: string, path: string) => track(id, () => writeFile(path, png)),
  version: (id: string) => track(id, async () => [await getVersion(), await getName(), await getIdentifier()]),
  openUrl: (id: string, url: string) => track(id, () => openUrl(url)),
  shellOpen: (id: string, url: string) => track(id, () => shellOpen(url)),
  win: (id: string, op: string, ...args: unknown[]) =>
    track(id, () => (currentWindow() as unknown as Record<string, (...a: unknown[]) => Promise<unknown>>)[op](...args)),
  raw: (id: string, command: string, args: Record<string, unknown>) =>
    track(id, () => (window as any).__quilloraBridge.invoke(command, args)),
  // A destructive action behind confirm(); it runs only when the author agrees.
  deleteNote: () => {
    setTimeout(() => {
      results.confirm = { ok: true, value: confirm('删除这条速记？') ? 'deleted' : 'kept' }
    }, 0)
  },
}
;(window as any).fixture = fixture
