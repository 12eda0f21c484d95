import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { library } from '../../../../devservice/src/areas/library'
import { STREAM_IDLE_LIMIT_MS, STREAM_IDLE_TEXT } from '@/eventStream'
import { recordSummary, startHarness, type Harness } from '../harness'
import { answer, asDevice, dialog, openEditor, recordStatuses, waitStatus } from '../editor-page/editorHelpers'
import { ASK_PATH, caretAfter, chunkTexts, CONTINUE_PATH, editorText, popup, selectText, streamLog, toast } from './aiHelpers'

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

let h: Harness

interface Outcome {
  name: string
  misplaced: number
  notes: string[]
  error?: string
}
const outcomes: Outcome[] = []

beforeAll(async () => {
  h = await startHarness()
})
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

// ---- texts ----------------------------------------------------------------------------------

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: ' ' }

/**
 * A chapter's Markdown (or a plain text) as the characters a reader sees: tags, entities and
 * escapes undone, white space dropped (paragraph breaks are not what this file counts).
 */
function plain(text: string): string {
  return text
    .replace(/<\/?[A-Za-z][^>]*>/g, '')
    .replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (m, e: string) => {
      if (e[0] !== '#') return ENTITIES[e.toLowerCase()] ?? m
      return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : parseInt(e.slice(1), 10))
    })
    .replace(/\\([\\`*_{}[\]()#+\-.!<>&~|])/g, '$1')
    .replace(/\s+/g, '')
}

const codePoints = (text: string) => [...text].length

/** Characters to take away and to add to turn one text into the other (both counted). */
function diffCount(want: string, got: string): number {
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
class Expected {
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

interface Scene {
  page: Page
  context: BrowserContext
  exp: Expected
  /** Misplaced characters outside the chapters' texts: a view showing AI text, an input the author typed into. */
  miss(count: number, why: string): void
}

/** Polls until `ok` holds; a fault that never gets there ends the scenario instead of hanging it. */
async function until<T>(probe: () => Promise<T>, ok: (value: T) => boolean, what: string, timeout = 15_000): Promise<T> {
  const deadline = Date.now() + timeout
  for (;;) {
    const value = await probe()
    if (ok(value)) return value
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}: ${JSON.stringify(value)?.slice(0, 200)}`)
    await new Promise((r) => setTimeout(r, 20))
  }
}

/** Two frames: what the page does with something that arrived (pieces go in before a frame is drawn) is done. */
const frames = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))

const row = (page: Page, name: string) => page.locator('.chapter-row', { hasText: name })
const titleIs = (page: Page, title: string) =>
  page.waitForFunction((t) => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value === t, title, { timeout: 15_000 })

async function openChapterRow(page: Page, name: string): Promise<void> {
  await row(page, name).click()
  await titleIs(page, name)
}

const panel = (page: Page) => page.locator('.tool-dock-panel .ai-tab')
async function openAiTab(page: Page, mode?: 'Edit'): Promise<void> {
  await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
  await panel(page).waitFor()
  if (mode) await panel(page).locator('.ai-mode', { hasText: mode }).click()
}

