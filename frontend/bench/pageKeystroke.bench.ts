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
// Where the page's clock reads in whole milliseconds (WebKitGTK) a script sample is 1, 2 or 3: there
// the figure is the p95 of the means of ten consecutive keystrokes, and its line says so.
// editor_draft_write_50k_webkit: one draft write of that chapter to local storage in the shell.
// editor_keystroke_floor_p95_webkit / _chromium: the same probe on a bare editable block, no app: the
// engine's own keystroke-to-frame time on this machine, which no page can go below. Frame figures
// carry ratio_to_floor= (to the median of the floor's runs), which holds on a busy machine where
// absolute times do not.
// editor_keystroke_3k_p95_* and editor_page_keystroke_200k_p95*: the same probes on a 3,000- and a
// 200,000-character chapter; the script figure should not grow with the chapter (ratio_to_3k=).
// Each engine's figures without a suffix are WebKitGTK's, _chromium Chromium's.
// EXTRA_CSS adds a style sheet to the page in both engines, for trying layout changes.
import type { Lane } from '../tests/webkit/harness'
import { makeChapter } from './chapter'
import { CLOCK_STEP_SCRIPT, chromiumEditorPage, enginesToMeasure, floorRuns, freshRun, installKeystrokeProbe, median, progress, quantile, runsNote, scriptNote, scriptP95, typeMeasured, TYPED_TEXT, webkitEditorPage, type EditorPageLane } from './editorPage'

const WARMUP = Number(process.env.BENCH_WARMUP ?? 40)
const SAMPLES = Number(process.env.BENCH_SAMPLES ?? 500)
const RUNS = 3
const EXTRA_CSS = process.env.EXTRA_CSS ?? ''

/** p95 of one run (to the frame, and the page's script work alone): a fresh load of the page, a warm-up, then the samples. */
async function run(page: EditorPageLane, chapter: string, label: string): Promise<{ frame: number; script: number; clockStep: number }> {
  progress(`${label}: opening the editor`)
  await page.open(chapter)
  await page.run(installKeystrokeProbe(EXTRA_CSS))
  const total = WARMUP + SAMPLES
  for (let i = 0; i < total; i++) {
    await typeMeasured(page, TYPED_TEXT[i % TYPED_TEXT.length]!, i + 1)
    if ((i + 1) % 100 === 0) progress(`${label}: ${i + 1} of ${total} keystrokes`)
  }
  const all = await page.run<number[]>('return window.__ks.samples')
  if (all.length < total) throw new Error(`only ${all.length} of ${total} keystrokes were measured`)
  const script = await page.run<number[]>('return window.__ks.scriptSamples')
  const clockStep = await page.run<number>(CLOCK_STEP_SCRIPT)
  return { frame: quantile(all.slice(WARMUP), 0.95), script: scriptP95(script.slice(WARMUP), clockStep), clockStep }
}

/**
 * One draft write of the chapter as the page writes it: the JSON record under its key. The shell's
 * clock reads whole milliseconds, less than one write takes, so each figure is a batch of ten
 * writes timed together; the median of thirty batches, per write.
 */
async function draftWriteMs(lane: Lane, chapter: string): Promise<number> {
  return lane.driver.executeScript((content: string) => {
    const times: number[] = []
    for (let batch = 0; batch < 30; batch++) {
      const t0 = performance.now()
      for (let i = 0; i < 10; i++) {
        const draft = { title: '长章节', content: content + batch + i, saved_remote_at: null, stashed_at: new Date().toISOString() }
        localStorage.setItem('quillora_draft_bench', JSON.stringify(draft))
      }
      times.push((performance.now() - t0) / 10)
    }
    localStorage.removeItem('quillora_draft_bench')
    times.sort((a, b) => a - b)
    return times[Math.floor(times.length / 2)]
  }, chapter)
}

const chapter = makeChapter(50_000)
const short = makeChapter(3_000)
const long = makeChapter(200_000)

interface Runs {
  frame: number[]
  script: number[]
  /** The page clock's step in the last run. */
  clockStep: number
}

/** Three runs of one chapter: the frame and script p95 of each. */
async function runs(page: EditorPageLane, text: string): Promise<Runs> {
  const r: Runs = { frame: [], script: [], clockStep: 0 }
  for (let i = 0; i < RUNS; i++) {
    const label = `${page.engine} ${text.length}-character chapter, run ${i + 1} of ${RUNS}`
    const m = await freshRun(page, label, () => run(page, text, label))
    r.frame.push(m.frame)
    r.script.push(m.script)
    r.clockStep = m.clockStep
  }
  return r
}

interface EngineFigures {
  m50: Runs
  m3: Runs
  m200: Runs
  floor: number[]
}

async function measure(page: EditorPageLane, extra?: () => Promise<void>): Promise<EngineFigures> {
  try {
    const m50 = await runs(page, chapter)
    const m3 = await runs(page, short)
    const m200 = await runs(page, long)
    await extra?.()
    const floor = await floorRuns(page, RUNS, WARMUP, SAMPLES)
    return { m50, m3, m200, floor }
  } finally {
    await page.close()
  }
}

const ratio = (value: number, to: number) => (value / to).toFixed(2)

function print(engine: 'webkit' | 'chromium', f: EngineFigures, shell: EngineFigures | null): void {
  const suffix = engine === 'webkit' ? '' : '_chromium'
  const frameSuffix = `_${engine}`
  const floor = median(f.floor)
  const frameLine = (name: string, r: Runs) => {
    const value = median(r.frame)
    // Chromium's figure beside the shell's: how many times slower the shell is.
    const vsShell = shell ? ` ratio=${ratio(median(shell.m50.frame), value)}` : ''
    console.log(`BENCH ${name}${frameSuffix} ${value.toFixed(2)} ms${name.includes('50k') ? vsShell : ''} ratio_to_floor=${ratio(value, floor)} ${runsNote(r.frame)}`)
  }
  frameLine('editor_keystroke_50k_p95', f.m50)
  frameLine('editor_keystroke_3k_p95', f.m3)
  const script3 = median(f.m3.script)
  // The page's per-keystroke script work: input event to the editor's update, its counts and watchers.
  console.log(`BENCH editor_page_keystroke_50k_p95${suffix} ${median(f.m50.script).toFixed(2)} ms ${runsNote(f.m50.script)}${scriptNote(f.m50.clockStep)}`)
  console.log(`BENCH editor_page_keystroke_3k_p95${suffix} ${script3.toFixed(2)} ms ${runsNote(f.m3.script)}${scriptNote(f.m3.clockStep)}`)
  // Flat in the chapter's length: the 200,000-character chapter against the 3,000-character one.
  console.log(`BENCH editor_page_keystroke_200k_p95${suffix} ${median(f.m200.script).toFixed(2)} ms ratio_to_3k=${ratio(median(f.m200.script), script3)} ${runsNote(f.m200.script)}${scriptNote(f.m200.clockStep)}`)
  console.log(`BENCH editor_keystroke_floor_p95${frameSuffix} ${floor.toFixed(2)} ms ${runsNote(f.floor)}`)
}

const engines = enginesToMeasure()
let shell: EngineFigures | null = null
if (engines.includes('webkit')) {
  const page = await webkitEditorPage()
  let draftWrite = 0
  shell = await measure(page, async () => {
    draftWrite = await draftWriteMs(page.lane, chapter)
  })
  print('webkit', shell, null)
  console.log(`BENCH editor_draft_write_50k_webkit ${draftWrite.toFixed(2)} ms`)
}

if (engines.includes('chromium')) {
  print('chromium', await measure(await chromiumEditorPage()), shell)
}
