// Not part of `make bench`: where a keystroke's time goes, typing into the editor holding the 50k
// chapter. Prints the latency, the browser's own share (beforeinput to input) and the JS CPU profile
// by function (unminified build); with TRACE=1 instead a trace of the renderer's main thread (native
// layout, style and paint included). EXTRA_CSS adds a style sheet, for trying layout changes.
// PAGE=chapter types into the chapter page of the whole app, as authors do; the default is the page
// holding one editor, whose v-model emits the whole Markdown on every change, which the chapter
// page never does (its figures and the Markdown are asked for once a frame or when a draft is written).
// Run: [TRACE=1] [PAGE=chapter] [EXTRA_CSS='...'] [CHAPTER=50000] npx tsx bench/profileKeystroke.ts [chars]
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../devservice/src/server'
import { CHROMIUM_ARGS, controlClient } from '../tests/e2e/harness'
import { makeChapter } from './chapter'
import { CHAPTER as CHAPTER_ID, editorLoaded, LAST_BLOCK, SCROLL_TO_END, seedChapter } from './editorPage'
import { buildEditorPage } from '../tests/e2e/editor/fixture'

const CHARS = Number(process.argv[2] ?? 200)
const CHAPTER = Number(process.env.CHAPTER ?? 50_000)
const WHOLE_APP = process.env.PAGE === 'chapter'

interface ProfileNode {
  id: number
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number }
  hitCount?: number
  children?: number[]
}

/** The whole app, unminified, built the way `make build-web` builds it. */
async function buildApp(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'quillora-app-unminified-'))
  await build({
    root: fileURLToPath(new URL('..', import.meta.url)),
    configFile: fileURLToPath(new URL('../vite.config.ts', import.meta.url)),
    mode: 'local-service',
    logLevel: 'error',
    build: { outDir, emptyOutDir: true, minify: false },
  })
  return outDir
}

// From the keystroke's first event to the task after the frame that follows its input event; one
// sample for each input event, also when several fall into one frame.
const LATENCY_PROBE = `(function () {
  var t0 = 0, channel = new MessageChannel()
  window.__lat = []
  addEventListener('beforeinput', function () { t0 = performance.now() }, true)
  channel.port1.onmessage = function (e) { window.__lat.push(performance.now() - e.data) }
  addEventListener('input', function () { var at = t0; requestAnimationFrame(function () { channel.port2.postMessage(at) }) }, true)
})()`

/** The chapter on the stand-in and the chapter page open on it, signed in, the caret at its end. */
async function openChapterPage(browser: Browser, service: DevService): Promise<Page> {
  const origin = service.origin
  const control = controlClient(origin)
  const chapter = makeChapter(CHAPTER)
  await seedChapter(origin, control, chapter)
  const { token, user } = await control<{ token: string; user: unknown }>('/__control/token', { userId: 1 })
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' })
  await context.addInitScript(
    ([base, ws, t, u]) => {
      localStorage.setItem('quillora_api_base', base!)
      localStorage.setItem('quillora_realtime_endpoint', ws!)
      localStorage.setItem('quillora_token', t!)
      localStorage.setItem('quillora_user', u!)
    },
    [origin, origin.replace(/^http:/, 'ws:'), token, JSON.stringify(user)],
  )
  const page = await context.newPage()
  await page.goto(`${origin}/index.html#/editor/1/${CHAPTER_ID}`)
  await page.waitForFunction(editorLoaded(chapter), null, { timeout: 120_000 })
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS })
  await page.evaluate(SCROLL_TO_END)
  await page.locator(LAST_BLOCK).click()
  await page.keyboard.press('Control+End')
  await page.evaluate(LATENCY_PROBE)
  return page
}

async function openFixturePage(browser: Browser, service: DevService): Promise<Page> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' })
  const page = await context.newPage()
  await page.goto(`${service.origin}/index.html`)
  await page.locator('.prose-zh').waitFor()
  await page.evaluate((md) => (window as any).__t.setModel(md), makeChapter(CHAPTER))
  await page.waitForFunction((n) => (window as any).__t.engine()?.state.doc.textContent.length > n, CHAPTER * 0.6, { timeout: 30_000 })
  if (process.env.EXTRA_CSS) await page.addStyleTag({ content: process.env.EXTRA_CSS })
  await page.locator('.prose-zh > p').nth(Math.min(30, Math.floor(CHAPTER / 200))).click()
  await page.keyboard.press('End')
  return page
}

/** The page's list of keystroke latencies (the fixture keeps its own). */
const LATENCIES = WHOLE_APP ? 'window.__lat' : 'window.__t.latencies'