/** One stream of the stand-in's log, by its place there; gated pieces are let go on it. */
class Stream {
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

async function nextStream(before: number): Promise<Stream> {
  await until(async () => (await streamLog(h)).length, (n) => n > before, 'a new stream')
  return new Stream(before)
}

const GATED = { path: CONTINUE_PATH, gate: true, chunkDelayMs: 0, times: 1 }

/** Presses the continue button on a gated stream (or the given script) and waits until it runs. */
async function startContinue(page: Page, script: Record<string, unknown> = GATED): Promise<Stream> {
  const before = (await streamLog(h)).length
  await h.control('/__control/streams', script)
  await page.locator('.action-continue').click()
  const stream = await nextStream(before)
  await page.locator('.continue-toast').waitFor()
  return stream
}

/** The progress toast counts every piece so far: they are in the editor. */
async function landed(page: Page, pieces: string[]): Promise<void> {
  await page.locator('.continue-toast', { hasText: `已生成 ${codePoints(pieces.join(''))} 字` }).waitFor({ timeout: 15_000 })
}

/** Opens the first chapter and asks an insert whose answer is held: the popup is loading on return. */
async function askHeldInsert(page: Page) {
  await openEditor(h, page, '#/editor/1/101')
  await askInsertMode(page, '都看不清。', '加一句环境')
  const held = await holdInline(page)
  await page.keyboard.press('Enter')
  await held.arrived
  await popup(page).locator('.inline-ai-loading').waitFor()
  return held
}

/** Holds the page's inline-edit requests until released; answers when one is held. */
async function holdInline(page: Page) {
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
async function previewRewrite(page: Page, needle: string, prompt: string): Promise<string> {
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

async function askInsertMode(page: Page, after: string, prompt: string): Promise<void> {
  await caretAfter(page, after)
  await page.keyboard.press('Control+k')
  await popup(page).locator('.inline-ai-input').waitFor()
  expect(await popup(page).locator('.inline-ai-mode').innerText()).toBe('+ 在光标处生成')
  await page.keyboard.type(prompt)
}

/** A late answer shows no preview: AI text shown in the chapter that nobody waits for is misplaced. */
async function noPreview(page: Page, miss: Scene['miss']): Promise<void> {
  const shown = await page.locator('.ai-diff-new').allInnerTexts()
  const n = shown.reduce((sum, t) => sum + codePoints(plain(t)), 0)
  if (n) miss(n, 'a preview nobody asked for any more')
  expect(shown).toEqual([])
  expect(await page.locator('.ai-diff-old').count()).toBe(0)
}

const failureToasts = (page: Page) => page.locator('.n-message', { hasText: 'AI 续写失败' }).count()

// ---- running a scenario ---------------------------------------------------------------------

async function signedInContext(): Promise<BrowserContext> {
  const context = await h.newContext()
  const { token, user } = await h.control<{ token: string; user: unknown }>('/__control/token', { userId: 1 })
  await context.addInitScript(
    ([t, u]) => {
      if (!localStorage.getItem('quillora_token')) {
        localStorage.setItem('quillora_token', t!)
        localStorage.setItem('quillora_user', u!)
      }
    },
    [token, JSON.stringify(user)],
  )
  return context
}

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

async function runScenario(name: string, body: (scene: Scene) => Promise<void>, options: { clock?: boolean } = {}): Promise<Outcome> {
  await h.control('/__control/reset', {})
  const exp = new Expected()
  const context = await signedInContext()
  // The stall's idle limit is a minute: the page's clock is moved on instead of waited for.
  if (options.clock) await context.clock.install()
  const page = await context.newPage()
  // A fault that never shows what a step waits for ends its scenario soon, not after the default half minute.
  page.setDefaultTimeout(15_000)
  page.on('pageerror', (error) => console.error(`[page error in "${name}"]`, error.message))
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
  await context.close()
  outcomes.push(outcome)
  return outcome
}

async function runAll(table: { name: string; run: (scene: Scene) => Promise<void>; clock?: boolean }[]): Promise<void> {
  const mine: Outcome[] = []
  for (const s of table) mine.push(await runScenario(s.name, s.run, { clock: s.clock }))
  const wrong = mine.filter((o) => o.misplaced || o.error).map((o) => `${o.name}: misplaced=${o.misplaced} ${o.notes.join('; ')} ${o.error ?? ''}`)
  expect(wrong).toEqual([])
  expect(mine.reduce((sum, o) => sum + o.misplaced, 0)).toBe(0)
}

// ---- the scenarios --------------------------------------------------------------------------

const CH1 = '第一章 起雾的早晨'
const CH2 = '第二章 塔顶的信'

/** Opens chapter 101 (then `prepare`), starts a gated continuation and lets `pieces` pieces land at its end. */
async function continuing(page: Page, exp: Expected, pieces: number, prepare?: () => Promise<unknown>): Promise<{ stream: Stream; got: string[] }> {
  await openEditor(h, page, '#/editor/1/101')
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
async function nothingAfter(page: Page, stream: Stream): Promise<void> {
  const left = await until(() => stream.entry(), (e) => e.end !== null, 'the page leaving the stream', 5_000).then(
    (e) => e.end,
    () => 'still open',
  )
  await stream.finish()
  await frames(page)
  expect(left).toBe('aborted')
  expect(await page.locator('.continue-toast').count()).toBe(0)
}

const CONTINUATION = [
  {
    name: 'a chapter switch during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      await openChapterRow(page, CH2)
      await nothingAfter(page, stream)
      expect(await failureToasts(page)).toBe(0)
    },
  },
  {
    name: 'a tab close during a continuation',
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      await openChapterRow(page, CH2)
      await page.locator('.chapter-tab[data-ch-id="101"]').click()
      await titleIs(page, CH1)
      const stream = await startContinue(page)
      const got = await stream.release(2)
      exp.append(101, got.join(''))
      await landed(page, got)
      await page.locator('.chapter-tab[data-ch-id="101"] .tab-close').click()
      await titleIs(page, CH2)
      expect(await page.locator('.chapter-tab[data-ch-id="101"]').count()).toBe(0)
      await nothingAfter(page, stream)
    },
  },
  {
    name: 'a book switch during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      await page.evaluate(() => (location.hash = '#/editor/2/201'))
      await row(page, '第一章 雨天营业').waitFor()
      await nothingAfter(page, stream)
      await openChapterRow(page, '第一章 雨天营业')
      await frames(page)
    },
  },
  {
    name: '使用远端 during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      const remote = { name: '远端改过的标题', content: '另一台设备上写的段落。' }
      await asDevice(h).save(101, remote.name, remote.content)
      await page.keyboard.press('Control+s')
      await dialog(page, '远端已被修改').waitFor()
      // A piece arrives while the author reads the question.
      const more = await stream.release(1)
      await page.locator('.continue-toast', { hasText: '已生成' }).waitFor()
      await answer(page, '远端已被修改', '使用远端')
      exp.set(101, remote.name, remote.content)
      await toast(page, '已切换到远端版本').waitFor()
      expect(more).toHaveLength(1)
      await nothingAfter(page, stream)
      expect(await editorText(page)).toBe(remote.content)
    },
  },
  {
    name: 'Escape during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got } = await continuing(page, exp, 2)
      await page.keyboard.press('Escape')
      await toast(page, `已中断（已生成 ${codePoints(got.join(''))} 字）`).waitFor()
      await nothingAfter(page, stream)
      expect(await failureToasts(page)).toBe(0)
    },
  },
  {
    name: 'the author selects text during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got: first } = await continuing(page, exp, 1)
      // The selection is taken by the editor (its hint shows); the next pieces go at its head, replacing nothing.
      await selectText(page, '雾大得')
      await page.locator('.selection-hint').waitFor()
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.insertAfter(101, '雾大得', rest.join(''))
      await toast(page, `续写完成（${codePoints(first.join('') + rest.join(''))} 字）`).waitFor()
    },
  },
  {
    name: 'the author types in the chapter during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1)
      expect(await page.evaluate(() => document.activeElement?.classList.contains('ProseMirror'))).toBe(true)
      const typed = '作者在续写途中写下的一句。'
      await page.keyboard.insertText(typed)
      exp.append(101, typed)
      await until(() => editorText(page), (t) => t.includes(typed), 'the typed sentence')
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
    },
  },
  {
    name: 'the author composes pinyin in the chapter during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got: first } = await continuing(page, exp, 1)
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Input.imeSetComposition', { text: 'qian', selectionStart: 4, selectionEnd: 4 })
      // The rest of the stream, and its end, arrive while the syllables are still being composed.
      const { rest, end } = await stream.finish()
      await frames(page)
      const progress = await page.locator('.continue-toast').allInnerTexts()
      const doneEarly = await page.locator('.n-message', { hasText: '续写完成' }).count()
      await cdp.send('Input.insertText', { text: '前' })
      exp.append(101, '前')
      // Committed: the pieces follow the author's text, and only then is the continuation done.
      exp.append(101, rest.join(''))
      expect(end).toBe('done')
      expect(progress).toEqual([expect.stringContaining(`已生成 ${codePoints(first.join(''))} 字`)])
      expect(doneEarly).toBe(0)
      await toast(page, `续写完成（${codePoints(first.join('') + rest.join(''))} 字）`).waitFor()
      expect(await editorText(page)).not.toContain('qian')
      await cdp.detach()
    },
  },
  {
    name: 'the author types in the title during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1)
      await page.locator('.chapter-title-input').click()
      await page.keyboard.press('End')
      await page.keyboard.insertText('（续）')
      exp.rename(101, `${CH1}（续）`)
      await stream.release(1).then((p) => exp.append(101, p.join('')))
      const { rest } = await stream.finish()
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
      expect(await page.locator('.chapter-title-input').inputValue()).toBe(`${CH1}（续）`)
    },
  },
  {
    name: 'the author types in the AI tab during a continuation',
    run: async ({ page, exp, miss }: Scene) => {
      const { stream } = await continuing(page, exp, 1, () => openAiTab(page))
      const question = '这一段的节奏怎么样'
      await panel(page).locator('.ai-input').click()
      await page.keyboard.insertText(question)
      const { rest } = await stream.finish()
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
      const left = await panel(page).locator('.ai-input').inputValue()
      if (left !== question) miss(diffCount(question, left), 'the AI tab’s input')
    },
  },
  {
    name: 'an error after two pieces',
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      const statuses = await recordStatuses(page)
      const stream = await startContinue(page, { ...GATED, errorAfter: 2, errorMessage: '模型过载，请稍后' })
      const got = await stream.release(2)
      exp.append(101, got.join(''))
      await toast(page, 'AI 续写失败：模型过载，请稍后').waitFor()
      expect((await stream.entry()).end).toBe('error')
      await page.locator('.continue-toast').waitFor({ state: 'detached' })
      // The partial text is an edit like any other: the chapter is dirty and its autosave takes it.
      await waitStatus(page, '已保存')
      expect(await statuses()).toContain('未保存')
    },
  },
  {
    name: 'a stall',
    clock: true,
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      const stream = await startContinue(page, { path: CONTINUE_PATH, stallAfter: 2, chunkDelayMs: 0, times: 1 })
      const entry = await until(() => stream.entry(), (e) => e.end === 'stalled', 'the stall')
      const got = chunkTexts(entry)
      exp.append(101, got.join(''))
      await landed(page, got)
      // Saved first, so no request is in flight when the clock jumps past its time-out.
      await page.keyboard.press('Control+s')
      await waitStatus(page, '已保存')
      expect(await page.locator('.action-continue').isDisabled()).toBe(true)
      await page.clock.fastForward(STREAM_IDLE_LIMIT_MS + 1_000)
      await toast(page, `AI 续写失败：${STREAM_IDLE_TEXT}`).waitFor()
      await page.locator('.continue-toast').waitFor({ state: 'detached' })
      await until(() => stream.entry(), (e) => (e as { left_at?: string | null }).left_at != null, 'the page leaving the stalled stream')
      expect(await page.locator('.action-continue').isDisabled()).toBe(false)
    },
  },
]

