import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, expect } from 'vitest'
import { library } from '../../../../devservice/src/areas/library'
import { recordSummary, startHarness, type Harness } from '../harness'
import { openEditor } from '../editor-page/editorHelpers'
import { useSharedPage, type SharedPage } from '../home/sharedPage'
import { chunkTexts, CONTINUE_PATH, popup, selectText, caretAfter, streamLog } from './aiHelpers'

// Every scenario keeps a model of what each chapter must hold afterwards: the text it started with,
// the author's edits, and the AI text that belongs there (the pieces the stream handed out before
// the cut, an accepted preview, a confirmed dock insert). Afterwards every chapter on the service,
// and every local draft the page left, is read and compared with the model: characters that are
// there and should not be (AI text in the wrong place, after a stop, in another chapter) and
// characters that should be there and are not (AI text that belonged, the author's own) are
// misplaced. Views that show AI text (the AI tab) and inputs the author typed into add to it.
// Where AI text belongs: a continuation's piece goes where the
// editor's cursor is when it arrives, so a selection or the author's typing moves the rest; a
// dock's text goes to the chapter's end; a preview's text replaces exactly its passage.
//
// The scenarios are in two files (continue writing; inline AI and the AI tab), each with its own
// stand-in: this is what they share, and each file's line adds up with the other's.

export let h: Harness
/** The file's signed-in page, kept from row to row; rows on the page's clock install it there. */
let shared: SharedPage

interface Outcome {
  name: string
  misplaced: number
  notes: string[]
  error?: string
}
const outcomes: Outcome[] = []

/** Starts the file's stand-in and browser, and leaves its `RELIABILITY ai_insert` line at the end. */
export function useInsertRun(): void {
  beforeAll(async () => {
    h = await startHarness()
  })
  shared = useSharedPage(() => h)
  afterAll(async () => {
    const misplaced = outcomes.reduce((sum, o) => sum + o.misplaced, 0)
    const line = `RELIABILITY ai_insert scenarios=${outcomes.length} misplaced=${misplaced}`
    for (const o of outcomes.filter((x) => x.misplaced || x.error)) {
      console.log(`  "${o.name}": misplaced=${o.misplaced} ${o.notes.join('; ')}${o.error ? ` (broke off: ${o.error})` : ''}`)
    }
    console.log(line)
    if (outcomes.length) recordSummary(line)
    await h?.close()
  })
}

// ---- texts ----------------------------------------------------------------------------------

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' }

/**
 * A chapter's Markdown (or a plain text) as the characters a reader sees: tags, entities and
 * escapes undone, white space dropped (paragraph breaks are not what the scenarios count).
 */
