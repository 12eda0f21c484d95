import { appendFileSync, existsSync, mkdirSync } from 'node:fs'
import { relative } from 'node:path'
import { fileURLToPath } from 'node:url'
import { expect } from 'vitest'
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../devservice/src/server'
import { ARTIFACTS_DIR, SUMMARY_SUFFIX } from './artifacts'

export { ARTIFACTS_DIR, SUMMARY_SUFFIX }

export const DIST_DIR = fileURLToPath(new URL('../../dist', import.meta.url))
const E2E_DIR = fileURLToPath(new URL('.', import.meta.url))

/**
 * The running test file as a name, e.g. "editor-page-reliability": files run side by side in
 * several workers, so the summary lines each leaves are kept in a file of its own.
 */
export function testFileKey(): string {
  const path = expect.getState().testPath
  if (!path) throw new Error('testFileKey() outside a test file')
  return relative(E2E_DIR, path).replace(/\.test\.ts$/, '').replace(/[\\/]/g, '-')
}

/** Path of a screenshot; its name says page and theme (e.g. "home-workspace-dark") and is unique across files. */
export function screenshotPath(name: string): string {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  return `${ARTIFACTS_DIR}/${name}.png`
}

/**
 * Leaves a summary line ("RELIABILITY chapter_save scenarios=10 lost=0") for the end of the run,
 * where the lines of all files with the same kind and name are added up.
 */
export function recordSummary(line: string): void {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  appendFileSync(`${ARTIFACTS_DIR}/${testFileKey()}${SUMMARY_SUFFIX}`, `${line}\n`)
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
]

export interface Harness {
  service: DevService
  browser: Browser
  origin: string
  /** A fresh browser profile whose app talks to this harness's stand-in; options add to the defaults. */
  newContext(options?: BrowserContextOptions): Promise<BrowserContext>
  /** A page in a fresh context; with `signedIn` it carries a demo session from the start. */
  newPage(options?: { signedIn?: boolean; userId?: number }): Promise<Page>
  /** Opens a route of the app, e.g. "#/workspace". */
  open(page: Page, hash?: string): Promise<void>
  /** Stores a session for a seeded user in the page's local storage. */
  signIn(page: Page, userId?: number): Promise<{ token: string }>
  control<T = unknown>(path: string, body?: unknown, method?: string): Promise<T>
  screenshot(page: Page, name: string): Promise<Buffer>
  close(): Promise<void>
}

export type ControlCall = <T = unknown>(path: string, body?: unknown, method?: string) => Promise<T>

/** Calls the stand-in's /__control API (and any other path of it) as JSON; an error status throws. */
export function controlClient(origin: string): ControlCall {
  return async <T>(path: string, body?: unknown, method = body === undefined ? 'GET' : 'POST'): Promise<T> => {
    const res = await fetch(origin + path, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    })
    const json = (await res.json()) as T
    if (!res.ok) throw new Error(`${method} ${path}: HTTP ${res.status} ${JSON.stringify(json)}`)
    return json
  }
}

/**
 * Has every stand-in reset hand back, in the same step, the sessions `kept` picks: a page kept open
 * from row to row stays signed in, and a request it sends while the reset runs is never refused.
 */
export function keepSessionsOverResets(h: Harness, kept: (token: string, userId: number) => boolean): void {
  const state = h.service.state
  const reset = state.reset.bind(state)
  state.reset = () => {
    const sessions = [...state.tokens].filter(([token, userId]) => kept(token, userId))
    reset()
    for (const [token, userId] of sessions) state.tokens.set(token, userId)
  }
}

export async function startHarness(): Promise<Harness> {
  if (!existsSync(`${DIST_DIR}/index.html`)) throw new Error('no web build in frontend/dist: run `make build-web` first')
  const service = await startDevService({ port: 0, webRoot: DIST_DIR })
  const origin = service.origin
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
  mkdirSync(ARTIFACTS_DIR, { recursive: true })

  const control = controlClient(origin)

  async function newContext(options: BrowserContextOptions = {}): Promise<BrowserContext> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN', ...options })
    // The build's own API base is the stand-in's default port; point the app at this instance instead.
    // The realtime endpoint likewise: the build's own is the default port.
    await context.addInitScript(
      ([base, ws]) => {
        if (!localStorage.getItem('quillora_api_base')) localStorage.setItem('quillora_api_base', base!)
        if (!localStorage.getItem('quillora_realtime_endpoint')) localStorage.setItem('quillora_realtime_endpoint', ws!)
      },
      [origin, origin.replace(/^http:/, 'ws:')],
    )
    return context
  }

  async function open(page: Page, hash = '#/'): Promise<void> {
    await page.goto(`${origin}/index.html${hash}`)
  }

  async function signIn(page: Page, userId = 1): Promise<{ token: string }> {
    const { token, user } = await control<{ token: string; user: unknown }>('/__control/token', { userId })
    await page.evaluate(
      ([t, u]) => {
        localStorage.setItem('quillora_token', t as string)
        localStorage.setItem('quillora_user', JSON.stringify(u))
      },
      [token, user] as const,
    )
    return { token }
  }

  async function newPage(options: { signedIn?: boolean; userId?: number } = {}): Promise<Page> {
    const context = await newContext()
    const page = await context.newPage()
    page.on('pageerror', (error) => console.error('[page error]', error.message))
    if (options.signedIn) {
      // The session goes into the origin's storage from a small static file of the build, not the
      // app itself: booting the app only to leave it costs a second load in every test.
      await page.goto(`${origin}/favicon.svg`)
      await signIn(page, options.userId)
      // Leave the origin, so the caller's first open is a fresh load that starts with the session.
      await page.goto('about:blank')
    }
    return page
  }

  async function screenshot(page: Page, name: string): Promise<Buffer> {
    return page.screenshot({ path: screenshotPath(name) })
  }

  return {
    service,
    browser,
    origin,
    newContext,
    newPage,
    open,
    signIn,
    control,
    screenshot,
    async close() {
      await browser.close().catch(() => undefined)
      await service.close()
    },
  }
}

export interface PngStats {
  width: number
  height: number
  colours: number
}

/**
 * Decodes PNGs in the given page and reports each one's size and how many distinct colours it has.
 * A detached image and canvas change nothing the page shows, so this may run in the page under test.
 */
export function pngStatsIn(page: Page, pngs: Buffer[]): Promise<PngStats[]> {
  return page.evaluate(async (all: string[]) => {
    const stats: { width: number; height: number; colours: number }[] = []
    for (const b64 of all) {
      const img = new Image()
      img.src = `data:image/png;base64,${b64}`
      await img.decode()
      const canvas = document.createElement('canvas')
      canvas.width = img.naturalWidth
      canvas.height = img.naturalHeight
      const ctx = canvas.getContext('2d')!
      ctx.drawImage(img, 0, 0)
      const data = ctx.getImageData(0, 0, canvas.width, canvas.height).data
      const seen = new Set<number>()
      for (let i = 0; i < data.length && seen.size < 4096; i += 4 * 7) {
        seen.add((data[i]! << 16) | (data[i + 1]! << 8) | data[i + 2]!)
      }
      stats.push({ width: canvas.width, height: canvas.height, colours: seen.size })
    }
    return stats
  }, pngs.map((png) => png.toString('base64')))
}

/** Decodes a PNG in a page of its own and reports its size and how many distinct colours it has. */
export async function inspectPng(browser: Browser, png: Buffer): Promise<PngStats> {
  const page = await browser.newPage()
  try {
    return (await pngStatsIn(page, [png]))[0]!
  } finally {
    await page.close()
  }
}
