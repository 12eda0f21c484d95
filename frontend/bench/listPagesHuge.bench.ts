// list_pages_10k_answer: each list page answered with 10,000 records (in front of the app, in
// Chromium against the stand-in), from the moment the answer has arrived to the first frame the
// page paints and answers after showing its first rows. The figure is the slowest page's median;
// the goal is 200 ms.
import type { Page } from 'playwright-core'
import { startHarness } from '../tests/e2e/harness'
import { answerWith, LIST_PAGES } from '../tests/e2e/faults/answerShapes'

const RUNS = Number(process.env.BENCH_RUNS ?? 3)
const NEUTRAL = '#/about'

async function toNeutral(page: Page): Promise<void> {
  await page.evaluate((to) => (location.hash = to), NEUTRAL)
  await page.waitForFunction((to) => location.hash === to && !!document.querySelector('.about-page'), NEUTRAL)
}

/** Milliseconds from the end of the list call's answer to the page answering with its rows shown. */
async function answerTime(page: Page, hash: string, path: string): Promise<number> {
  await toNeutral(page)
  await page.evaluate(() => performance.clearResourceTimings())
  await page.evaluate((to) => (location.hash = to), hash)
  await page.waitForFunction(() => document.body.innerText.includes('第1条'), undefined, { timeout: 60_000 })
  return page.evaluate(
    (p) =>
      new Promise<number>((resolve) =>
        requestAnimationFrame(() =>
          setTimeout(() => {
            const answered = performance.now()
            const entry = performance
              .getEntriesByType('resource')
              .filter((e) => new URL(e.name).pathname === p)
              .at(-1) as PerformanceResourceTiming | undefined
            resolve(entry ? answered - entry.responseEnd : NaN)
          }),
        ),
      ),
    path,
  )
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!

const h = await startHarness()
try {
  const page = await h.newPage({ signedIn: true })
  await h.open(page, NEUTRAL)
  await page.locator('.about-page').waitFor()
  const figures: [string, number][] = []
  for (const p of LIST_PAGES) {
    await answerWith(page, p.path, { code: 200, message: 'ok', data: p.data(10_000) })
    const times: number[] = []
    for (let run = 0; run < RUNS; run++) times.push(await answerTime(page, p.hash, p.path))
    await page.unrouteAll({ behavior: 'ignoreErrors' })
    if (times.some((t) => !Number.isFinite(t))) throw new Error(`${p.name}: the list call was not seen`)
    figures.push([p.name, median(times)])
  }
  const worst = figures.reduce((a, b) => (b[1] > a[1] ? b : a))
  console.log(
    `BENCH list_pages_10k_answer ${worst[1].toFixed(0)} ms worst=${worst[0].replace(/ /g, '_')} goal=200 pages=${figures.map(([n, ms]) => `${n.replace(/ /g, '_')}:${ms.toFixed(0)}`).join(',')}`,
  )
} finally {
  await h.close()
}