export function plain(text: string): string {
  return text
    .replace(/<\/?[A-Za-z][^>]*>/g, '')
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e: string) => {
      if (e[0] !== '#') return ENTITIES[e.toLowerCase()] ?? m
      return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10))
    })
    .replace(/\\([\\`*_{}[\]()#+\-.!<>&~|])/g, '$1')
    .replace(/\s+/g, '')
}

export const codePoints = (text: string) => [...text].length

/** Characters to take away and to add to turn one text into the other (both counted). */
export function diffCount(want: string, got: string): number {
  const a = [...want]
  const b = [...got]
  let start = 0
  while (start < a.length && start < b.length && a[start] === b[start]) start++
  let end = 0
  while (end < a.length - start && end < b.length - start && a[a.length - 1 - end] === b[b.length - 1 - end]) end++
  const x = a.slice(start, a.length - end)
  const y = b.slice(start, b.length - end)
  if (!x.length || !y.length) return x.length + y.length
  let prev = new Uint32Array(y.length + 1)
  let cur = new Uint32Array(y.length + 1)
  for (let i = 1; i <= x.length; i++) {
    for (let j = 1; j <= y.length; j++) cur[j] = x[i - 1] === y[j - 1] ? prev[j - 1]! + 1 : Math.max(prev[j]!, cur[j - 1]!)
    ;[prev, cur] = [cur, prev]
  }
  return x.length + y.length - 2 * prev[y.length]!
}

/** What every chapter must hold at the end of a scenario, in `plain` form. */
export class Expected {
  readonly chapters = new Map<number, { name: string; text: string }>()

  constructor() {
    for (const c of library(h.service.state).chapters) this.chapters.set(c.id, { name: c.name, text: plain(c.content) })
  }

  private of(id: number) {
    const c = this.chapters.get(id)
    if (!c) throw new Error(`no chapter ${id} in the model`)
    return c
  }

  name(id: number): string {
    return this.of(id).name
  }

  length(id: number): number {
    return this.of(id).text.length
  }

  append(id: number, text: string): void {
    this.of(id).text += plain(text)
  }

  insertAt(id: number, at: number, text: string): void {
    const c = this.of(id)
    c.text = c.text.slice(0, at) + plain(text) + c.text.slice(at)
  }

  insertAfter(id: number, needle: string, text: string): void {
    const c = this.of(id)
    const i = c.text.indexOf(plain(needle))
    if (i < 0) throw new Error(`model of ${id} has no ${needle}`)
    this.insertAt(id, i + plain(needle).length, text)
  }

  replace(id: number, old: string, text: string): void {
    const c = this.of(id)
    const i = c.text.indexOf(plain(old))
    if (i < 0) throw new Error(`model of ${id} has no ${old}`)
    c.text = c.text.slice(0, i) + plain(text) + c.text.slice(i + plain(old).length)
  }

  set(id: number, name: string, text: string): void {
    this.chapters.set(id, { name, text: plain(text) })
  }

  rename(id: number, name: string): void {
    this.of(id).name = name
  }
}

// ---- the page -------------------------------------------------------------------------------

export interface Scene {
  page: Page
  context: BrowserContext
  exp: Expected
  /** Misplaced characters outside the chapters' texts: a view showing AI text, an input the author typed into. */
  miss(count: number, why: string): void
}

/** Polls until `ok` holds; a fault that never gets there ends the scenario instead of hanging it. */
export async function until<T>(probe: () => Promise<T>, ok: (value: T) => boolean, what: string, timeout = 15_000): Promise<T> {
  const deadline = Date.now() + timeout
  for (;;) {
    const value = await probe()
    if (ok(value)) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)?.slice(0, 200)}`)
    await new Promise((r) => setTimeout(r, 20))
  }
}

/** Two frames: what the page does with something that arrived (pieces go in before a frame is drawn) is done. */
export const frames = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

export const row = (page: Page, name: string) => page.locator('.chapter-row', { hasText: name })
export const titleIs = (page: Page, title: string) =>
  page.waitForFunction((t) => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value === t, title, { timeout: 15_000 })

export async function openChapterRow(page: Page, name: string): Promise<void> {
  await row(page, name).click()
  await titleIs(page, name)
}

/** The editor on `hash`. The shared page is up already and gets there by its route; a page not yet on the app loads it. */
export async function openRoute(page: Page, hash: string): Promise<void> {
  if (!page.url().startsWith(h.origin)) return openEditor(h, page, hash)
  await page.evaluate((to) => (location.hash = to), hash)
  await page.locator('.ProseMirror').waitFor()
  await page.locator('.chapter-title-input').waitFor()
}

export const panel = (page: Page) => page.locator('.tool-dock-panel .ai-tab')
export async function openAiTab(page: Page, mode?: 'Edit' | 'Agent'): Promise<void> {
  await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
  await panel(page).waitFor()
  if (mode) await panel(page).locator('.ai-mode', { hasText: mode }).click()
}

/** One stream of the stand-in's log, by its place there; gated pieces are let go on it. */
export class Stream {
  constructor(readonly index: number) {}

  async entry() {
    const entry = (await streamLog(h))[this.index]
    if (!entry) throw new Error(`no stream ${this.index} in the log`)
    return entry
  }

