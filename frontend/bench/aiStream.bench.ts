// Continue writing in the editor page holding a 50,000-character chapter, in the shell's engine
// (WebKitGTK over WebDriver; the figures without a suffix) and in Chromium for comparison. The
// stand-in streams its continuation as it does by default: the first piece at once, then one piece
// of 2 to 8 characters every 40 ms.
// ai_first_token_ms: median from the continue button's click to the task after the frame that shows
// the first streamed character in the editor.
// ai_chunk_render_50k_p95: the page's script work for one coalesced piece: the frame callback that
// inserts it and the microtasks it starts (the transaction, emitted Markdown, draft, counts, sprint
// feed, watchers and re-render), ended by a frame callback queued right behind it. A draft write the
// draft delay put off to a timer is not in it (editor_draft_write_50k_webkit has one).
// editor_keystroke_50k_streaming_p95: pageKeystroke's editor_keystroke_50k_p95 (keystroke to the
// task after the next frame) while a continuation streams at the caret; a new one starts as soon as
// the last ends, and only keystrokes that end while one runs are counted.
// editor_page_keystroke_50k_streaming_p95: the same keystrokes' script work alone.
// editor_keystroke_floor_p95_*: pageKeystroke's floor (a bare editable block) measured in this run,
// for the streaming figure's ratio_to_floor=.
// BENCH_RUNS page loads (3); EXTRA_CSS adds a style sheet for the keystroke runs, for trying layout
// changes; BENCH_KEYS_ONLY=1 measures the keystrokes alone.
import { makeChapter } from './chapter'
import { chromiumEditorPage, enginesToMeasure, floorRuns, freshRun, installKeystrokeProbe, KEYS, median, PAGE_WAIT_MS, PageLost, progress, quantile, runsNote, typeMeasured, TYPED_TEXT, webkitEditorPage, type EditorPageLane } from './editorPage'

const RUNS = Number(process.env.BENCH_RUNS ?? 3)
const EXTRA_CSS = process.env.EXTRA_CSS ?? ''
const KEYS_ONLY = process.env.BENCH_KEYS_ONLY === '1'
const FIRST_TOKEN_CLICKS = Number(process.env.BENCH_FIRST_TOKEN_CLICKS ?? 12)
const PIECE_SAMPLES = Number(process.env.BENCH_PIECE_SAMPLES ?? 150)
const PIECE_WARMUP = 10
const KEY_WARMUP = Number(process.env.BENCH_WARMUP ?? 40)
const KEY_SAMPLES = Number(process.env.BENCH_SAMPLES ?? 500)
const CONTINUE = '.action-continue'
const CONTINUE_PATH = '/api/mobile/notebook/chapters/*/continue'

/**
 * First-token and per-piece samples. `__ai.arm()` takes the editor's text length; the next click on
 * the continue button starts a first-token sample, which ends in the task after the frame that
 * paints the grown text. Every frame callback the page asks for is timed up to a callback queued
 * right behind it (so its microtasks are in); it is a piece sample when the editor's DOM changed
 * meanwhile.
 */
const AI_PROBE = `(function () {
  var root = document.querySelector('.ProseMirror')
  var raf = window.requestAnimationFrame.bind(window)
  var ai = { firstToken: [], pieces: [], failures: [], baseLength: -1, clickAt: null }
  var changed = false, inFrame = false
  var channel = new MessageChannel()
  channel.port1.onmessage = function () {
    ai.firstToken.push(performance.now() - ai.clickAt)
    ai.clickAt = null
  }
  ai.arm = function () { ai.baseLength = root.textContent.length }
  addEventListener('click', function (e) {
    ai.lastClick = [e.clientX, e.clientY, e.target.outerHTML.slice(0, 80)]
    if (ai.baseLength < 0 || !e.target.closest || !e.target.closest('${CONTINUE}')) return
    ai.clickAt = performance.now()
  }, true)
  new MutationObserver(function () {
    changed = true
    if (ai.clickAt === null || ai.baseLength < 0 || root.textContent.length <= ai.baseLength) return
    ai.baseLength = -1
    // Inside a frame callback this frame paints it; else the next one does.
    if (inFrame) channel.port2.postMessage(0)
    else raf(function () { channel.port2.postMessage(0) })
  }).observe(root, { subtree: true, childList: true, characterData: true })
  window.requestAnimationFrame = function (run) {
    var t0 = null
    var id = raf(function (at) { changed = false; inFrame = true; t0 = performance.now(); run(at) })
    raf(function () {
      if (t0 !== null && changed) ai.pieces.push(performance.now() - t0)
      changed = false
      inFrame = false
    })
    return id
  }
  window.__ai = ai
})()`

