// editor_keystroke_50k: per typed character in MarkdownEditor holding a 50,000-character chapter,
// the time from the input event to the emitted Markdown (conversion and model echo included).
import { startEditorFixture } from '../tests/e2e/editor/fixture'
import { makeChapter } from './chapter'

const CHARS = Number(process.env.BENCH_CHARS ?? 200)

function quantile(values: number[], q: number): number {
  const s = [...values].sort((x, y) => x - y)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]!
}

const f = await startEditorFixture()
try {
  const md = makeChapter(50_000)
  const page = await f.open({ markdown: md })
  await page.waitForFunction((n) => (window as any).__t.engine()?.state.doc.textContent.length > n, 30_000)
  await page.locator('.prose-zh > p').nth(30).click()
  await page.keyboard.press('End')
  await page.evaluate(() => ((window as any).__t.latencies.length = 0))
  const text = '他们走进了山谷深处'.repeat(Math.ceil(CHARS / 9)).slice(0, CHARS)
  for (const ch of text) await page.keyboard.insertText(ch)
  await page.waitForFunction((n) => (window as any).__t.latencies.length >= n, CHARS)
  const lat = (await page.evaluate(() => (window as any).__t.latencies)) as number[]
  const finalMd = (await page.evaluate(() => (window as any).__t.getModel())) as string
  if (!finalMd.includes(text.slice(-9))) throw new Error('typed text did not reach the Markdown')
  console.log(`BENCH editor_keystroke_50k ${quantile(lat, 0.5).toFixed(2)} ms median`)
  console.log(`BENCH editor_keystroke_50k_p95 ${quantile(lat, 0.95).toFixed(2)} ms`)
} finally {
  await f.close()
}
