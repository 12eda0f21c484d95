import { rmSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../../devservice/src/server'
import { buildEditorPage } from '../editor/fixture'
import { CHROMIUM_ARGS, controlClient, recordSummary, type ControlCall } from '../harness'

const FIXTURE_DIR = fileURLToPath(new URL('./fixture', import.meta.url))
const HOST = 1
const MEMBER = 31

interface Snapshot {
  status: string | null
  members: { user_id: number; is_ready: boolean; words_delta: number }[]
  cheers: string[]
  pageHeard: string[]
  wordsCurrent: number
  active: boolean
  connection: string | null
  subscribed: boolean
}

let service: DevService
let browser: Browser
let outDir: string
let control: ControlCall
const totals = { scenarios: 0, lost: 0, duplicated: 0 }

beforeAll(async () => {
  outDir = await buildEditorPage({ fixtureDir: FIXTURE_DIR })
  service = await startDevService({ port: 0, webRoot: outDir })
  control = controlClient(service.origin)
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
})
afterAll(async () => {
  recordSummary(`RELIABILITY realtime scenarios=${totals.scenarios} lost=${totals.lost} duplicated=${totals.duplicated}`)
  await browser?.close().catch(() => undefined)
  await service?.close()
  rmSync(outDir, { recursive: true, force: true })
})
beforeEach(async () => {
  await control('/__control/reset', {})
  await control('/__control/realtime', { reset: true })
  await control('/__control/rooms', { countdown_seconds: 0 })
})

const tokens = new Map<number, string>()
function tokenOf(userId: number): string {
  if (!tokens.has(userId)) tokens.set(userId, service.state.issueToken(userId))
  return tokens.get(userId)!
}
async function api(userId: number, method: string, path: string, body?: unknown): Promise<any> {
  const res = await fetch(service.origin + path, {
    method,
    headers: { Authorization: `Bearer ${tokenOf(userId)}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return (await res.json()).data
}

/** A room of the host's, the window signed in as the host and following it. */
async function scenario(options: { started?: boolean } = {}) {
  tokens.clear()
  const room = (await api(HOST, 'POST', '/api/mobile/rooms', { name: '可靠性' })).room
  const context = await browser.newContext({ viewport: { width: 800, height: 600 } })
  await context.addInitScript(
    ([base, ws, t]) => {
      localStorage.setItem('quillora_api_base', base!)
      localStorage.setItem('quillora_realtime_endpoint', ws!)
      localStorage.setItem('quillora_token', t!)
    },
    [service.origin, service.origin.replace(/^http:/, 'ws:'), tokenOf(HOST)],
  )
  const page = await context.newPage()
  page.on('pageerror', (error) => console.error('[page error]', error.message))
  await page.clock.install()
  await page.goto(`${service.origin}/index.html`)
  await page.waitForFunction(() => (window as any).__fixture !== undefined)
  if (options.started) await api(HOST, 'POST', `/api/mobile/rooms/${room.id}/start`)
  await page.evaluate(([id, user]) => (window as any).__fixture.activate(id, user), [room.id, HOST])
  await settled(page)
  let typed = 0
  const w = {
    room,
    page,
    snapshot: (): Promise<Snapshot> => page.evaluate(() => (window as any).__fixture.snapshot()),
    /** Typed text; counts what a running sprint must hold. */
    async type(text: string) {
      typed += await page.evaluate((t) => (window as any).__fixture.type(t), text)
    },
    /** An IME composition at the end of the text, then its commit, as a Chinese input method sends them. */
    async ime(composing: string, committed: string) {
      const counting: boolean = await page.evaluate(() => {
        const area = document.getElementById('text') as HTMLTextAreaElement
        area.focus()
        area.setSelectionRange(area.value.length, area.value.length)
        return (window as any).__fixture.snapshot().active
      })
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Input.imeSetComposition', { text: composing, selectionStart: composing.length, selectionEnd: composing.length })
      await cdp.send('Input.insertText', { text: committed })
      await cdp.detach()
      if (counting) typed += [...committed.replace(/\s/g, '')].reduce((n, c) => n + c.length, 0)
    },
    typed: () => typed,
  }
  // The source's baseline, as an open chapter has one.
  await w.type('')
  return w
}

/** Moves the page's clock until its client is connected and the room channel subscribed. */
async function settled(page: Page): Promise<void> {
  for (let i = 0; i < 120; i++) {
    const s: Snapshot = await page.evaluate(() => (window as any).__fixture.snapshot())
    if (s.connection === 'connected' && s.subscribed) return
    await page.clock.fastForward(1_000)
    await page.waitForTimeout(50)
  }
  throw new Error('the window never subscribed again')
}

/** Every fact the window holds against the service: what is missing, and what is doubled. */
async function measure(w: Awaited<ReturnType<typeof scenario>>): Promise<{ lost: number; duplicated: number }> {
  const detail = await api(HOST, 'GET', `/api/mobile/rooms/${w.room.id}`)
  const s = await w.snapshot()
  const mine = detail.members.find((m: { user_id: number }) => m.user_id === HOST)
  let lost = Math.max(0, w.typed() - (mine?.words_current ?? 0))
  if (s.status !== detail.room.status) lost++
  const theirs = new Map<number, { is_ready: boolean; words_delta: number }>(detail.members.map((m: any) => [m.user_id, m]))
  const ours = new Map(s.members.map((m) => [m.user_id, m]))
  for (const [id, m] of theirs) {
    const o = ours.get(id)
    if (!o) lost++
    else lost += Number(o.is_ready !== m.is_ready) + Number(o.words_delta !== m.words_delta)
  }
  for (const id of ours.keys()) if (!theirs.has(id)) lost++

  let duplicated = s.members.length - ours.size
  for (const list of [s.cheers, s.pageHeard]) duplicated += list.length - new Set(list).size
  for (const socket of await wireSockets()) for (const n of Object.values(socket.subscribe_counts)) duplicated += Math.max(0, n - 1)
  return { lost, duplicated }
}

/** Two report ticks after the faults lifted; the answers they wait on may take a moment on a busy machine. */
async function tally(w: Awaited<ReturnType<typeof scenario>>): Promise<void> {
  await settled(w.page)
  for (let i = 0; i < 2; i++) await w.page.clock.fastForward(5_000)
  let result = await measure(w)
  for (let i = 0; i < 30 && (result.lost > 0 || result.duplicated > 0); i++) {
    await w.page.waitForTimeout(100)
    result = await measure(w)
  }
  totals.scenarios++
  totals.lost += result.lost
  totals.duplicated += result.duplicated
  await w.page.context().close()
  expect(result).toEqual({ lost: 0, duplicated: 0 })
}

async function wireSockets(): Promise<{ socket_id: string; channels: string[]; subscribe_counts: Record<string, number> }[]> {
  return ((await (await fetch(`${service.origin}/__control/realtime`)).json()) as { sockets: any[] }).sockets
}

/** Drops the window's socket and waits until a new one is on the room channel again. */
async function dropAndResubscribe(page: Page, roomId: number): Promise<void> {
  const before = new Set((await wireSockets()).map((s) => s.socket_id))
  await drop()
  for (let i = 0; i < 120; i++) {
    const again = (await wireSockets()).some((s) => !before.has(s.socket_id) && s.channels.includes(`private-room.${roomId}`))
    if (again) return settled(page)
    await page.clock.fastForward(1_000)
    await page.waitForTimeout(50)
  }
  throw new Error('no new subscription after the drop')
}

const drop = (extra: Record<string, unknown> = {}) => control('/__control/realtime', { drop: {}, ...extra })
const refuse = (on: boolean) => control('/__control/realtime', { refuseConnections: on })

describe('the realtime client and sprint store under faults', () => {
  it('catches up a member who joins and readies while the lobby is dropped', async () => {
    const w = await scenario()
    await refuse(true)
    await drop()
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/join`)
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/ready`, { ready: true })
    await refuse(false)
    await tally(w)
  })

  it('learns of a start that happened during a drop and counts from then', async () => {
    const w = await scenario()
    await refuse(true)
    await drop()
    await api(HOST, 'POST', `/api/mobile/rooms/${w.room.id}/start`)
    await refuse(false)
    await settled(w.page)
    await w.page.clock.fastForward(5_000)
    await expect.poll(async () => (await w.snapshot()).active, { timeout: 10_000 }).toBe(true)
    await w.type('开车了，先写一句')
    await tally(w)
  })

  it('counts the first keystroke after the start event', async () => {
    const w = await scenario()
    await w.type('开车前的草稿')
    await api(HOST, 'POST', `/api/mobile/rooms/${w.room.id}/start`)
    await expect.poll(async () => (await w.snapshot()).active, { timeout: 10_000 }).toBe(true)
    await w.type('一')
    await tally(w)
  })

  it('counts the first IME commit after a start that only a reload found', async () => {
    const w = await scenario()
    await w.type('开车前')
    await refuse(true)
    await drop()
    await api(HOST, 'POST', `/api/mobile/rooms/${w.room.id}/start`)
    await refuse(false)
    await settled(w.page)
    await w.page.clock.fastForward(5_000)
    await expect.poll(async () => (await w.snapshot()).active, { timeout: 10_000 }).toBe(true)
    await w.ime('zhongwen', '中文')
    await tally(w)
  })

  it('keeps every character typed through a drop mid-sprint', async () => {
    const w = await scenario({ started: true })
    await w.type('第一段正文')
    await w.page.clock.fastForward(5_000)
    await drop()
    await w.type('掉线时继续写')
    await w.page.clock.fastForward(2_000)
    await w.type('又是几个字')
    await tally(w)
  })

  it('reports what was typed while the service was unreachable for 12 s', async () => {
    const w = await scenario({ started: true })
    await w.type('开头')
    await control('/__control/faults', { method: 'POST', path: '/api/mobile/rooms/*/words', mode: 'reset' })
    await refuse(true)
    await drop()
    for (let i = 0; i < 4; i++) {
      await w.type(`断网第${i}句`)
      await w.page.clock.fastForward(3_000)
    }
    await control('/__control/faults', undefined, 'DELETE')
    await refuse(false)
    await tally(w)
  })

  it('keeps the newest count when reports are answered out of order', async () => {
    const w = await scenario({ started: true })
    await control('/__control/faults', { method: 'POST', path: '/api/mobile/rooms/*/words', delayMs: 1_500, times: 1 })
    await w.type('慢的一次')
    await w.page.clock.fastForward(5_000)
    await w.type('快的一次')
    await w.page.clock.fastForward(5_000)
    // The fault lifts once the held report has been answered (after the newer one).
    await expect
      .poll(async () => (await control<{ status: number | null }[]>('/__control/log?path=/words')).map((e) => e.status), { timeout: 10_000 })
      .toEqual([200, 200])
    await tally(w)
  })

  it('reconnects when pings go unanswered', async () => {
    await control('/__control/realtime', { answerPings: false, activityTimeout: 1 })
    const w = await scenario({ started: true })
    await w.type('心跳不回')
    for (let i = 0; i < 15; i++) {
      await w.page.clock.fastForward(1_000)
      await w.page.waitForTimeout(30)
    }
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/join`)
    await control('/__control/realtime', { answerPings: true })
    await w.type('心跳恢复')
    await tally(w)
  })

  it('comes through five drops in ten seconds without doubling anything', async () => {
    const w = await scenario({ started: true })
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/join`)
    for (let i = 0; i < 5; i++) {
      await drop()
      await w.type(`第${i}次掉线`)
      await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/cheer`, { message: `加油${i}` })
      await w.page.clock.fastForward(2_000)
      await w.page.waitForTimeout(100)
    }
    await dropAndResubscribe(w.page, w.room.id)
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/cheer`, { message: '最后一次' })
    await expect.poll(async () => (await w.snapshot()).cheers, { timeout: 10_000 }).toContain('最后一次')
    await tally(w)
  })

  it('hears each cheer once in two subscribers across a drop, one of them listening again thrice', async () => {
    const w = await scenario({ started: true })
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/join`)
    await w.page.evaluate((id) => (window as any).__fixture.addPageListener(id, 3), w.room.id)
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/cheer`, { message: '掉线前' })
    await expect.poll(async () => (await w.snapshot()).pageHeard, { timeout: 10_000 }).toEqual(['掉线前'])
    await dropAndResubscribe(w.page, w.room.id)
    await api(MEMBER, 'POST', `/api/mobile/rooms/${w.room.id}/cheer`, { message: '掉线后' })
    await expect.poll(async () => (await w.snapshot()).pageHeard, { timeout: 10_000 }).toEqual(['掉线前', '掉线后'])
    expect((await w.snapshot()).cheers).toEqual(['掉线后', '掉线前'])
    await w.type('两边都听到了')
    await tally(w)
  })
})
