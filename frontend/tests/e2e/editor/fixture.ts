import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import vue from '@vitejs/plugin-vue'
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../../devservice/src/server'
import { CHROMIUM_ARGS } from '../harness'

const FIXTURE_DIR = fileURLToPath(new URL('./fixture', import.meta.url))
const SRC_DIR = fileURLToPath(new URL('../../../src', import.meta.url))

export interface EditorFixture {
  service: DevService
  browser: Browser
  origin: string
  /** A signed-in page with the editor mounted; `mode` picks the toolbar. */
  open(options?: { mode?: 'full' | 'novel'; markdown?: string }): Promise<Page>
  /**
   * The page `open` gave, with a new editor mounted in place of the last one, as `open` would have
   * it, and the last one's toasts gone; a closed page is opened again.
   */
  reuse(page: Page | null, options?: { mode?: 'full' | 'novel'; markdown?: string }): Promise<Page>
  close(): Promise<void>
}

/**
 * Builds the page that holds one editor into a temporary folder and answers that folder. The
 * benchmarks build it from another source tree (`srcDir`) or unminified, for profiles; other
 * fixture pages (`fixtureDir`) are built the same way.
 */
export async function buildEditorPage(options: { srcDir?: string; minify?: boolean; fixtureDir?: string } = {}): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'quillora-editor-page-'))
  await build({
    root: options.fixtureDir ?? FIXTURE_DIR,
    base: './',
    logLevel: 'error',
    configFile: false,
    plugins: [vue()],
    resolve: { alias: { '@': options.srcDir ?? SRC_DIR } },
    build: { outDir, emptyOutDir: true, minify: options.minify ?? true, chunkSizeWarningLimit: 8192 },
  })
  return outDir
}

/** Builds the one-editor page, serves it from the stand-in and starts Chromium. */
export async function startEditorFixture(): Promise<EditorFixture> {
  const outDir = await buildEditorPage()
  const service = await startDevService({ port: 0, webRoot: outDir })
  const origin = service.origin
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })

  // One profile for the pages opened one after another: each page is a fresh document, and the
  // page's scripts come from the profile's cache after the first. A caller that closes the profile
  // gets a new one with the next page.
  let profile: Promise<BrowserContext> | null = null
  async function newProfile(): Promise<BrowserContext> {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' })
    context.on('close', () => (profile = null))
    const token = service.state.issueToken(1)
    await context.addInitScript(
      ([base, t]) => {
        localStorage.setItem('quillora_api_base', base!)
        localStorage.setItem('quillora_token', t!)
      },
      [origin, token],
    )
    return context
  }

  async function withMarkdown(page: Page, markdown: string | undefined): Promise<Page> {
    await page.locator('.prose-zh').waitFor()
    if (markdown !== undefined) {
      await page.evaluate((md) => (window as any).__t.setModel(md), markdown)
      await page.waitForFunction(() => (window as any).__t.engine() !== null)
    }
    return page
  }

  async function open(options: { mode?: 'full' | 'novel'; markdown?: string } = {}): Promise<Page> {
    profile ??= newProfile()
    const page = await (await profile).newPage()
    page.on('pageerror', (error) => console.error('[page error]', error.message))
    await page.goto(`${origin}/index.html${options.mode ? `?mode=${options.mode}` : ''}`)
    return withMarkdown(page, options.markdown)
  }

  async function reuse(page: Page | null, options: { mode?: 'full' | 'novel'; markdown?: string } = {}): Promise<Page> {
    if (!page || page.isClosed()) return open(options)
    await page.evaluate(async (mode) => {
      document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove())
      await (window as any).__t.remount(mode)
    }, options.mode ?? 'full')
    return withMarkdown(page, options.markdown)
  }

  return {
    service,
    browser,
    origin,
    open,
    reuse,
    async close() {
      await browser.close().catch(() => undefined)
      await service.close()
      rmSync(outDir, { recursive: true, force: true })
    },
  }
}