  async texts(): Promise<string[]> {
    return chunkTexts(await this.entry())
  }

  /** Lets `count` gated pieces go and answers the pieces the stream has written so far. */
  async release(count: number): Promise<string[]> {
    const before = (await this.texts()).length
    await h.control('/__control/streams/release', { count })
    const entry = await until(
      () => this.entry(),
      (e) => chunkTexts(e).length >= before + count || e.end !== null,
      `${count} more pieces of stream ${this.index}`,
    )
    return chunkTexts(entry).slice(before)
  }

  /** Lets everything go and waits for the stream's end (its own, or the page leaving it). */
  async finish(): Promise<{ rest: string[]; end: string }> {
    const before = (await this.texts()).length
    await h.control('/__control/streams/release', { count: 1000 })
    const entry = await until(() => this.entry(), (e) => e.end !== null, `the end of stream ${this.index}`)
    return { rest: chunkTexts(entry).slice(before), end: entry.end! }
  }
}

export async function nextStream(before: number): Promise<Stream> {
  await until(async () => (await streamLog(h)).length, (n) => n > before, 'a new stream')
  return new Stream(before)
}

export const GATED = { path: CONTINUE_PATH, gate: true, chunkDelayMs: 0, times: 1 }

/** Presses the continue button on a gated stream (or the given script) and waits until it runs. */
export async function startContinue(page: Page, script: Record<string, unknown> = GATED): Promise<Stream> {
  const before = (await streamLog(h)).length
  await h.control('/__control/streams', script)
  await page.locator('.action-continue').click()
  const stream = await nextStream(before)
  await page.locator('.continue-toast').waitFor()
  return stream
}

/** The progress toast counts every piece so far: they are in the editor. */
export async function landed(page: Page, pieces: string[]): Promise<void> {
  await page.locator('.continue-toast', { hasText: `已生成 ${codePoints(pieces.join(''))} 字` }).waitFor({ timeout: 15_000 })
}

/** Opens the first chapter and asks an insert whose answer is held: the popup is loading on return. */
export async function askHeldInsert(page: Page) {
  await openRoute(page, '#/editor/1/101')
  await askInsertMode(page, '都看不清。', '加一句环境')
  const held = await holdInline(page)
  await page.keyboard.press('Enter')
  await held.arrived
  await popup(page).locator('.inline-ai-loading').waitFor()
  return held
}

/** Holds the page's inline-edit requests until released; answers when one is held. */
export async function holdInline(page: Page) {
  let release!: () => void
  const gate = new Promise<void>((r) => (release = r))
  let held!: () => void
  const arrived = new Promise<void>((r) => (held = r))
  await page.route('**/inline-edit', async (route) => {
    held()
    await gate
    await route.continue()
  })
  return {
    arrived,
    /** Lets the held request go and waits until the page has its answer in hand. */
    async answer(): Promise<void> {
      const seen = page.waitForResponse((r) => r.url().endsWith('/inline-edit'))
      release()
      await seen
      await frames(page)
    },
  }
}

/** Opens the popup on a selection (or at the caret) and sends an instruction; answers the service's result. */
export async function previewRewrite(page: Page, needle: string, prompt: string): Promise<string> {
  await selectText(page, needle)
  await page.keyboard.press('Control+k')
  await popup(page).locator('.inline-ai-input').waitFor()
  await page.keyboard.type(prompt)
  const response = page.waitForResponse((r) => r.url().endsWith('/inline-edit'))
  await page.keyboard.press('Enter')
  const result = ((await (await response).json()) as { data: { result: string } }).data.result
  await page.locator('.ai-diff-new').waitFor()
  expect(await page.locator('.ai-diff-old').innerText()).toBe(needle)
  return result
}

export async function askInsertMode(page: Page, after: string, prompt: string): Promise<void> {
  await caretAfter(page, after)
  await page.keyboard.press('Control+k')
  await popup(page).locator('.inline-ai-input').waitFor()
  expect(await popup(page).locator('.inline-ai-mode').innerText()).toBe('+ 在光标处生成')
  await page.keyboard.type(prompt)
}