const INLINE = [
  {
    name: 'a late inline answer after Escape',
    run: async ({ page, miss }: Scene) => {
      const held = await askHeldInsert(page)
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
      await held.answer()
      await noPreview(page, miss)
      expect(await popup(page).count()).toBe(0)
    },
  },
  {
    name: 'a late inline answer after Ctrl+K',
    run: async ({ page, miss }: Scene) => {
      const held = await askHeldInsert(page)
      await caretAfter(page, '天亮以前别下楼。')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
      await held.answer()
      await noPreview(page, miss)
      expect(await popup(page).getAttribute('data-stage')).toBe('idle')
      expect(await popup(page).locator('.inline-ai-input').inputValue()).toBe('')
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'a late inline answer after a chapter switch',
    run: async ({ page, miss }: Scene) => {
      const held = await askHeldInsert(page)
      await openChapterRow(page, CH2)
      expect(await popup(page).count()).toBe(0)
      await held.answer()
      await noPreview(page, miss)
      expect(await popup(page).count()).toBe(0)
    },
  },
  {
    name: 'typing before and at the end of a preview, then accepting',
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      const result = await previewRewrite(page, '雾大得', '更紧张')
      await caretAfter(page, '沈棠到')
      await page.keyboard.insertText('【前】')
      exp.insertAfter(101, '沈棠到', '【前】')
      // Right at the end of the struck passage: the typed text stays outside it.
      await caretAfter(page, '雾大得')
      await page.keyboard.insertText('【后】')
      exp.insertAfter(101, '雾大得', '【后】')
      expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
      await page.keyboard.press('Enter')
      await toast(page, '已替换').waitFor()
      exp.replace(101, '雾大得', result)
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'the passage changed while loading',
    run: async ({ page, exp, miss }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      await selectText(page, '船老大')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
      await page.keyboard.type('改短')
      const held = await holdInline(page)
      await page.keyboard.press('Enter')
      await held.arrived
      await popup(page).locator('.inline-ai-loading').waitFor()
      await caretAfter(page, '船老')
      await page.keyboard.insertText('某')
      exp.insertAfter(101, '船老', '某')
      await held.answer()
      await toast(page, '原文已改动，请重新选择').waitFor()
      await noPreview(page, miss)
      expect(await popup(page).getAttribute('data-stage')).toBe('idle')
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'an Enter that commits pinyin while a preview shows',
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      const result = await previewRewrite(page, '雾大得', '更紧张')
      const paragraphs = await page.locator('.ProseMirror p').count()
      await caretAfter(page, '沈棠到')
      await page.evaluate(() => {
        const w = window as unknown as { __keys: { key: string; composing: boolean }[] }
        w.__keys = []
        window.addEventListener('keydown', (e) => w.__keys.push({ key: e.key, composing: e.isComposing }), true)
      })
      // A real composition: the syllables are shown, the Enter that commits them comes while composing.
      const cdp = await page.context().newCDPSession(page)
      const enter = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 }
      const composeWithEnter = async (syllables: string, committed: string) => {
        await cdp.send('Input.imeSetComposition', { text: syllables, selectionStart: syllables.length, selectionEnd: syllables.length })
        await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...enter })
        await cdp.send('Input.insertText', { text: committed })
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter })
        await frames(page)
      }
      await composeWithEnter('qian', '前')
      exp.insertAfter(101, '沈棠到', '前')
      // Once more right at the end of the struck passage, beside the previewed text.
      await caretAfter(page, '雾大得')
      await composeWithEnter('hou', '后')
      exp.insertAfter(101, '雾大得', '后')
      const keys = await page.evaluate(() => (window as unknown as { __keys: unknown[] }).__keys)
      expect(keys).toEqual([
        { key: 'Enter', composing: true },
        { key: 'Enter', composing: true },
      ])
      // Not accepted: the preview still shows over exactly the passage, and the committed text is where it was typed.
      expect(await popup(page).getAttribute('data-stage')).toBe('preview')
      expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
      expect(await page.locator('.n-message', { hasText: '已替换' }).count()).toBe(0)
      expect(await editorText(page)).toContain('沈棠到前雾港的那天，雾大得')
      expect(await page.locator('.ProseMirror p').count()).toBe(paragraphs)
      // The next Enter, composing nothing, accepts.
      await page.keyboard.press('Enter')
      await toast(page, '已替换').waitFor()
      exp.replace(101, '雾大得', result)
      await cdp.detach()
    },
  },
]

