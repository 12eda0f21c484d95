// editor_keystroke_50k_p95 in both engines: the editor page as landed, holding a 50,000-character
// chapter, typing at its end. A sample runs from the keystroke's first event (keydown, or beforeinput
// when the client sends text) to the task after the next animation frame that follows the editor's
// input, so work deferred to the frame (and the frame's own style, layout and paint) counts. The
// page's per-keystroke work is inside: the draft write, the live count, the toolbar state.
// WebKitGTK: the real shell over WebDriver; Chromium: the same build served by the stand-in.
// editor_page_keystroke_50k_p95: the page's script work alone, from the keystroke to the task after its
// input event (emitted Markdown, draft, counts, sprint feed, watchers), no frame.
// editor_draft_write_50k_webkit: one draft write of that chapter to local storage in the shell.
// EXTRA_CSS adds a style sheet to the page in both engines, for trying layout changes.
import { startHarness } from '../tests/e2e/harness'
import { Key, startLane, type Lane } from '../tests/webkit/harness'
import { makeChapter } from './chapter'

const CHAPTER = 101
const WARMUP = Number(process.env.BENCH_WARMUP ?? 40)
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 500)
const RUNS = 3
const EXTRA_CSS = process.env.EXTRA_CSS ?? ''
const TEXT = '他们走进了山谷深处，雾气从脚下升起'

function quantile(values: number[], q: number): number {
  const s = [...values].sort((x, y) => x - y)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]!
}
const median = (values: number[]) => quantile(values, 0.5)

/**
 * Installed in the page once the editor shows; `__ks.wait(n)` resolves when n samples are in. Plain
 * JavaScript text: the bench runner's transpiler would add helpers to a function it serialised.
 */
const PROBE = `(function (css) {
  if (css) document.head.append(Object.assign(document.createElement('style'), { textContent: css }))
  var t0 = null, s0 = null, notify = null, samples = [], scriptSamples = []
  function mark() { if (t0 === null) t0 = performance.now(); if (s0 === null) s0 = performance.now() }
  addEventListener('keydown', mark, true)
  addEventListener('beforeinput', mark, true)
  var channel = new MessageChannel()
  channel.port1.onmessage = function () {
    if (t0 === null) return
    samples.push(performance.now() - t0)
    t0 = null
    if (notify) notify()
  }
  // The page's own work for the keystroke: the task after the input event, once its microtasks
  // (the editor's transaction, the emitted Markdown, the page's watchers) have run; no frame.
  var scriptChannel = new MessageChannel()
  scriptChannel.port1.onmessage = function () {
    if (s0 === null) return
    scriptSamples.push(performance.now() - s0)
    s0 = null
  }
  // On the window: the page may mount its editor anew (a draft restored, the chapter reloaded).
  addEventListener('input', function (e) {
    if (!e.target.closest || !e.target.closest('.ProseMirror')) return
    scriptChannel.port2.postMessage(0)
    requestAnimationFrame(function () { channel.port2.postMessage(0) })
  }, true)
  window.__ks = {
    samples: samples,
    scriptSamples: scriptSamples,
    wait: function (n) {
      return new Promise(function (resolve) {
        function check() { if (samples.length >= n) resolve(); else notify = check }
        check()
      })
    },
  }
})`
const installProbe = `${PROBE}(${JSON.stringify(EXTRA_CSS)})`

/** The chapter on the service, so the page loads it the ordinary way. */
async function seedChapter(origin: string, control: <T>(path: string, body?: unknown) => Promise<T>, content: string): Promise<void> {
  await control('/__control/reset', {})
  const { token } = await control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${origin}/api/mobile/notebook/chapters/${CHAPTER}`, {
    method: 'PATCH',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: JSON.stringify({ name: '长章节', content, force: true }),
  })
  if (!res.ok) throw new Error(`seeding the chapter: HTTP ${res.status}`)
}

interface Typist {
  /** Opens the editor on the seeded chapter with the caret at its end and the probe installed. */
  open(): Promise<void>
  /** Types one character and waits for its sample. */
  key(ch: string, n: number): Promise<void>
  samples(): Promise<number[]>
  /** Per keystroke, the page's script work alone (input to the page's watchers done). */
  scriptSamples(): Promise<number[]>
  close(): Promise<void>
}

const waitEditor = `return new Promise((resolve) => { const t = setInterval(() => {
  const pm = document.querySelector('.ProseMirror'); if (pm && pm.textContent.length > 30000) { clearInterval(t); resolve(true) } }, 50) })`

async function webkitTypist(lane: Lane, chapter: string): Promise<Typist> {
  const d = lane.driver
  await d.manage().setTimeouts({ script: 120_000 })
  return {
    async open() {
      await seedChapter(lane.origin, lane.control, chapter)
      await lane.signIn()
      // What the last run typed after its last save would be offered back as a draft.
      await d.executeScript("Object.keys(localStorage).filter((k) => k.startsWith('quillora_draft')).forEach((k) => localStorage.removeItem(k))")
      await lane.open(`#/editor/1/${CHAPTER}`)
      await d.executeScript(waitEditor)
      await d.executeScript("document.querySelector('.ProseMirror > :last-child').scrollIntoView({ block: 'end' })")
      const last = await lane.find('.ProseMirror > p:last-of-type')
      await d.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
      await d.executeScript(installProbe)
    },
    async key(ch, n) {
      await d.actions().sendKeys(ch).perform()
      await d.executeScript('return window.__ks.wait(arguments[0])', n)
    },
    samples: () => d.executeScript('return window.__ks.samples'),
    scriptSamples: () => d.executeScript('return window.__ks.scriptSamples'),
    async close() {},
  }
}