/** A late answer shows no preview: AI text shown in the chapter that nobody waits for is misplaced. */
export async function noPreview(page: Page, miss: Scene['miss']): Promise<void> {
  const shown = await page.locator('.ai-diff-new').allInnerTexts()
  const n = shown.reduce((sum, t) => sum + codePoints(plain(t)), 0)
  if (n) miss(n, 'a preview nobody asked for any more')
  expect(shown).toEqual([])
  expect(await page.locator('.ai-diff-old').count()).toBe(0)
}

export const failureToasts = (page: Page) => page.locator('.n-message', { hasText: 'AI 续写失败' }).count()

// ---- running a scenario ---------------------------------------------------------------------

/** Whatever is unsaved goes out now (Ctrl+S instead of the autosave's wait), and the page settles. */
async function settle(page: Page): Promise<void> {
  if (page.isClosed() || !(await page.locator('.sync-status').count())) return
  const unsaved = async () =>
    /未保存|保存失败/.test(await page.locator('.sync-status').innerText()) || (await page.locator('.tab-dirty-dot').count()) > 0
  if (await unsaved()) {
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur?.())
    await page.keyboard.press('Control+s')
  }
  await page.waitForFunction(
    () => {
      const text = document.querySelector('.sync-status')?.textContent ?? ''
      return (text.includes('已保存') || text.includes('云同步')) && !document.querySelector('.tab-dirty-dot')
    },
    undefined,
    { timeout: 15_000 },
  )
}

async function draftsOf(page: Page): Promise<[number, { title?: string; content?: string }][]> {
  if (page.isClosed()) return []
  return page.evaluate(() =>
    Object.keys(localStorage)
      .filter((k) => /^quillora_draft_\d+$/.test(k))
      .map((k) => [Number(k.slice('quillora_draft_'.length)), JSON.parse(localStorage.getItem(k) ?? '{}')] as [number, { title?: string; content?: string }]),
  )
}

/** Misplaced characters over every chapter on the service and every draft of the page. */
function compare(exp: Expected, drafts: [number, { title?: string; content?: string }][], notes: string[]): number {
  let misplaced = 0
  const count = (where: string, want: { name: string; text: string } | undefined, name: string, content: string) => {
    const w = want ?? { name: '', text: '' }
    const n = diffCount(w.text, plain(content)) + diffCount(w.name.trim(), name.trim())
    if (n) notes.push(`${where}: ${n}`)
    misplaced += n
  }
  const onService = new Set<number>()
  for (const c of library(h.service.state).chapters) {
    onService.add(c.id)
    count(`service chapter ${c.id}`, exp.chapters.get(c.id), c.name, c.content)
  }
  for (const [id, want] of exp.chapters) {
    if (onService.has(id)) continue
    const n = codePoints(want.text) + codePoints(want.name)
    notes.push(`chapter ${id} gone: ${n}`)
    misplaced += n
  }
  for (const [id, draft] of drafts) count(`draft of ${id}`, exp.chapters.get(id), draft.title ?? '', draft.content ?? '')
  return misplaced
}

const ABOUT = '#/about'
let rowName = ''
const readied = new WeakSet<Page>()
/** Shared pages whose clock is Playwright's from some row on. */
const onClock = new WeakSet<Page>()
let lastPage: Page | null = null

/**
 * The shared page on the about page for the next row, its stand-in reset and no draft left. A row
 * on the page's clock (`clock`) installs it there, where it stays: the rows after such a row run
 * on real timers again, in a page booted afresh.
 */
