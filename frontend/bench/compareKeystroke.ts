// Not part of `make bench`: the editor_keystroke_50k measurement for two source trees side by side,
// alternating rounds so both see the same machine load. Run:
//   npx tsx bench/compareKeystroke.ts <src dir A> <src dir B> [rounds]
// A source dir must sit under frontend/ (e.g. in node_modules/.cache) so its imports resolve.
import { rmSync } from 'node:fs'
import { resolve } from 'node:path'
import { chromium } from 'playwright-core'
import { startDevService, type DevService } from '../../devservice/src/server'
import { CHROMIUM_ARGS } from '../tests/e2e/harness'
import { makeChapter } from './chapter'
import { buildEditorPage } from '../tests/e2e/editor/fixture'

const [srcA, srcB] = [resolve(process.argv[2]!), resolve(process.argv[3]!)]
const ROUNDS = Number(process.argv[4] ?? 5)
const CHARS = Number(process.env.BENCH_CHARS ?? 200)

function quantile(values: number[], q: number): number {
  const s = [...values].sort((x, y) => x - y)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]!
}

async function serve(src: string): Promise<{ service: DevService; dir: string }> {
  const dir = await buildEditorPage({ srcDir: src })
  return { service: await startDevService({ port: 0, webRoot: dir }), dir }
}

const sides = [await serve(srcA), await serve(srcB)]
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
const md = makeChapter(50_000)
const text = '他们走进了山谷深处'.repeat(Math.ceil(CHARS / 9)).slice(0, CHARS)

async function round(origin: string): Promise<number[]> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, locale: 'zh-CN' })
  try {
    const page = await context.newPage()
    await page.goto(`${origin}/index.html`)
    await page.locator('.prose-zh').waitFor()
    await page.evaluate((m) => (window as any).__t.setModel(m), md)
    await page.waitForFunction(() => (window as any).__t.engine()?.state.doc.textContent.length > 30_000)
    await page.locator('.prose-zh > p').nth(30).click()
    await page.keyboard.press('End')
    await page.evaluate(() => ((window as any).__t.latencies.length = 0))
    for (const ch of text) await page.keyboard.insertText(ch)
    await page.waitForFunction((n) => (window as any).__t.latencies.length >= n, CHARS)
    const finalMd = (await page.evaluate(() => (window as any).__t.getModel())) as string
    if (!finalMd.includes(text.slice(-9))) throw new Error('typed text did not reach the Markdown')
    return (await page.evaluate(() => (window as any).__t.latencies)) as number[]
  } finally {
    await context.close()
  }
}

try {
  const stats: Array<{ median: number[]; p95: number[] }> = [{ median: [], p95: [] }, { median: [], p95: [] }]
  for (let r = 0; r < ROUNDS; r++) {
    // Alternate which side goes first, so neither always follows the other.
    const order = r % 2 ? [1, 0] : [0, 1]
    for (const i of order) {
      const lat = await round(sides[i]!.service.origin)
      stats[i]!.median.push(quantile(lat, 0.5))
      stats[i]!.p95.push(quantile(lat, 0.95))
      console.log(`round ${r + 1} ${i ? 'B' : 'A'}: median ${quantile(lat, 0.5).toFixed(2)} p95 ${quantile(lat, 0.95).toFixed(2)} ms`)
    }
  }
  const m = (i: number, k: 'median' | 'p95') => quantile(stats[i]![k], 0.5)
  console.log(`A ${srcA}: median-of-medians ${m(0, 'median').toFixed(2)} median-of-p95 ${m(0, 'p95').toFixed(2)} ms`)
  console.log(`B ${srcB}: median-of-medians ${m(1, 'median').toFixed(2)} median-of-p95 ${m(1, 'p95').toFixed(2)} ms`)
  console.log(`B/A: median ${(m(1, 'median') / m(0, 'median')).toFixed(2)} p95 ${(m(1, 'p95') / m(0, 'p95')).toFixed(2)}`)
} finally {
  await browser.close()
  for (const s of sides) {
    await s.service.close()
    rmSync(s.dir, { recursive: true, force: true })
  }
}
