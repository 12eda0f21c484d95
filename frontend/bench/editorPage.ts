// What the editor-page benchmarks share: the page opened on a seeded long chapter in either engine
// (the real shell's WebKitGTK over WebDriver, or Chromium serving the same build), the keystroke
// probe, and the statistics.
import { startHarness } from '../tests/e2e/harness'
import { Key, startLane, type Lane } from '../tests/webkit/harness'
import { makeChapter } from './chapter'

export const CHAPTER = 101

export function quantile(values: number[], q: number): number {
  const s = [...values].sort((x, y) => x - y)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]!
}
export const median = (values: number[]) => quantile(values, 0.5)

/** "runs=1.0,2.0,..." for a BENCH line. */
export const runsNote = (values: number[]) => `runs=${values.map((v) => v.toFixed(1)).join(',')}`

/**
 * Keystroke samples, installed in the page once the editor shows; `__ks.wait(n)` resolves when n
 * samples are in. A sample runs from the keystroke's first event (keydown, or beforeinput when the
 * client sends text) to the task after the next animation frame that follows the editor's input;
 * a script sample from the input event to the end of the work it starts at once. `__ks.tag`, when
 * set, is asked at each sample's end (outside the sample) and its answer kept beside it.
 * Plain JavaScript text: the bench runner's transpiler would add helpers to a function it serialised.
 */
const KEYSTROKE_PROBE = `(function (css) {
  if (css) document.head.append(Object.assign(document.createElement('style'), { textContent: css }))
  var t0 = null, s0 = null, notify = null, samples = [], scriptSamples = [], tags = []
  function mark() { if (t0 === null) t0 = performance.now() }
  addEventListener('keydown', mark, true)
  addEventListener('beforeinput', mark, true)
  var channel = new MessageChannel()
  channel.port1.onmessage = function () {
    if (t0 === null) return
    samples.push(performance.now() - t0)
    t0 = null
    tags.push(window.__ks.tag ? window.__ks.tag() : null)
    if (notify) notify()
  }
  // The page's own work for the keystroke. The editor learns of typed text from its mutation
  // observer, whose records wait for the first microtask checkpoint after the edit: the one after
  // this first listener returns. Everything the page does at once runs there (the transaction, the
  // emitted Markdown, the page's watchers, the re-render), so the second listener ends the sample.
  // Both on the window: the page may mount its editor anew (a draft restored, the chapter reloaded).
  addEventListener('input', function (e) {
    if (!e.target.closest || !e.target.closest('.ProseMirror')) return
    s0 = performance.now()
    requestAnimationFrame(function () { channel.port2.postMessage(0) })
  }, true)
  addEventListener('input', function () {
    if (s0 === null) return
    scriptSamples.push(performance.now() - s0)
    s0 = null
  }, true)
  window.__ks = {
    samples: samples,
    scriptSamples: scriptSamples,
    tags: tags,
    tag: null,
    wait: function (n) {
      return new Promise(function (resolve) {
        function check() { if (samples.length >= n) resolve(); else notify = check }
        check()
      })
    },
  }
})`

/** The keystroke probe as a script body, with an optional style sheet added to the page. */
export const installKeystrokeProbe = (css = '') => `${KEYSTROKE_PROBE}(${JSON.stringify(css)})`

/**
 * The engine's own floor, for comparison: the page replaced by one bare editable block (no editor,
 * no app), the caret at its end, measured by the same probe. What the editor page adds is the rest.
 */
export const BARE_EDITABLE = `document.body.innerHTML = '<div class="ProseMirror" contenteditable="true" style="width:640px;height:400px">雾</div>'
var el = document.querySelector('.ProseMirror'), range = document.createRange()
el.focus()
range.selectNodeContents(el)
range.collapse(false)
getSelection().removeAllRanges()
getSelection().addRange(range)`

/** The text the keystroke benchmarks type, a character at a time. */
export const TYPED_TEXT = '他们走进了山谷深处，雾气从脚下升起'

/**
 * p95 of keystrokes into a bare editable block after a fresh load (the page is then replaced): the
 * engine's floor, warmed up and sampled as the page's own keystroke figures are.
 */
export async function floorRun(page: EditorPageLane, warmup: number, samples: number): Promise<number> {
  await page.open(makeChapter(2_000))
  await page.run(BARE_EDITABLE)
  await page.run(installKeystrokeProbe())
  const total = warmup + samples
  for (let i = 0; i < total; i++) await typeMeasured(page, TYPED_TEXT[i % TYPED_TEXT.length]!, i + 1)
  return quantile((await page.run<number[]>('return window.__ks.samples')).slice(warmup), 0.95)
}

/** The floor's runs, for a figure's ratio_to_floor= in the same run of the benchmark. */
export async function floorRuns(page: EditorPageLane, runs: number, warmup: number, samples: number): Promise<number[]> {
  const floor: number[] = []
  for (let r = 0; r < runs; r++) floor.push(await floorRun(page, warmup, samples))
  return floor
}

