// editor_keystroke_50k_p95 in both engines: the editor page as landed, holding a 50,000-character
// chapter, typing at its end. A sample runs from the keystroke's first event (keydown, or beforeinput
// when the client sends text) to the task after the next animation frame that follows the editor's
// input, so work deferred to the frame (and the frame's own style, layout and paint) counts. The
// page's per-keystroke work is inside: the draft write, the live count, the toolbar state.
// WebKitGTK: the real shell over WebDriver; Chromium: the same build served by the stand-in.
// editor_page_keystroke_50k_p95: the page's script work alone, from the input event to the end of the
// work it starts at once (the editor reading the change, emitted Markdown, draft, counts, sprint feed,
// watchers and re-render), no frame: WebKit may run a rendering update before the next task, so the
// end is taken inside the input event's own dispatch, after the microtasks of its first listener.
// editor_draft_write_50k_webkit: one draft write of that chapter to local storage in the shell.
// editor_keystroke_floor_p95_webkit / _chromium: the same probe on a bare editable block, no app: the
// engine's own keystroke-to-frame time on this machine, which no page can go below. Frame figures
// carry ratio_to_floor=, which holds on a busy machine where absolute times do not.
// editor_keystroke_3k_p95_webkit and editor_page_keystroke_200k_p95: the same probes on a 3,000- and
// a 200,000-character chapter; the script figure should not grow with the chapter (ratio_to_3k=).
// EXTRA_CSS adds a style sheet to the page in both engines, for trying layout changes.
import type { Lane } from '../tests/webkit/harness'
import { makeChapter } from './chapter'
import { BARE_EDITABLE, chromiumEditorPage, enginesToMeasure, installKeystrokeProbe, median, quantile, runsNote, typeMeasured, webkitEditorPage, type EditorPageLane } from './editorPage'

const WARMUP = Number(process.env.BENCH_WARMUP ?? 40)
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 500)
const RUNS = 3
const EXTRA_CSS = process.env.EXTRA_CSS ?? ''
const TEXT = '他们走进了山谷深处，雾气从脚下升起'

/** p95 of one run (to the frame, and the page's script work alone): a fresh load of the page, a warm-up, then the samples. */
async function run(page: EditorPageLane, chapter: string): Promise<{ frame: number; script: number }> {
  await page.open(chapter)
  await page.run(installKeystrokeProbe(EXTRA_CSS))
  const total = WARMUP + SAMPLES
  for (let i = 0; i < total; i++) await typeMeasured(page, TEXT[i % TEXT.length]!, i + 1)
  const all = await page.run<number[]>('return window.__ks.samples')
  if (all.length < total) throw new Error(`only ${all.length} of ${total} keystrokes were measured`)
  const script = await page.run<number[]>('return window.__ks.scriptSamples')
  return { frame: quantile(all.slice(WARMUP), 0.95), script: quantile(script.slice(WARMUP), 0.95) }
}

/** p95 of keystrokes into a bare editable block, after a fresh load (the page is then replaced). */
async function floorRun(page: EditorPageLane): Promise<number> {
  await page.open(makeChapter(2_000))
  await page.run(BARE_EDITABLE)
  await page.run(installKeystrokeProbe())
  const total = WARMUP + SAMPLES
  for (let i = 0; i < total; i++) await typeMeasured(page, TEXT[i % TEXT.length]!, i + 1)
  return quantile((await page.run<number[]>('return window.__ks.samples')).slice(WARMUP), 0.95)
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
const short = makeChapter(3_000)
const long = makeChapter(200_000)

/** Three runs of one chapter: the medians of the frame and script p95s, with the runs. */
async function runs(page: EditorPageLane, text: string): Promise<{ frame: number[]; script: number[] }> {
  const frame: number[] = []
  const script: number[] = []
  for (let r = 0; r < RUNS; r++) {
    const m = await run(page, text)
    frame.push(m.frame)
    script.push(m.script)
  }
  return { frame, script }
}

const ratio = (value: number, to: number) => (value / to).toFixed(2)

const engines = enginesToMeasure()
let wk = NaN
if (engines.includes('webkit')) {
  const page = await webkitEditorPage()
  let m50: Awaited<ReturnType<typeof runs>>, m3: typeof m50, m200: typeof m50
  let draftWrite = 0
  let floor = NaN
  try {
    m50 = await runs(page, chapter)
    m3 = await runs(page, short)
    m200 = await runs(page, long)
    draftWrite = await draftWriteMs(page.lane, chapter)
    floor = await floorRun(page)
  } finally {
    await page.close()
  }
  wk = median(m50.frame)
  const script3 = median(m3.script)
  console.log(`BENCH editor_keystroke_50k_p95_webkit ${wk.toFixed(2)} ms ratio_to_floor=${ratio(wk, floor)} ${runsNote(m50.frame)}`)
  console.log(`BENCH editor_keystroke_3k_p95_webkit ${median(m3.frame).toFixed(2)} ms ratio_to_floor=${ratio(median(m3.frame), floor)} ${runsNote(m3.frame)}`)
  // The page's per-keystroke script work in the shell's engine: input event to emitted Markdown and its watchers.
  console.log(`BENCH editor_page_keystroke_50k_p95 ${median(m50.script).toFixed(2)} ms ${runsNote(m50.script)}`)
  console.log(`BENCH editor_page_keystroke_3k_p95 ${script3.toFixed(2)} ms ${runsNote(m3.script)}`)
  // Flat in the chapter's length: the 200,000-character chapter against the 3,000-character one.
  console.log(`BENCH editor_page_keystroke_200k_p95 ${median(m200.script).toFixed(2)} ms ratio_to_3k=${ratio(median(m200.script), script3)} ${runsNote(m200.script)}`)
  console.log(`BENCH editor_draft_write_50k_webkit ${draftWrite.toFixed(2)} ms`)
  console.log(`BENCH editor_keystroke_floor_p95_webkit ${floor.toFixed(2)} ms`)
}

if (engines.includes('chromium')) {
  const page = await chromiumEditorPage()
  let m50: Awaited<ReturnType<typeof runs>>
  let floor = NaN
  try {
    m50 = await runs(page, chapter)
    floor = await floorRun(page)
  } finally {
    await page.close()
  }
  const cr = median(m50.frame)
  console.log(`BENCH editor_keystroke_50k_p95_chromium ${cr.toFixed(2)} ms ratio=${(wk / cr).toFixed(2)} ratio_to_floor=${ratio(cr, floor)} ${runsNote(m50.frame)}`)
  console.log(`BENCH editor_page_keystroke_50k_p95_chromium ${median(m50.script).toFixed(2)} ms ${runsNote(m50.script)}`)
  console.log(`BENCH editor_keystroke_floor_p95_chromium ${floor.toFixed(2)} ms`)
}