async function chromiumTypist(chapter: string): Promise<Typist & { harness: Awaited<ReturnType<typeof startHarness>> }> {
  const h = await startHarness()
  let page: Awaited<ReturnType<typeof h.newPage>> | null = null
  return {
    harness: h,
    async open() {
      await page?.context().close()
      await seedChapter(h.origin, h.control, chapter)
      page = await h.newPage({ signedIn: true })
      await h.open(page, `#/editor/1/${CHAPTER}`)
      await page.evaluate(`(function () { ${waitEditor} })()`)
      await page.evaluate("document.querySelector('.ProseMirror > :last-child').scrollIntoView({ block: 'end' })")
      await page.locator('.ProseMirror > p:last-of-type').click()
      await page.keyboard.press('Control+End')
      await page.evaluate(installProbe)
    },
    async key(ch, n) {
      await page!.keyboard.type(ch)
      await page!.evaluate(`window.__ks.wait(${n})`)
    },
    samples: () => page!.evaluate('window.__ks.samples') as Promise<number[]>,
    scriptSamples: () => page!.evaluate('window.__ks.scriptSamples') as Promise<number[]>,
    async close() {
      await h.close()
    },
  }
}

/** p95 of one run (to the frame, and the page's script work alone): a fresh load of the page, a warm-up, then the samples. */
async function run(t: Typist): Promise<{ frame: number; script: number }> {
  await t.open()
  const total = WARMUP + SAMPLES
  for (let i = 0; i < total; i++) await t.key(TEXT[i % TEXT.length]!, i + 1)
  const all = await t.samples()
  if (all.length < total) throw new Error(`only ${all.length} of ${total} keystrokes were measured`)
  const script = await t.scriptSamples()
  return { frame: quantile(all.slice(WARMUP), 0.95), script: quantile(script.slice(WARMUP), 0.95) }
}

/** One draft write of the chapter as the page writes it: the JSON record under its key. */
async function draftWriteMs(lane: Lane, chapter: string): Promise<number> {
  return lane.driver.executeScript((content: string) => {
    const times: number[] = []
    for (let i = 0; i < 30; i++) {
      const t0 = performance.now()
      const draft = { title: '长章节', content: content + i, saved_remote_at: null, stashed_at: new Date().toISOString() }
      localStorage.setItem('quillora_draft_bench', JSON.stringify(draft))
      times.push(performance.now() - t0)
    }
    localStorage.removeItem('quillora_draft_bench')
    times.sort((a, b) => a - b)
    return times[Math.floor(times.length / 2)]
  }, chapter)
}

const chapter = makeChapter(50_000)

// BENCH_ENGINES=webkit or =chromium measures one engine only (for trying changes).
const ENGINES = process.env.BENCH_ENGINES ?? 'all'
const webkit: number[] = []
const webkitScript: number[] = []
let draftWrite = 0
if (ENGINES !== 'chromium') {
  const lane = await startLane()
  try {
    const t = await webkitTypist(lane, chapter)
    for (let r = 0; r < RUNS; r++) {
      const m = await run(t)
      webkit.push(m.frame)
      webkitScript.push(m.script)
    }
    draftWrite = await draftWriteMs(lane, chapter)
  } finally {
    await lane.close()
  }
  const wk = median(webkit)
  console.log(`BENCH editor_keystroke_50k_p95_webkit ${wk.toFixed(2)} ms runs=${webkit.map((v) => v.toFixed(1)).join(',')}`)
  // The page's per-keystroke script work in the shell's engine: input event to emitted Markdown and its watchers.
  console.log(
    `BENCH editor_page_keystroke_50k_p95 ${median(webkitScript).toFixed(2)} ms runs=${webkitScript.map((v) => v.toFixed(1)).join(',')}`,
  )
}
const wk = webkit.length ? median(webkit) : NaN

if (ENGINES !== 'webkit') {
  const chromium: number[] = []
  const chromiumScript: number[] = []
  const c = await chromiumTypist(chapter)
  try {
    for (let r = 0; r < RUNS; r++) {
      const m = await run(c)
      chromium.push(m.frame)
      chromiumScript.push(m.script)
    }
  } finally {
    await c.close()
  }
  const cr = median(chromium)
  console.log(
    `BENCH editor_keystroke_50k_p95_chromium ${cr.toFixed(2)} ms ratio=${(wk / cr).toFixed(2)} runs=${chromium.map((v) => v.toFixed(1)).join(',')}`,
  )
  console.log(
    `BENCH editor_page_keystroke_50k_p95_chromium ${median(chromiumScript).toFixed(2)} ms runs=${chromiumScript.map((v) => v.toFixed(1)).join(',')}`,
  )
}
if (webkit.length) console.log(`BENCH editor_draft_write_50k_webkit ${draftWrite.toFixed(2)} ms`)
