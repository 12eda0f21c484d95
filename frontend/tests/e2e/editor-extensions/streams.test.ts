import { fileURLToPath } from 'node:url'
import { rmSync } from 'node:fs'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../../devservice/src/server'
import { CHROMIUM_ARGS, controlClient, recordSummary, type ControlCall } from '../harness'
import { buildEditorPage } from '../editor/fixture'

const PAGE_DIR = fileURLToPath(new URL('./streamPage', import.meta.url))
const IDLE_TEXT = 'AI 响应超时，请重试'
// The stand-in's own message of a failed stream answer, per call.
const SERVICE_ERROR: Record<'ask' | 'continue', string> = { ask: 'AI 暂时无法回答，请稍后再试', continue: 'AI 续写失败，请稍后再试' }

let outDir: string
let service: DevService
let browser: Browser
let control: ControlCall
let page: Page
let token: string

beforeAll(async () => {
  outDir = await buildEditorPage({ fixtureDir: PAGE_DIR })
  service = await startDevService({ port: 0, webRoot: outDir })
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
  control = controlClient(service.origin)
})
afterAll(async () => {
  await browser?.close().catch(() => undefined)
  await service?.close()
  rmSync(outDir, { recursive: true, force: true })
})
beforeEach(async () => {
  await control('/__control/reset', {})
  token = service.state.issueToken(1)
  const context = await browser.newContext()
  await context.addInitScript(
    ([base, t]) => {
      localStorage.setItem('quillora_api_base', base!)
      localStorage.setItem('quillora_token', t!)
    },
    [service.origin, token],
  )
  page = await context.newPage()
  await page.goto(`${service.origin}/index.html`)
  await page.waitForFunction(() => (window as any).__streams)
})

type Call = 'ask' | 'continue'
type Outcome = { ok: boolean; kind?: string; status?: number; error?: string; conversationId?: number | null }
const PATHS: Record<Call, string> = { ask: '/api/mobile/notebook/chapters/101/ask', continue: '/api/mobile/notebook/chapters/101/continue' }

const start = (call: Call, options: object = {}) => page.evaluate(([c, o]) => (window as any).__streams.start(c, 101, o), [call, options] as const)
const state = (index: number) => page.evaluate((i) => (window as any).__streams.state(i), index) as Promise<{ chunks: string[]; outcome: Outcome | null }>
async function finished(index: number) {
  await expect.poll(async () => (await state(index)).outcome !== null, { timeout: 20_000 }).toBe(true)
  return state(index)
}
type LogEntry = { path: string; pieces: string[]; end: string | null }
const log = () => control<LogEntry[]>('/__control/streams/log')

/** The chunk texts a stream put on the wire, read from the stand-in's own log of writes. */
function wireChunks(entry: LogEntry): string[] {
  return entry.pieces
    .filter((p) => p.startsWith('data: {"type":"chunk"'))
    .map((p) => {
      try {
        return (JSON.parse(p.slice(6)) as { content: string }).content
      } catch {
        return ''
      }
    })
    .filter(Boolean)
}

interface Script {
  name: string
  script: Record<string, unknown>
  options?: object
  /** What the caller must see, given the chunks the plain stream carries. */
  expect: (full: string[], call: Call) => { text: string; outcome: Outcome }
  after?: (call: Call) => Promise<void>
}

const okFor = (call: Call, text: string) => ({ text, outcome: call === 'ask' ? { ok: true, conversationId: expect.any(Number) } : { ok: true } })
const cutFor = (call: Call, text: string) =>
  call === 'ask' ? { text, outcome: { ok: false, kind: 'cut', error: '回复中断' } } : okFor(call, text)

