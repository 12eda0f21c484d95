// share_long_image_30k: a 30,000-character chapter reduced with stripMarkdown and drawn as a long
// image in Chromium at pixel ratio 2 (too tall for one canvas, so it is drawn in bands at that ratio), from the call to the PNG data URL.
import { startShareFixture } from '../tests/e2e/share/fixture'
import { makeChapter } from './chapter'

const RUNS = Number(process.env.BENCH_RUNS ?? 3)

const f = await startShareFixture()
try {
  const page = await f.open({ deviceScaleFactor: 2 })
  const markdown = makeChapter(30_000)
  const times: number[] = []
  let bytes = 0
  let height = 0
  for (let run = 0; run < RUNS; run++) {
    const r = await page.evaluate(async (md) => {
      const share = (window as any).__share
      const started = performance.now()
      const url: string = await share.renderShareCard({ mode: 'long', title: '第九章', meta: '30000 字', author: '林墨', fullText: share.stripMarkdown(md) })
      const ms = performance.now() - started
      const png = atob(url.slice(url.indexOf(',') + 1, url.indexOf(',') + 1 + 32))
      return { ms, length: Math.floor(((url.length - url.indexOf(',') - 1) * 3) / 4), height: (png.charCodeAt(20) << 24) | (png.charCodeAt(21) << 16) | (png.charCodeAt(22) << 8) | png.charCodeAt(23) }
    }, markdown)
    times.push(r.ms)
    bytes = r.length
    height = r.height
  }
  if (height < 30_000) throw new Error(`the long image is only ${height} px tall`)
  const sorted = [...times].sort((a, b) => a - b)
  console.log(`BENCH share_long_image_30k ${sorted[Math.floor(sorted.length / 2)]!.toFixed(0)} ms median runs=${times.map((t) => t.toFixed(0)).join(',')}`)
  console.log(`BENCH share_long_image_30k_png ${(bytes / 1024 / 1024).toFixed(1)} MiB height=${height}`)
} finally {
  await f.close()
}