const bubbles = (page: Page) => panel(page).locator('.ai-bubble').allInnerTexts()

const DOCK = [
  {
    name: 'an Ask answer after a chapter switch',
    run: async ({ page, miss }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      await openAiTab(page)
      const before = (await streamLog(h)).length
      await h.control('/__control/streams', { path: ASK_PATH, gate: true, chunkDelayMs: 0, times: 1 })
      const question = '伏笔有哪些？'
      await panel(page).locator('.ai-chip', { hasText: question }).click()
      const stream = await nextStream(before)
      await stream.release(1)
      await until(() => bubbles(page), (b) => b.length === 2 && b[1] !== '…', 'the first piece of the answer')
      await openChapterRow(page, CH2)
      const { end } = await stream.finish()
      expect(end).toBe('done')
      const answerText = (await stream.texts()).join('')
      await frames(page)
      const shown = await bubbles(page)
      // Any of the answer shown for the other chapter is AI text where it does not belong.
      const wrong = shown.filter((b) => b !== question && b !== '…').reduce((n, b) => n + codePoints(plain(b)), 0)
      if (wrong) miss(wrong, 'the answer shown for another chapter')
      // Back on its chapter, the answer is there, from the chapter's history.
      await openChapterRow(page, CH1)
      const back = await until(() => bubbles(page), (b) => b.length >= 2, 'the history of chapter 101').catch(() => [] as string[])
      const missing = diffCount(plain(answerText), plain(back.at(-1) ?? ''))
      if (missing) miss(missing, 'the answer missing from its chapter’s history')
      expect(back.at(-2)).toBe(question)
    },
  },
  {
    name: 'an Edit result offered to another chapter',
    run: async ({ page, exp }: Scene) => {
      await openEditor(h, page, '#/editor/1/101')
      await openAiTab(page, 'Edit')
      const before = (await streamLog(h)).length
      await h.control('/__control/streams', { path: CONTINUE_PATH, chunkDelayMs: 0, times: 1 })
      await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
      const stream = await nextStream(before)
      await panel(page).locator('.ai-insert').waitFor()
      const result = (await stream.texts()).join('')
      await openChapterRow(page, CH2)
      await panel(page).locator('.ai-insert').click()
      await answer(page, '插入到另一章？', '取消')
      await frames(page)
      await panel(page).locator('.ai-insert').click()
      await answer(page, '插入到另一章？', '插入')
      exp.append(102, result)
      await toast(page, `已插入到章末（${codePoints(result)} 字）`).waitFor()
    },
  },
  {
    name: 'a dock insert during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1, () => openAiTab(page, 'Edit'))
      const cursorAt = exp.length(101)
      // The tab's own continuation runs on a plain stream beside the gated one.
      await h.control('/__control/streams', { path: CONTINUE_PATH, chunkDelayMs: 0, times: 1 })
      await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
      const edit = await nextStream(stream.index + 1)
      await panel(page).locator('.ai-insert').waitFor()
      expect((await edit.entry()).end).toBe('done')
      const dockText = (await edit.texts()).join('')
      await panel(page).locator('.ai-insert').click()
      exp.append(101, dockText)
      await toast(page, `已插入到章末（${codePoints(dockText)} 字）`).waitFor()
      // The continuation goes on at the cursor, which the dock's text did not move.
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.insertAt(101, cursorAt, rest.join(''))
      await toast(page, '续写完成').waitFor()
    },
  },
]

describe('AI text lands where it belongs, and nowhere else', () => {
  it('continue writing, cut off, stopped, failing and stalling, with the author busy meanwhile', async () => {
    await runAll(CONTINUATION)
  }, 240_000)

  it('inline AI answers late, stale, or previewed while the author types', async () => {
    await runAll(INLINE)
  }, 180_000)

  it('the AI tab’s answers and inserts, also during a continuation', async () => {
    await runAll(DOCK)
  }, 120_000)
})