/** Types one character and waits for its sample; a keystroke that gave none is described. */
export async function typeMeasured(page: EditorPageLane, ch: string, n: number): Promise<void> {
  await page.type(ch)
  try {
    await page.run('return window.__ks.wait(arguments[0])', n)
  } catch (error) {
    const state = await page.run("return { n: window.__ks && window.__ks.samples.length, active: document.activeElement && document.activeElement.outerHTML.slice(0, 200), hidden: document.hidden, dialogs: [...document.querySelectorAll('[role=dialog], .n-dialog, .n-modal')].map((e) => e.textContent.slice(0, 120)) }")
    await page.screenshot('bench-keystroke-stuck').catch(() => {})
    throw new Error(`keystroke ${n} gave no sample: ${JSON.stringify(state)}`, { cause: error })
  }
}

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

/** The editor page in one engine. */
export interface EditorPageLane {
  engine: 'webkit' | 'chromium'
  /** The stand-in's /__control API. */
  control<T = unknown>(path: string, body?: unknown, method?: string): Promise<T>
  /** Seeds the chapter (after a reset of the stand-in), then a fresh load of the editor on it with the caret at its end. */
  open(chapter: string): Promise<void>
  /** Runs a script body (plain JavaScript text, arguments as `arguments[i]`) in the page; a returned promise is awaited. */
  run<T = unknown>(body: string, ...args: unknown[]): Promise<T>
  /** One character or key through the engine's own input. */
  type(key: string): Promise<void>
  /** A mouse click through the engine's own input on the first element matching css. */
  click(css: string): Promise<void>
  /** Saves a screenshot as build/e2e-artifacts/<engine>-<name>.png, for a run that went wrong. */
  screenshot(name: string): Promise<void>
  close(): Promise<void>
}

/** The keys `type` understands beside plain characters. */
export const KEYS = { escape: 'Escape' } as const

/** Whether the editor shows the chapter: most of its Markdown is text. Polled: the first load may still replace the page under a waiting script. */
const editorLoaded = (chapter: string) => `(document.querySelector('.ProseMirror')?.textContent.length ?? 0) > ${Math.floor(chapter.length * 0.6)}`
const SCROLL_TO_END = "document.querySelector('.ProseMirror > :last-child').scrollIntoView({ block: 'end' })"
const LAST_BLOCK = '.ProseMirror > p:last-of-type'

/** The real shell over WebDriver. */
export async function webkitEditorPage(): Promise<EditorPageLane & { lane: Lane }> {
  const lane: Lane = await startLane()
  const d = lane.driver
  await d.manage().setTimeouts({ script: 30_000 })
  return {
    engine: 'webkit',
    lane,
    control: lane.control,
    async open(chapter) {
      await seedChapter(lane.origin, lane.control, chapter)
      await lane.signIn()
      // What the last run typed after its last save would be offered back as a draft.
      await d.executeScript("Object.keys(localStorage).filter((k) => k.startsWith('quillora_draft')).forEach((k) => localStorage.removeItem(k))")
      await lane.open(`#/editor/1/${CHAPTER}`)
      await lane.waitFor(editorLoaded(chapter), 120_000)
      await d.executeScript(SCROLL_TO_END)
      await d.actions().click(await lane.find(LAST_BLOCK)).perform()
      // A click that lands while the page still settles (a toast, the layout) leaves focus elsewhere.
      await d.executeScript("if (!document.activeElement.closest('.ProseMirror')) document.querySelector('.ProseMirror').focus()")
      await d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
    },
    run: (body, ...args) => d.executeScript(body, ...args),
    async type(key) {
      await d.actions().sendKeys(key === KEYS.escape ? Key.ESCAPE : key).perform()
    },
    async click(css) {
      await d.actions().click(await lane.find(css)).perform()
    },
    async screenshot(name) {
      await lane.screenshot(name)
    },
    close: () => lane.close(),
  }
}

/** The same build in Chromium, served by the stand-in. */
export async function chromiumEditorPage(): Promise<EditorPageLane> {
  const h = await startHarness()
  let page: Awaited<ReturnType<typeof h.newPage>> | null = null
  const current = () => {
    if (!page) throw new Error('the editor page is not open')
    return page
  }
  return {
    engine: 'chromium',
    control: h.control,
    async open(chapter) {
      await page?.context().close()
      await seedChapter(h.origin, h.control, chapter)
      page = await h.newPage({ signedIn: true })
      await h.open(page, `#/editor/1/${CHAPTER}`)
      await page.waitForFunction(editorLoaded(chapter), null, { timeout: 120_000, polling: 50 })
      await page.evaluate(SCROLL_TO_END)
      await page.locator(LAST_BLOCK).click()
      await page.keyboard.press('Control+End')
    },
    run: (body, ...args) => current().evaluate(`(function () { ${body} }).apply(null, ${JSON.stringify(args)})`),
    async type(key) {
      if (key === KEYS.escape) await current().keyboard.press('Escape')
      else await current().keyboard.type(key)
    },
    async click(css) {
      await current().locator(css).first().click()
    },
    async screenshot(name) {
      await h.screenshot(current(), `chromium-${name}`)
    },
    close: () => h.close(),
  }
}

/** Both engines, WebKitGTK first; BENCH_ENGINES=webkit or =chromium measures one only (for trying changes). */
export function enginesToMeasure(): Array<'webkit' | 'chromium'> {
  const only = process.env.BENCH_ENGINES ?? 'all'
  return (['webkit', 'chromium'] as const).filter((e) => only === 'all' || only === e)
}