/** Keeps a continuation streaming: the button is pressed again once it is enabled; keystroke samples are tagged with whether one ran. */
const KEEP_STREAMING = `(function () {
  var button = null
  function find() { if (!button || !button.isConnected) button = document.querySelector('${CONTINUE}'); return button }
  setInterval(function () { if (find() && !button.disabled) button.click() }, 50)
  window.__ks.tag = function () { return !!find() && button.disabled }
})()`

/**
 * The continuation ended and the button can be pressed again: enabled, its closing toast (which may
 * cover the button) gone, and nothing else over the button's middle, where the next click lands.
 * A toast of a failed continuation is kept in `__ai.failures`: the figures would not be of streaming.
 */
const continuationDone = `(function () {
  var ai = window.__ai, b = document.querySelector('${CONTINUE}')
  var toasts = [].map.call(document.querySelectorAll('.n-message'), function (e) { return e.textContent })
  toasts.forEach(function (t) { if (t.indexOf('续写失败') >= 0 && ai.failures.indexOf(t) < 0) ai.failures.push(t) })
  if (!b || b.disabled || toasts.some(function (t) { return /续写完成|已中断|续写失败/.test(t) })) return false
  var r = b.getBoundingClientRect(), top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
  return !!top && b.contains(top)
})()`

/** After a continuation: one that failed stops the run, with what the page said. */
async function continuationEnded(page: EditorPageLane, what: string): Promise<void> {
  await page.until(what, continuationDone)
  const failures = await page.run<string[]>('return window.__ai.failures.splice(0)')
  if (failures.length) throw new Error(`${what}: the continuation failed: ${failures.join(' / ')}`)
}

/** Whether n first-token samples are in. */
const firstTokenIn = 'window.__ai.firstToken.length >= arguments[0]'
const firstTokenState = `var ai = window.__ai, b = document.querySelector('${CONTINUE}')
return { lastClick: ai.lastClick, samples: ai.firstToken.length, armed: ai.baseLength, clickAt: ai.clickAt, length: document.querySelector('.ProseMirror').textContent.length,
  running: !!b && b.disabled, messages: [...document.querySelectorAll('.n-message')].map(function (e) { return e.textContent }) }`

/** The stand-in's pace, stated rather than left to its defaults. */
async function scriptStreams(page: EditorPageLane): Promise<void> {
  await page.control('/__control/streams', { path: CONTINUE_PATH, firstDelayMs: 0, chunkDelayMs: 40 })
}

/** One page load: per-piece samples over whole continuations, then first-token samples (each stopped with Esc). */
async function aiRun(page: EditorPageLane, chapter: string, label: string): Promise<{ firstToken: number; piece: number }> {
  progress(`${label}: opening the editor for continuations`)
  await page.open(chapter)
  await scriptStreams(page)
  await page.run(AI_PROBE)
  // Continuations until enough frames inserted pieces: how many pieces share a frame is the engine's pace.
  let pieces: number[] = []
  for (let i = 0; pieces.length < PIECE_WARMUP + PIECE_SAMPLES; i++) {
    if (i >= 40) throw new Error(`only ${pieces.length} pieces were measured in ${i} continuations`)
    await page.click(CONTINUE)
    await continuationEnded(page, `continuation ${i + 1} to end`)
    pieces = await page.run<number[]>('return window.__ai.pieces')
    progress(`${label}: continuation ${i + 1} done, ${pieces.length} of ${PIECE_WARMUP + PIECE_SAMPLES} pieces`)
  }
  for (let i = 0; i < FIRST_TOKEN_CLICKS; i++) {
    await page.run('window.__ai.arm()')
    await page.click(CONTINUE)
    try {
      await page.until(`first-token sample ${i + 1}`, firstTokenIn, PAGE_WAIT_MS, i + 1)
    } catch (error) {
      if (error instanceof PageLost) throw error
      await page.screenshot('bench-first-token-stuck').catch(() => {})
      throw new Error(`click ${i + 1} gave no first-token sample: ${JSON.stringify(await page.run(firstTokenState).catch((e: Error) => e.message))}`, { cause: error })
    }
    await page.type(KEYS.escape)
    await continuationEnded(page, `the continuation stopped after first-token click ${i + 1}`)
  }
  progress(`${label}: ${FIRST_TOKEN_CLICKS} first-token samples in`)
  // The first click of a load also warms the stream's connection.
  const firstToken = (await page.run<number[]>('return window.__ai.firstToken')).slice(1)
  return { firstToken: median(firstToken), piece: quantile(pieces.slice(PIECE_WARMUP), 0.95) }
}