// Unminified, so the profile names functions.
const outDir = WHOLE_APP ? await buildApp() : await buildEditorPage({ minify: false })
const service = await startDevService({ port: 0, webRoot: outDir })
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
try {
  const page = WHOLE_APP ? await openChapterPage(browser, service) : await openFixturePage(browser, service)
  const context = page.context()
  if (process.env.TRACE) {
    await page.evaluate(`${LATENCIES}.length = 0`)
    await browser.startTracing(page, { categories: ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink'] })
    const text = '他们走进了山谷深处'.repeat(Math.ceil(CHARS / 9)).slice(0, CHARS)
    for (const ch of text) await page.keyboard.insertText(ch)
    await page.waitForFunction(`${LATENCIES}.length >= ${CHARS}`)
    const trace = JSON.parse((await browser.stopTracing()).toString()) as { traceEvents: Array<{ name: string; ph: string; dur?: number; tid: number; pid: number; args?: any }> }
    const main = trace.traceEvents.find((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain')
    const sums = new Map<string, number>()
    for (const e of trace.traceEvents) {
      if (!main || e.tid !== main.tid || e.pid !== main.pid || e.ph !== 'X' || !e.dur) continue
      sums.set(e.name, (sums.get(e.name) ?? 0) + e.dur / 1000)
    }
    console.log([...sums].sort((a, b) => b[1] - a[1]).slice(0, 40).map(([k, v]) => `${(v / CHARS).toFixed(3).padStart(8)} ms/char  ${k}`).join('\n'))
    const mainEvents = trace.traceEvents.filter((e: any) => main && e.tid === main.tid && e.pid === main.pid && e.ph === 'X' && e.dur) as any[]
    const typing = mainEvents.filter((e) => e.name === 'TypingCommand::InsertText').slice(-6)
    for (const t of typing) {
      console.log(`-- TypingCommand ${(t.dur / 1000).toFixed(2)}`)
      for (const e of mainEvents) if (e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur && e.dur > 200 && e !== t) console.log(`   ${((e.ts - t.ts) / 1000).toFixed(2)} +${(e.dur / 1000).toFixed(2)} ${e.name} ${JSON.stringify(e.args).slice(0, 160)}`)
    }
    process.exit(0)
  }
  // Split of each keystroke: browser's own insertion (beforeinput to input), then the rest.
  await page.evaluate(() => {
    const w = window as any
    w.__split = [] as number[]
    let at = 0
    document.addEventListener('beforeinput', () => (at = performance.now()), true)
    document.addEventListener('input', () => w.__split.push(performance.now() - at), true)
  })
  const cdp = await context.newCDPSession(page)
  await cdp.send('Profiler.enable')
  await cdp.send('Profiler.setSamplingInterval', { interval: 100 })
  await page.evaluate(`${LATENCIES}.length = 0`)
  await cdp.send('Profiler.start')
  const text = '他们走进了山谷深处'.repeat(Math.ceil(CHARS / 9)).slice(0, CHARS)
  for (const ch of text) await page.keyboard.insertText(ch)
  await page.waitForFunction(`${LATENCIES}.length >= ${CHARS}`)
  const { profile } = (await cdp.send('Profiler.stop')) as { profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] } }
  const lat = (await page.evaluate(LATENCIES)) as number[]
  lat.sort((a, b) => a - b)
  console.log(`latency median ${lat[Math.floor(lat.length / 2)]!.toFixed(2)} p95 ${lat[Math.floor(lat.length * 0.95)]!.toFixed(2)} ms`)
  const split = ((await page.evaluate(() => (window as any).__split)) as number[]).sort((a, b) => a - b)
  console.log(`beforeinput->input median ${split[Math.floor(split.length / 2)]!.toFixed(2)} p95 ${split[Math.floor(split.length * 0.95)]!.toFixed(2)} ms`)
  mkdirSync('/tmp/prof', { recursive: true })
  writeFileSync('/tmp/prof/keystroke.cpuprofile', JSON.stringify(profile))

  // Self and total time per function.
  const byId = new Map(profile.nodes.map((n) => [n.id, n]))
  const parent = new Map<number, number>()
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id)
  const selfTime = new Map<number, number>()
  profile.samples.forEach((id, i) => selfTime.set(id, (selfTime.get(id) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000))
  const key = (n: ProfileNode) => `${n.callFrame.functionName || '(anon)'}:${n.callFrame.lineNumber + 1}`
  const self = new Map<string, number>()
  const total = new Map<string, number>()
  for (const [id, t] of selfTime) {
    const n = byId.get(id)!
    self.set(key(n), (self.get(key(n)) ?? 0) + t)
    const seen = new Set<string>()
    for (let cur: number | undefined = id; cur !== undefined; cur = parent.get(cur)) {
      const k = key(byId.get(cur)!)
      if (seen.has(k)) continue
      seen.add(k)
      total.set(k, (total.get(k) ?? 0) + t)
    }
  }
  const top = (m: Map<string, number>, n: number) =>
    [...m].sort((a, b) => b[1] - a[1]).slice(0, n).map(([k, v]) => `${(v / CHARS).toFixed(3).padStart(8)} ms/char  ${k}`).join('\n')
  console.log('--- self ---\n' + top(self, 40))
  console.log('--- total ---\n' + top(total, 70))
} finally {
  await browser.close()
  await service.close()
  rmSync(outDir, { recursive: true, force: true })
}