const SCRIPTS: Script[] = [
  ...(['crlf', 'split-utf8', 'no-space', 'non-json', 'empty-chunk'] as const).map((variant) => ({
    name: `variant ${variant}`,
    script: { variant },
    expect: (full: string[], call: Call) => okFor(call, full.join('')),
  })),
  // An answer to a question is whole only with its closing event; a continuation ends with its stream.
  { name: 'variant no-done', script: { variant: 'no-done' }, expect: (full, call) => cutFor(call, full.join('')) },
  { name: 'variant no-final-lf', script: { variant: 'no-final-lf' }, expect: (full, call) => cutFor(call, full.slice(0, -1).join('')) },
  {
    name: 'an error after two pieces',
    script: { errorAfter: 2, errorMessage: '模型过载，请稍后' },
    expect: (full) => ({ text: full.slice(0, 2).join(''), outcome: { ok: false, kind: 'service', error: '模型过载，请稍后' } }),
  },
  { name: 'a drop after two pieces', script: { dropAfter: 2 }, expect: (full) => ({ text: full.slice(0, 2).join(''), outcome: { ok: false, kind: 'network', error: '网络连接失败，请检查网络' } }) },
  {
    name: 'a stall under a short limit',
    script: { stallAfter: 1 },
    // Long enough that a loaded machine still gets the first piece through before the limit.
    options: { idleLimitMs: 2000 },
    expect: (full) => ({ text: full[0]!, outcome: { ok: false, kind: 'idle', error: IDLE_TEXT } }),
  },
  { name: 'HTTP 500', script: { status: 500 }, expect: (_full, call) => ({ text: '', outcome: { ok: false, kind: 'status', status: 500, error: SERVICE_ERROR[call] } }) },
  {
    name: 'HTTP 401',
    script: { status: 401 },
    expect: (_full, call) => ({ text: '', outcome: { ok: false, kind: 'status', status: 401, error: SERVICE_ERROR[call] } }),
    after: async () => expect(await page.evaluate(() => localStorage.getItem('quillora_token'))).toBe(token),
  },
  {
    name: 'an abort mid-stream',
    script: { chunkDelayMs: 30 },
    options: { abortAfterChunks: 1 },
    expect: (full) => ({ text: full[0]!, outcome: { ok: false, kind: 'cancelled', error: '请求已取消' } }),
    after: async () => {
      await expect.poll(async () => (await log()).at(-1)!.end).toBe('aborted')
    },
  },
]

/** The plain stream of a call, as the stand-in writes it: its chunks. */
async function plainChunks(call: Call): Promise<string[]> {
  await control('/__control/streams', { path: PATHS[call], chunkDelayMs: 0, times: 1 })
  const index = await start(call)
  await finished(index)
  const entry = (await log()).at(-1)!
  await control('/__control/streams', undefined, 'DELETE')
  return wireChunks(entry)
}

describe('the chapter AI streams against every stream script', () => {
  it('each call reads what each script puts on the wire', async () => {
    const full = { ask: await plainChunks('ask'), continue: await plainChunks('continue') }
    expect(full.ask.length).toBeGreaterThan(3)
    expect(full.continue.length).toBeGreaterThan(3)
    let wrong = 0
    const failures: string[] = []
    for (const s of SCRIPTS) {
      let scriptWrong = false
      for (const call of ['ask', 'continue'] as const) {
        await control('/__control/streams', { path: PATHS[call], chunkDelayMs: 0, times: 1, ...s.script })
        const got = await finished(await start(call, s.options))
        const want = s.expect(full[call], call)
        try {
          expect(got.chunks.join('')).toBe(want.text)
          expect(got.outcome).toEqual(want.outcome)
          await s.after?.(call)
        } catch (error) {
          scriptWrong = true
          failures.push(`${s.name} / ${call}: ${(error as Error).message.split('\n')[0]}`)
        }
        await control('/__control/streams', undefined, 'DELETE')
      }
      if (scriptWrong) wrong++
    }
    // The gated stream: its first piece reaches the caller before the rest is let go.
    let gatedWrong = false
    for (const call of ['ask', 'continue'] as const) {
      await control('/__control/streams', { path: PATHS[call], chunkDelayMs: 0, times: 1, gate: true })
      const index = await start(call)
      await control('/__control/streams/release', { count: 1 })
      try {
        await expect.poll(async () => (await state(index)).chunks.length).toBe(1)
        expect((await log()).at(-1)!.end).toBeNull()
        expect((await state(index)).outcome).toBeNull()
        await control('/__control/streams/release', { count: 1000 })
        const got = await finished(index)
        expect(got.chunks.join('')).toBe(full[call].join(''))
        expect(got.outcome).toEqual(okFor(call, '').outcome)
      } catch (error) {
        gatedWrong = true
        failures.push(`gated / ${call}: ${(error as Error).message.split('\n')[0]}`)
      }
      await control('/__control/streams', undefined, 'DELETE')
    }
    if (gatedWrong) wrong++
    const scripts = SCRIPTS.length + 1
    console.log(`RELIABILITY chapter_ai_stream scripts=${scripts} wrong=${wrong}`)
    recordSummary(`RELIABILITY chapter_ai_stream scripts=${scripts} wrong=${wrong}`)
    expect(failures).toEqual([])
  })
})