async function pageFor(name: string, clock: boolean): Promise<Page> {
  rowName = name
  if (!clock && lastPage && onClock.has(lastPage)) await shared.discard()
  await shared.reset()
  const page = await shared.at(ABOUT)
  lastPage = page
  await page.locator('.about-page').waitFor()
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (key.startsWith('quillora_draft_')) localStorage.removeItem(key)
  })
  if (!readied.has(page)) {
    readied.add(page)
    page.on('pageerror', (error) => console.error(`[page error in "${rowName}"]`, error.message))
    // A fault that never shows what a step waits for ends its scenario soon, not after the default half minute.
    page.setDefaultTimeout(15_000)
  }
  // Rows on the page's clock move it on instead of waiting: a stream's idle limit of a minute, the
  // autosave's idle time. Only timers set from here on follow it, and a row's own are set later.
  if (clock && !onClock.has(page)) {
    await page.clock.install()
    onClock.add(page)
  }
  return page
}

/**
 * A row that broke off, or left text where it does not belong, may still have a save on its way:
 * its page goes, and the next row boots a new one. Otherwise the next row's reset takes the page
 * off the editor first, so what it saves on the way out lands in this row's data.
 */
async function leave(page: Page, clean: boolean): Promise<void> {
  if (!clean || page.isClosed()) await shared.discard()
}

async function runScenario(name: string, body: (scene: Scene) => Promise<void>, options: { clock?: boolean } = {}): Promise<Outcome> {
  const clock = options.clock === true
  const page = await pageFor(name, clock)
  const context = page.context()
  const exp = new Expected()
  const notes: string[] = []
  let extra = 0
  const outcome: Outcome = { name, misplaced: 0, notes }
  try {
    const miss = (n: number, why: string) => {
      extra += n
      notes.push(`${why}: ${n}`)
    }
    await body({ page, context, exp, miss })
  } catch (error) {
    outcome.error = (error as Error).message.split('\n')[0]
  }
  try {
    await settle(page)
  } catch (error) {
    outcome.error ??= `settling: ${(error as Error).message.split('\n')[0]}`
  }
  const drafts = await draftsOf(page).catch(() => [])
  outcome.misplaced = extra + compare(exp, drafts, notes)
  await leave(page, !outcome.error && !outcome.misplaced).catch(() => shared.discard())
  outcomes.push(outcome)
  return outcome
}

export async function runAll(table: { name: string; run: (scene: Scene) => Promise<void>; clock?: boolean }[]): Promise<void> {
  const mine: Outcome[] = []
  for (const s of table) mine.push(await runScenario(s.name, s.run, { clock: s.clock }))
  const wrong = mine.filter((o) => o.misplaced || o.error).map((o) => `${o.name}: misplaced=${o.misplaced} ${o.notes.join('; ')} ${o.error ?? ''}`)
  expect(wrong).toEqual([])
  expect(mine.reduce((sum, o) => sum + o.misplaced, 0)).toBe(0)
}

// ---- shared by the scenarios -----------------------------------------------------------------

export const CH1 = '第一章 起雾的早晨'
export const CH2 = '第二章 塔顶的信'

/** Opens chapter 101 (then `prepare`), starts a gated continuation and lets `pieces` pieces land at its end. */
export async function continuing(page: Page, exp: Expected, pieces: number, prepare?: () => Promise<unknown>): Promise<{ stream: Stream; got: string[] }> {
  await openRoute(page, '#/editor/1/101')
  await prepare?.()
  const stream = await startContinue(page)
  const got = await stream.release(pieces)
  exp.append(101, got.join(''))
  await landed(page, got)
  return { stream, got }
}

/**
 * After a cut: the page leaves the stream (the stand-in sees it go before anything more is let
 * out), then everything still to come is let go, and none of it may land anywhere.
 */
export async function nothingAfter(page: Page, stream: Stream): Promise<void> {
  const left = await until(() => stream.entry(), (e) => e.end !== null, 'the page leaving the stream', 5_000).then(
    (e) => e.end,
    () => 'still open',
  )
  await stream.finish()
  await frames(page)
  expect(left).toBe('aborted')
  expect(await page.locator('.continue-toast').count()).toBe(0)
}

export const bubbles = (page: Page) => panel(page).locator('.ai-bubble').allInnerTexts()
