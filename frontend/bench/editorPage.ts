// What the editor-page benchmarks share: the page opened on a seeded long chapter in either engine
// (the real shell's WebKitGTK over WebDriver, or Chromium serving the same build), the keystroke
// probe, and the statistics. Every wait in a page ends on its event or after BENCH_WAIT_MS (90 s)
// with what it waited for and the page's state; progress lines go to stderr, the figures to stdout.
import { startHarness } from '../tests/e2e/harness'
import { Key, startLane, withTimeout, type Lane } from '../tests/webkit/harness'
import { makeChapter } from './chapter'

export const CHAPTER = 101

export function quantile(values: number[], q: number): number {
  const s = [...values].sort((x, y) => x - y)
  return s[Math.min(s.length - 1, Math.floor(q * s.length))]!
}
export const median = (values: number[]) => quantile(values, 0.5)

const benchStart = Date.now()

/** A line on stderr saying where a run is (stdout keeps the BENCH lines alone): a slow run on a busy machine shows it is moving. */
export function progress(line: string): void {
  process.stderr.write(`[bench +${Math.round((Date.now() - benchStart) / 1000)}s] ${line}\n`)
}

/**
 * The longest one wait in a page lasts (a continuation to end, a keystroke's sample, the editor to
 * load): every one ends on its event, so this only has to outlast a machine whose every core is busy.
 */
export const PAGE_WAIT_MS = Number(process.env.BENCH_WAIT_MS ?? 90_000)
/** What one driver command (a script, a click, a key) may take beyond the wait it holds before it counts as hung. */
const COMMAND_MARGIN_MS = 30_000

/**
 * The engine's page process ended under a run (the web process crashed: WebKit ends the WebDriver
 * session with it, and the shell loads the page again): the samples of that load are gone with it.
 */
export class PageLost extends Error {
  override name = 'PageLost'
}

/** How many runs of one benchmark may be made again after their page was lost. */
const MAX_PAGE_LOSSES = Number(process.env.BENCH_PAGE_LOSSES ?? 2)
let pageLosses = 0

/**
 * One run on a fresh load of the page, made again when the engine lost the page under it; said on
 * stderr, and at most MAX_PAGE_LOSSES times in the whole benchmark, so a page that keeps crashing
 * still fails the benchmark instead of being measured around.
 */
export async function freshRun<T>(page: EditorPageLane, label: string, run: () => Promise<T>): Promise<T> {
  for (;;) {
    try {
      return await run()
    } catch (error) {
      if (!(error instanceof PageLost) || pageLosses >= MAX_PAGE_LOSSES) throw error
      pageLosses++
      progress(`${label}: ${error.message}; the run is made again on a fresh load (${pageLosses} of ${MAX_PAGE_LOSSES} allowed)`)
      await page.recover()
    }
  }
}

/**
 * The step the page's clock moves by (the median of its first steps): WebKitGTK's performance.now()
 * reads in whole milliseconds, where Chromium's moves by microseconds.
 */
export const CLOCK_STEP_SCRIPT = `var steps = [], t = performance.now()
for (var i = 0; i < 5e6 && steps.length < 21; i++) { var n = performance.now(); if (n !== t) { steps.push(n - t); t = n } }
steps.sort(function (a, b) { return a - b })
return steps.length ? steps[Math.floor(steps.length / 2)] : 1`

/**
 * Below this clock step one keystroke's script work (a millisecond or two) is read with enough
 * digits: Chromium's 0.1 ms step is; WebKitGTK's whole milliseconds are not.
 */
const FINE_CLOCK_MS = 0.5
/** Keystrokes taken together when the clock is coarse. */
export const SCRIPT_BATCH = 10

/**
 * The p95 of the page's script work per keystroke. On a clock that reads in whole milliseconds one
 * sample is 1, 2 or 3 and its p95 only says which step the tail reaches; there the samples are taken
 * ten consecutive keystrokes at a time and the p95 is of their means. Over many keystrokes a coarse
 * clock's readings average to the true durations, since a keystroke starts anywhere between two
 * ticks, so a batch's mean is within about a tenth of a millisecond.
 */
