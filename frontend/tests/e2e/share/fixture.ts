import { createServer, type Server } from 'node:http'
import { readFileSync } from 'node:fs'
import { join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { AddressInfo } from 'node:net'
import { build } from 'vite'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { CHROMIUM_ARGS } from '../harness'

const FIXTURE_DIR = fileURLToPath(new URL('./fixture', import.meta.url))
const SRC_DIR = fileURLToPath(new URL('../../../src', import.meta.url))
const FRONTEND_DIR = fileURLToPath(new URL('../../..', import.meta.url))
export const OUT_DIR = fileURLToPath(new URL('../../../../build/e2e-share-fixture', import.meta.url))

const TYPES: Record<string, string> = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }

export interface ShareFixture {
  browser: Browser
  origin: string
  /** The logo the server hands out as /logo.png; null answers 404. */
  logo: Buffer | null
  open(options?: { deviceScaleFactor?: number }): Promise<Page>
  close(): Promise<void>
}

/** Builds the share page with Vite, serves it from a static server and starts Chromium. */
export async function startShareFixture(): Promise<ShareFixture> {
  await build({
    root: FIXTURE_DIR,
    base: './',
    envDir: FRONTEND_DIR,
    logLevel: 'error',
    configFile: false,
    publicDir: false,
    resolve: { alias: { '@': SRC_DIR } },
    build: { outDir: OUT_DIR, emptyOutDir: true },
  })

  const fixture = { logo: null as Buffer | null }
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname)
    if (path === '/logo.png') {
      if (!fixture.logo) return void res.writeHead(404).end()
      return void res.writeHead(200, { 'Content-Type': 'image/png' }).end(fixture.logo)
    }
    const file = normalize(join(OUT_DIR, path === '/' ? 'index.html' : path))
    if (!file.startsWith(OUT_DIR)) return void res.writeHead(403).end()
    try {
      const body = readFileSync(file)
      res.writeHead(200, { 'Content-Type': TYPES[file.slice(file.lastIndexOf('.'))] ?? 'application/octet-stream' }).end(body)
    } catch {
      res.writeHead(404).end()
    }
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })

  const profiles = new Map<number, Promise<BrowserContext>>()

  return Object.assign(fixture, {
    browser,
    origin,
    async open(options: { deviceScaleFactor?: number } = {}) {
      // One profile per pixel density for the pages opened one after another: each page is a fresh
      // document, and the page's scripts come from the profile's cache after the first. A caller
      // that closes the profile gets a new one with the next page.
      const scale = options.deviceScaleFactor ?? 1
      let profile = profiles.get(scale)
      if (!profile) {
        profile = browser.newContext({ viewport: { width: 1000, height: 800 }, locale: 'zh-CN', deviceScaleFactor: scale, acceptDownloads: true })
        profiles.set(scale, profile)
        void profile.then((context) => context.on('close', () => profiles.delete(scale)))
      }
      const page = await (await profile).newPage()
      page.on('pageerror', (error) => console.error('[page error]', error.message))
      await page.goto(`${origin}/index.html`)
      await page.waitForFunction(() => document.body.dataset.ready === 'true')
      return page
    },
    async close() {
      await browser.close().catch(() => undefined)
      await new Promise((resolve) => server.close(resolve))
    },
  })
}