/** One page load: typing at the caret while continuations stream into it. */
async function keystrokeRun(page: EditorPageLane, chapter: string, label: string): Promise<{ frame: number; script: number }> {
  progress(`${label}: opening the editor for keystrokes while streaming`)
  await page.open(chapter)
  await scriptStreams(page)
  await page.run(installKeystrokeProbe(EXTRA_CSS))
  await page.run(KEEP_STREAMING)
  const wanted = KEY_WARMUP + KEY_SAMPLES
  // Typed in rounds until enough keystrokes came while a continuation ran.
  let typed = 0
  for (let streamed = 0; streamed < wanted; ) {
    if (typed > 3 * wanted) throw new Error(`only ${streamed} of ${typed} keystrokes came while a continuation ran`)
    for (let i = streamed; i < wanted; i++, typed++) {
      await typeMeasured(page, TYPED_TEXT[typed % TYPED_TEXT.length]!, typed + 1)
      if ((typed + 1) % 100 === 0) progress(`${label}: ${typed + 1} keystrokes typed`)
    }
    streamed = await page.run<number>('return window.__ks.tags.filter(Boolean).length')
    progress(`${label}: ${typed} keystrokes typed, ${streamed} of ${wanted} while a continuation ran`)
  }
  const { samples, scriptSamples, tags } = await page.run<{ samples: number[]; scriptSamples: number[]; tags: boolean[] }>(
    'return { samples: window.__ks.samples, scriptSamples: window.__ks.scriptSamples, tags: window.__ks.tags }',
  )
  if (scriptSamples.length !== samples.length) throw new Error(`${samples.length} keystroke samples but ${scriptSamples.length} script samples`)
  const during = (values: number[]) => values.filter((_, i) => tags[i]).slice(KEY_WARMUP)
  return { frame: quantile(during(samples), 0.95), script: quantile(during(scriptSamples), 0.95) }
}

interface Figures {
  firstToken: number[]
  piece: number[]
  key: number[]
  keyScript: number[]
  floor: number[]
}

async function measure(page: EditorPageLane, chapter: string): Promise<Figures> {
  const f: Figures = { firstToken: [], piece: [], key: [], keyScript: [], floor: [] }
  try {
    for (let r = 0; r < RUNS; r++) {
      const label = `${page.engine} run ${r + 1} of ${RUNS}`
      if (!KEYS_ONLY) {
        const ai = await freshRun(page, label, () => aiRun(page, chapter, label))
        f.firstToken.push(ai.firstToken)
        f.piece.push(ai.piece)
      }
      const keys = await freshRun(page, label, () => keystrokeRun(page, chapter, label))
      f.key.push(keys.frame)
      f.keyScript.push(keys.script)
    }
    f.floor = await floorRuns(page, RUNS, KEY_WARMUP, KEY_SAMPLES)
  } finally {
    await page.close()
  }
  return f
}

const chapter = makeChapter(50_000)
const results = new Map<'webkit' | 'chromium', Figures>()
for (const engine of enginesToMeasure()) {
  const f = await measure(engine === 'webkit' ? await webkitEditorPage() : await chromiumEditorPage(), chapter)
  results.set(engine, f)
  const suffix = engine === 'webkit' ? '' : '_chromium'
  const shell = results.get('webkit')
  const ratio = (pick: (g: Figures) => number[]) =>
    shell && engine !== 'webkit' && pick(shell).length ? ` ratio=${(median(pick(shell)) / median(pick(f))).toFixed(2)}` : ''
  const toFloor = (value: number) => ` ratio_to_floor=${(value / median(f.floor)).toFixed(2)}`
  const line = (name: string, pick: (g: Figures) => number[], floorRatio = false) =>
    pick(f).length > 0 &&
    console.log(`BENCH ${name}${suffix} ${median(pick(f)).toFixed(2)} ms${ratio(pick)}${floorRatio ? toFloor(median(pick(f))) : ''} ${runsNote(pick(f))}`)
  line('ai_first_token_ms', (g) => g.firstToken)
  line('ai_chunk_render_50k_p95', (g) => g.piece)
  line('editor_keystroke_50k_streaming_p95', (g) => g.key, true)
  line('editor_page_keystroke_50k_streaming_p95', (g) => g.keyScript)
  console.log(`BENCH editor_keystroke_floor_p95_${engine} ${median(f.floor).toFixed(2)} ms ${runsNote(f.floor)}`)
}