export function scriptP95(samples: number[], clockStep: number): number {
  if (clockStep < FINE_CLOCK_MS) return quantile(samples, 0.95)
  const means: number[] = []
  for (let i = 0; i + SCRIPT_BATCH <= samples.length; i += SCRIPT_BATCH) {
    means.push(samples.slice(i, i + SCRIPT_BATCH).reduce((a, b) => a + b, 0) / SCRIPT_BATCH)
  }
  return quantile(means, 0.95)
}

/** What a script figure's line says of how it was taken: the clock's step, and the batch when it is coarse. */
export const scriptNote = (clockStep: number) =>
  clockStep < FINE_CLOCK_MS ? '' : ` clock_step_ms=${clockStep.toFixed(2)} p95_of_${SCRIPT_BATCH}_key_means`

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
  for (let r = 0; r < runs; r++) {
    const label = `${page.engine} floor run ${r + 1} of ${runs}`
    progress(label)
    floor.push(await freshRun(page, label, () => floorRun(page, warmup, samples)))
  }
  return floor
}

/** Types one character and waits for its sample; a keystroke that gave none is described. */
export async function typeMeasured(page: EditorPageLane, ch: string, n: number): Promise<void> {
  await page.type(ch)
  // Resolved by the probe as the sample comes in (no polling beside the keystroke being measured);
  // false once the wait is over.
  const got = await page.run<boolean>(
    `var n = arguments[0], ms = arguments[1]
return new Promise(function (resolve) {
  var t = setTimeout(function () { resolve(false) }, ms)
  window.__ks.wait(n).then(function () { clearTimeout(t); resolve(true) })
})`,
    n,
    PAGE_WAIT_MS,
  )
  if (!got) {
    page.checkNotLost(`keystroke ${n}`)
    await page.screenshot('bench-keystroke-stuck').catch(() => {})
    throw new Error(`keystroke ${n} gave no sample in ${PAGE_WAIT_MS / 1000}s: ${await page.state()}`)
  }
}

