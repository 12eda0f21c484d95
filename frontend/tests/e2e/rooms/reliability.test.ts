import { rmSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../../devservice/src/server'
import { buildEditorPage } from '../editor/fixture'
import { CHROMIUM_ARGS, controlClient, recordSummary, startHarness, type ControlCall, type Harness } from '../harness'
import { asUser, roomWith, type AsUser } from '../room-pages/roomHelpers'
import { SPRINT_REPORT_MS } from '../../../src/stores/sprint'
import { holdNext } from '../suggestions/suggestHelpers'
import { signedInPage } from '../home/homeHelpers'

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
  await fixturePage?.context().close().catch(() => undefined)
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

/**
 * The file's one fixture window, on the page's clock. The page loads once; each scenario starts it
 * over with a new store, a new realtime client and the host's token of the scenario.
 */
let fixturePage: Page | null = null
async function freshWindow(): Promise<Page> {
  if (fixturePage && !fixturePage.isClosed()) {
    await fixturePage.evaluate((t) => (window as any).__fixture.fresh(t), tokenOf(HOST))
    return fixturePage
  }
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
  fixturePage = page
  return page
}

/** Ends the scenario's session in the window; its socket is gone from the service before the next reset. */
async function retire(page: Page): Promise<void> {
  await page.evaluate(() => (window as any).__fixture.retire())
  await expect.poll(async () => (await wireSockets()).length, { timeout: 10_000 }).toBe(0)
}

/** A room of the host's, the window signed in as the host and following it. */
async function scenario(options: { started?: boolean } = {}) {
  tokens.clear()
  const room = (await api(HOST, 'POST', '/api/mobile/rooms', { name: '可靠性' })).room
  const page = await freshWindow()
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
  await expect
    .poll(async () => {
      result = await measure(w)
      return result.lost + result.duplicated
    }, { timeout: 10_000 })
    .toBe(0)
    .catch(() => undefined)
  totals.scenarios++
  totals.lost += result.lost
  totals.duplicated += result.duplicated
  await retire(w.page)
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

  // The start reaches the window live or only through the reload after a drop; what is typed
  // before it is a baseline, and the first input after it counts whole.
  const starts = [
    { name: 'learns of a start that happened during a drop and counts from then', before: '', duringDrop: true, input: 'type', text: '开车了，先写一句' },
    { name: 'counts the first keystroke after the start event', before: '开车前的草稿', duringDrop: false, input: 'type', text: '一' },
    { name: 'counts the first IME commit after a start that only a reload found', before: '开车前', duringDrop: true, input: 'ime', text: '中文' },
  ] as const
  for (const { name, before, duringDrop, input, text } of starts) it(name, async () => {
    const w = await scenario()
    if (before) await w.type(before)
    if (duringDrop) {
      await refuse(true)
      await drop()
    }
    await api(HOST, 'POST', `/api/mobile/rooms/${w.room.id}/start`)
    if (duringDrop) {
      await refuse(false)
      await settled(w.page)
      await w.page.clock.fastForward(5_000)
    }
    await expect.poll(async () => (await w.snapshot()).active, { timeout: 10_000 }).toBe(true)
    if (input === 'ime') await w.ime('zhongwen', text)
    else await w.type(text)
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
    // The first report is held in the browser until the newer one has been answered.
    const slow = await holdNext(w.page, 'POST', '/words')
    await w.type('慢的一次')
    await w.page.clock.fastForward(5_000)
    await slow.arrived
    await w.type('快的一次')
    const fast = w.page.waitForResponse((r) => r.url().endsWith('/words') && r.request().method() === 'POST')
    await w.page.clock.fastForward(5_000)
    await fast
    slow.release()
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

// The built app, signed in and out without a reload: what one sign-in subscribed, counted or typed
// must neither be lost to the next nor reported under its token.
describe('the realtime session follows the sign-in', () => {
  let h: Harness
  let as: AsUser
  beforeAll(async () => {
    h = await startHarness()
    as = asUser(h)
  })
  afterAll(() => h?.close())
  beforeEach(async () => {
    await h.control('/__control/reset', {})
    await h.control('/__control/realtime', { reset: true })
    await h.control('/__control/rooms', { countdown_seconds: 0 })
  })

  const store = (_page: Page, name: string) =>
    `(document.querySelector('#app')).__vue_app__.config.globalProperties.$pinia._s.get('${name}')`
  /** The chapter editor's feed: the whole text of one source. */
  const write = (page: Page, text: string) => page.evaluate(`${store(page, 'sprint')}.bumpFromText('chapter', ${JSON.stringify(text)})`)
  const signOut = async (page: Page) => {
    await page.evaluate(`${store(page, 'auth')}.logout()`)
    await page.evaluate(() => (location.hash = '#/login'))
    await page.locator('.login-card').waitFor()
  }
  /** A sign-in in this page, as the sign-in page does it, without a reload. */
  const signIn = async (page: Page, userId: number) => {
    const { token } = await h.control<{ token: string }>('/__control/token', { userId })
    await page.evaluate(`${store(page, 'auth')}.loginWithToken(${JSON.stringify(token)})`)
    return token
  }
  const go = (page: Page, hash: string) => page.evaluate((to) => (location.hash = to), hash)
  const sockets = async () =>
    (await h.control<{ sockets: { user_id: number | null; channels: string[]; subscribe_counts: Record<string, number> }[] }>('/__control/realtime')).sockets
  const subscribed = async (userId: number, channel: string) =>
    (await sockets()).filter((s) => s.user_id === userId && s.channels.includes(channel)).length
  const wordsOf = async (roomId: number, userId: number) =>
    ((await as(userId, 'GET', `/api/mobile/rooms/${roomId}`)).members as { user_id: number; words_current: number }[]).find((m) => m.user_id === userId)?.words_current ?? 0
  /** Each wire subscription beyond the first of a channel is a doubled one. */
  const doubledSubscriptions = async () => (await sockets()).reduce((n, s) => n + Object.values(s.subscribe_counts).reduce((m, c) => m + Math.max(0, c - 1), 0), 0)

  /**
   * A page of the author on the page's clock: the sprint store's reports go out when the clock is
   * moved over their interval, not after waiting it out.
   */
  async function clockedPage(userId: number): Promise<Page> {
    const page = await signedInPage(h, userId)
    await page.clock.install()
    return page
  }
  /** Moves the page's clock one report interval at a time until `check` holds. */
  async function reportUntil<T>(page: Page, value: () => Promise<T>, want: (v: T) => boolean): Promise<T> {
    for (let i = 0; i < 60; i++) {
      const v = await value()
      if (want(v)) return v
      const answered = page.waitForResponse((r) => r.url().endsWith('/words'), { timeout: 5_000 }).catch(() => null)
      await page.clock.fastForward(SPRINT_REPORT_MS)
      await answered
    }
    return value()
  }

  function count(result: { lost: number; duplicated: number }): void {
    totals.scenarios++
    totals.lost += result.lost
    totals.duplicated += result.duplicated
    expect(result).toEqual({ lost: 0, duplicated: 0 })
  }

  async function inRoom(page: Page, roomId: number): Promise<void> {
    await h.open(page, `#/room/${roomId}`)
    await page.locator('.rank-row').first().waitFor()
    await expect.poll(() => page.evaluate(`${store(page, 'sprint')}.isActiveSprint`), { timeout: 15_000 }).toBe(true)
  }

  it('a refused token, then another author’s sign-in: their room and conversation subscribe once, and no old count goes out under their token', async () => {
    const roomA = await roomWith(as, 31, [], {}, true)
    const roomB = await roomWith(as, 1, [], {}, true)
    const page = await clockedPage(31)
    await inRoom(page, roomA.id)
    await write(page, '')
    await write(page, '旧作者写的十二个字正文内容')
    expect(await reportUntil(page, () => wordsOf(roomA.id, 31), (n) => n === 13)).toBe(13)
    const oldToken = await page.evaluate(() => localStorage.getItem('quillora_token'))
    await h.control('/__control/revoke', { token: oldToken })
    const refused = async () => (await h.control<{ status: number | null }[]>('/__control/log?path=/words')).some((e) => e.status === 401)
    expect(await reportUntil(page, refused, Boolean)).toBe(true)
    await go(page, '#/login')
    const newToken = await signIn(page, 1)
    await go(page, `#/room/${roomB.id}`)
    await expect.poll(() => subscribed(1, `private-room.${roomB.id}`), { timeout: 15_000 }).toBe(1)
    await go(page, '#/friends')
    await page.locator('.conversation-row[data-id="1"]').click()
    await expect.poll(() => subscribed(1, 'private-conversation.1'), { timeout: 15_000 }).toBe(1)
    // Two report ticks under the new session.
    const reportsNow = async () =>
      (await h.control<{ authorization: string | null; body: any }[]>('/__control/log?path=/words')).filter((e) => e.authorization === `Bearer ${newToken}`)
    expect((await reportUntil(page, reportsNow, (r) => r.length >= 2)).length).toBeGreaterThanOrEqual(2)
    const reports = await reportsNow()
    const stillOld = (await sockets()).filter((s) => s.user_id === 31 && s.channels.length > 0).length
    count({
      lost: Number((await subscribed(1, `private-room.${roomB.id}`)) !== 1) + Number((await subscribed(1, 'private-conversation.1')) !== 1),
      duplicated: reports.filter((e) => e.body?.words_current === 13).length + (await doubledSubscriptions()) + stillOld,
    })
    await page.context().close()
  }, 90_000)

  it('the same author signs out, signs in again and returns to the room: the service holds every typed word', async () => {
    const room = await roomWith(as, 1, [31], {}, true)
    const page = await clockedPage(1)
    await inRoom(page, room.id)
    await write(page, '')
    await write(page, '第一段十个字的正文')
    expect(await reportUntil(page, () => wordsOf(room.id, 1), (n) => n === 9)).toBe(9)
    await signOut(page)
    await signIn(page, 1)
    await go(page, `#/room/${room.id}`)
    await page.locator('.rank-row').first().waitFor()
    await expect.poll(() => page.evaluate(`${store(page, 'sprint')}.wordsCurrent`), { timeout: 15_000 }).toBe(9)
    await write(page, '第一段十个字的正文回来再写')
    await reportUntil(page, () => wordsOf(room.id, 1), (n) => n >= 13)
    count({ lost: Math.max(0, 13 - (await wordsOf(room.id, 1))), duplicated: Math.max(0, (await wordsOf(room.id, 1)) - 13) + (await doubledSubscriptions()) })
    await page.context().close()
  }, 90_000)

  it('an overlay page in the same browser follows room B after a sign-out and sign-in: each word report and cheer shows', async () => {
    const roomA = await roomWith(as, 1, [31], {}, true)
    const roomB = await roomWith(as, 1, [31], {}, true)
    const main = await signedInPage(h, 1)
    const overlay = await main.context().newPage()
    for (const [page, label] of [[main, 'main'], [overlay, 'overlay']] as const) {
      await page.addInitScript((l) => {
        ;(window as unknown as Record<string, unknown>).__quilloraBridge = { label: l, invoke: () => Promise.resolve(null) }
      }, label)
    }
    await inRoom(main, roomA.id)
    await h.open(overlay, `#/overlay/${roomA.id}`)
    await expect.poll(() => overlay.locator('.overlay-code').innerText()).toBe(roomA.room_code)
    await signOut(main)
    await signIn(main, 1)
    await inRoom(main, roomB.id)
    // What spawn_overlay does to the overlay window.
    await go(overlay, `#/overlay/${roomB.id}`)
    await expect.poll(() => overlay.locator('.overlay-code').innerText()).toBe(roomB.room_code)
    await expect.poll(() => subscribed(1, `private-room.${roomB.id}`), { timeout: 15_000 }).toBe(2)
    let lost = 0
    for (const [i, words] of [30, 55].entries()) {
      await as(31, 'POST', `/api/mobile/rooms/${roomB.id}/words`, { words_current: words })
      await as(31, 'POST', `/api/mobile/rooms/${roomB.id}/cheer`, { message: `第${i + 1}声加油` })
      const shown = async () => [
        await overlay.locator('.overlay-row[data-user="31"] .overlay-row-words').innerText(),
        (await overlay.locator('.overlay-cheer', { hasText: `第${i + 1}声加油` }).count()) > 0,
      ]
      await expect.poll(shown, { timeout: 10_000 }).toEqual([String(words), true]).catch(() => undefined)
      const [w, c] = await shown()
      lost += Number(w !== String(words)) + Number(c !== true)
    }
    count({ lost, duplicated: await doubledSubscriptions() })
    await main.context().close()
  }, 90_000)

  it('a direct message whose answer is slow while the author types on arrives once, and so does the next', async () => {
    const page = await signedInPage(h, 1)
    await h.open(page, '#/friends')
    await page.locator('.conversation-row[data-id="1"]').click()
    await page.locator('.chat-message').nth(2).waitFor()
    // The first send is held in the browser until the author has typed on.
    const slow = await holdNext(page, 'POST', '/conversations/1/messages')
    const input = page.locator('.chat-input')
    await input.fill('第一句')
    const first = page.waitForResponse((r) => r.url().endsWith('/conversations/1/messages') && r.request().method() === 'POST')
    await input.press('Control+Enter')
    await slow.arrived
    await input.press('End')
    await page.keyboard.type('，第二句')
    slow.release()
    await first
    await expect.poll(() => page.locator('.chat-message .chat-bubble').allInnerTexts()).toContain('第一句')
    const second = page.waitForResponse((r) => r.url().endsWith('/conversations/1/messages') && r.request().method() === 'POST')
    await input.press('Control+Enter')
    await second
    const sent = ((await as(1, 'GET', '/api/mobile/social/conversations/1/messages')).items as { content: string }[]).map((m) => m.content).slice(3)
    const shown = (await page.locator('.chat-message .chat-bubble').allInnerTexts()).slice(3)
    const want = ['第一句', '，第二句']
    const all = [...sent, ...shown]
    count({
      lost: want.filter((m) => !sent.includes(m) || !shown.includes(m)).length,
      duplicated: all.filter((m) => m.includes('第一句')).length - 2 + Math.max(0, sent.length - want.length),
    })
    await page.context().close()
  }, 60_000)
})