/** The chapter on the service, so the page loads it the ordinary way. */
export async function seedChapter(origin: string, control: <T>(path: string, body?: unknown) => Promise<T>, content: string): Promise<void> {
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
  /**
   * Waits until the expression (plain JavaScript, arguments as `arguments[i]`) is true in the page,
   * checked there every 20 ms; after timeoutMs an error names what was waited for and the page's state.
   */
  until(what: string, condition: string, timeoutMs?: number, ...args: unknown[]): Promise<void>
  /** The page's state in one line (address, editor, continue button, toasts, dialogs, focus), for an error. */
  state(): Promise<string>
  /** Throws PageLost when the engine's page process ended since the last open (the shell or the browser saw it go). */
  checkNotLost(during: string): void
  /** After a PageLost: the engine ready for the next open. */
  recover(): Promise<void>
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
export const editorLoaded = (chapter: string) => `(document.querySelector('.ProseMirror')?.textContent.length ?? 0) > ${Math.floor(chapter.length * 0.6)}`
export const SCROLL_TO_END = "document.querySelector('.ProseMirror > :last-child').scrollIntoView({ block: 'end' })"
export const LAST_BLOCK = '.ProseMirror > p:last-of-type'

/** The page's side of `until`: resolves true once the condition holds, false when the time is up. */
const untilScript = (condition: string) => `var ms = arguments[0], args = [].slice.call(arguments, 1), end = performance.now() + ms
function holds() { try { return !!(function () { return (${condition}) }).apply(null, args) } catch (e) { return false } }
return new Promise(function (resolve) {
  (function check() {
    if (holds()) resolve(true)
    else if (performance.now() > end) resolve(false)
    else setTimeout(check, 20)
  })()
})`

/** What a stuck wait reports of the page. */
const PAGE_STATE = `var b = document.querySelector('.action-continue'), pm = document.querySelector('.ProseMirror'), a = document.activeElement
return JSON.stringify({
  url: location.href, ready: document.readyState, hidden: document.hidden,
  editorChars: pm ? pm.textContent.length : null,
  continueButton: b ? (b.disabled ? 'disabled' : 'enabled') : 'missing',
  toasts: [].map.call(document.querySelectorAll('.n-message'), function (e) { return e.textContent.slice(0, 80) }),
  dialogs: [].map.call(document.querySelectorAll('[role=dialog], .n-dialog, .n-modal'), function (e) { return e.textContent.slice(0, 120) }),
  focus: a ? a.tagName + (a.className ? '.' + String(a.className).split(' ')[0] : '') : null,
  samples: { keys: window.__ks ? window.__ks.samples.length : null, pieces: window.__ai ? window.__ai.pieces.length : null, firstToken: window.__ai ? window.__ai.firstToken.length : null },
})`

/** The first line of an error. */
const firstLine = (error: unknown) => (error instanceof Error ? `${error.name}: ${error.message}` : String(error)).split('\n')[0]!

/** The real shell over WebDriver. */
export async function webkitEditorPage(): Promise<EditorPageLane & { lane: Lane }> {
  let lane: Lane = await startShell()
  let d = lane.driver
  // The shell's account of its web process ending, as last seen when a page was opened.
  const lastEnded = () => lane.output().split('\n').filter((l) => l.includes('web process ended')).pop() ?? ''
  let endedAtOpen = ''
  const checkNotLost = (during: string, error?: unknown) => {
    const ended = lastEnded()
    // The driver's answers once the page's web process went away: a script's reply that never came,
    // and every command after it (WebKit ends an automation session whose page crashed).
    const driverSaw = error instanceof Error && /Could not parse script result|page crash or hang/.test(error.message)
    if (ended !== endedAtOpen || driverSaw) {
      throw new PageLost(`the shell's web process ended during ${during} (${ended.trim() || firstLine(error)})`, { cause: error })
    }
  }
  /**
   * One driver command, bounded on this side too (a driver that never answers must not hold the run
   * forever). A page that went away under it is said so, with the shell's own account.
   */
  const command = async <T>(what: string, call: () => Promise<T>, timeout = PAGE_WAIT_MS + 2 * COMMAND_MARGIN_MS): Promise<T> => {
    try {
      return await withTimeout(call(), what, timeout)
    } catch (error) {
      checkNotLost(what, error)
      const shell = lane
        .output()
        .split('\n')
        .filter((l) => /web process|load (started|committed|finished)/.test(l))
        .slice(-8)
        .join(' | ')
      throw new Error(`${what}: ${firstLine(error)}${shell ? ` (the shell's last page events: ${shell})` : ''}`, { cause: error })
    }
  }
  const scriptName = (body: string) => body.replace(/\s+/g, ' ').slice(0, 80)
  const state = () =>
    command("reading the page's state", () => d.executeScript<string>(PAGE_STATE), 2 * COMMAND_MARGIN_MS).catch((e: Error) => `(unreadable: ${e.message})`)
  const closeShell = () => withTimeout(lane.close(), 'the shell to close', 2 * COMMAND_MARGIN_MS)
  return {
    engine: 'webkit',
    get lane() {
      return lane
    },
    control: (path, body, method) => lane.control(path, body, method),
    async open(chapter) {
      endedAtOpen = lastEnded()
      await seedChapter(lane.origin, lane.control, chapter)
      await lane.signIn()
      // What the last run typed after its last save would be offered back as a draft.
      await d.executeScript("Object.keys(localStorage).filter((k) => k.startsWith('quillora_draft')).forEach((k) => localStorage.removeItem(k))")
      await lane.open(`#/editor/1/${CHAPTER}`)
      await lane.waitFor(editorLoaded(chapter), 120_000)
      await d.executeScript(SCROLL_TO_END)
      await command('clicking the last paragraph', async () => d.actions().click(await lane.find(LAST_BLOCK)).perform())
      // A click that lands while the page still settles (a toast, the layout) leaves focus elsewhere.
      await d.executeScript("if (!document.activeElement.closest('.ProseMirror')) document.querySelector('.ProseMirror').focus()")
      await command('Ctrl+End', () => d.actions().keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform())
    },
    run: (body, ...args) => command(`the script "${scriptName(body)}"`, () => d.executeScript(body, ...args)),
    async until(what, condition, timeout = PAGE_WAIT_MS, ...args) {
      const held = await command(`waiting for ${what}`, () => d.executeScript<boolean>(untilScript(condition), timeout, ...args), timeout + 2 * COMMAND_MARGIN_MS)
      if (held) return
      checkNotLost(`waiting for ${what}`)
      throw new Error(`timed out after ${timeout / 1000}s waiting for ${what}: ${await state()}`)
    },
    state,
    checkNotLost: (during) => checkNotLost(during),
    async recover() {
      // The session ended with the page: a new shell, on a display and stand-in of its own again.
      await closeShell().catch((error: Error) => progress(`closing the shell that lost its page: ${error.message}`))
      lane = await startShell()
      d = lane.driver
    },
    async type(key) {
      await command(`typing ${JSON.stringify(key)}`, () => d.actions().sendKeys(key === KEYS.escape ? Key.ESCAPE : key).perform())
    },
    async click(css) {
      await command(`clicking ${css}`, async () => d.actions().click(await lane.find(css)).perform())
    },
    async screenshot(name) {
      await command('a screenshot', () => lane.screenshot(name), 2 * COMMAND_MARGIN_MS)
    },
    close: closeShell,
  }
}

/** The shell under WebDriver, its script time-out behind the benchmark's own waits. */
async function startShell(): Promise<Lane> {
  progress('starting the desktop shell')
  const lane = await startLane()
  // A script's own wait is bounded in the page (PAGE_WAIT_MS); the driver's bound is only behind it.
  await lane.driver.manage().setTimeouts({ script: PAGE_WAIT_MS + COMMAND_MARGIN_MS })
  return lane
}

/** The same build in Chromium, served by the stand-in. */
export async function chromiumEditorPage(): Promise<EditorPageLane> {
  progress('starting Chromium')
  const h = await startHarness()
  let page: Awaited<ReturnType<typeof h.newPage>> | null = null
  let crashed = false
  const current = () => {
    if (!page) throw new Error('the editor page is not open')
    return page
  }
  const checkNotLost = (during: string, error?: unknown) => {
    if (crashed) throw new PageLost(`Chromium's page crashed during ${during}`, { cause: error })
  }
  // Playwright's evaluate has no time-out of its own: a promise the page never settles would hold the run.
  const evaluate = async <T>(what: string, body: string, args: unknown[], timeout = PAGE_WAIT_MS + COMMAND_MARGIN_MS): Promise<T> => {
    try {
      return await withTimeout(current().evaluate(`(function () { ${body} }).apply(null, ${JSON.stringify(args)})`) as Promise<T>, what, timeout)
    } catch (error) {
      checkNotLost(what, error)
      throw error
    }
  }
  const state = () => evaluate<string>("reading the page's state", PAGE_STATE, [], COMMAND_MARGIN_MS).catch((e: Error) => `(unreadable: ${e.message})`)
  return {
    engine: 'chromium',
    control: h.control,
    async open(chapter) {
      await page?.context().close()
      await seedChapter(h.origin, h.control, chapter)
      page = await h.newPage({ signedIn: true })
      crashed = false
      page.once('crash', () => (crashed = true))
      await h.open(page, `#/editor/1/${CHAPTER}`)
      await page.waitForFunction(editorLoaded(chapter), null, { timeout: 120_000, polling: 50 })
      await page.evaluate(SCROLL_TO_END)
      await page.locator(LAST_BLOCK).click({ timeout: PAGE_WAIT_MS })
      await page.keyboard.press('Control+End')
    },
    run: (body, ...args) => evaluate(`the script "${body.replace(/\s+/g, ' ').slice(0, 80)}"`, body, args),
    async until(what, condition, timeout = PAGE_WAIT_MS, ...args) {
      const held = await evaluate<boolean>(`waiting for ${what}`, untilScript(condition), [timeout, ...args], timeout + COMMAND_MARGIN_MS)
      if (held) return
      checkNotLost(`waiting for ${what}`)
      throw new Error(`timed out after ${timeout / 1000}s waiting for ${what}: ${await state()}`)
    },
    state,
    checkNotLost: (during) => checkNotLost(during),
    // The next open starts a new browser context; a crashed page is closed with its own.
    async recover() {},
    async type(key) {
      if (key === KEYS.escape) await current().keyboard.press('Escape')
      else await current().keyboard.type(key)
    },
    async click(css) {
      await current().locator(css).first().click({ timeout: PAGE_WAIT_MS })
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
