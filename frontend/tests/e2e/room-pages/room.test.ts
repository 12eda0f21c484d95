import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page, Request } from 'playwright-core'
import { keepSessionsOverResets, recordSummary, startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, signedInPage, toast } from '../home/homeHelpers'
import { asUser, installRecordingBridge, roomWith, shellCalls, type AsUser } from './roomHelpers'

const ME = 1

let h: Harness
let api: AsUser
beforeAll(async () => {
  h = await startHarness()
  api = asUser(h)
})
const faults = { scenarios: 0, lost: 0, misplaced: 0, silent: 0, frozen: 0 }
afterAll(async () => {
  recordSummary(`RELIABILITY faults_and_answers scenarios=${faults.scenarios} lost=${faults.lost} misplaced=${faults.misplaced} silent=${faults.silent} frozen=${faults.frozen}`)
  await h?.close()
})
beforeEach(async () => {
  // A row's own pages close; the shared ones leave its room first, so nothing they still follow
  // carries over to a room the reset hands out again under the same id.
  const kept = new Set([...shared.values()].map((p) => p.context()))
  await Promise.all(h.browser.contexts().filter((c) => !kept.has(c)).map((c) => c.close()))
  for (const [kind, page] of shared) if (!(await toNeutral(page))) await dropShared(kind)
  await h.control('/__control/reset', {})
  await h.control('/__control/rooms', { countdown_seconds: 0 })
})

type Kind = 'plain' | 'main'
/**
 * The file's signed-in pages, a plain browser's and one in the desktop shell's main window: each
 * boots once and takes the next row's room from the about page, where the view mounts afresh.
 * Rows about the page's clock, the overlay window or dropped sockets keep pages of their own.
 */
const shared = new Map<Kind, Page>()
/** Sessions of the shared pages, handed back in the same step as the stand-in's reset forgets them. */
const sharedTokens = new Set<string>()
/** Requests of the shared pages still on their way: they would land in the next row's stand-in. */
const inflight = new Set<Request>()

let keeping = false
function keepSharedSessions(): void {
  keeping = true
  keepSessionsOverResets(h, (token) => sharedTokens.has(token))
}

async function dropShared(kind: Kind): Promise<void> {
  const page = shared.get(kind)
  shared.delete(kind)
  await page?.context().close().catch(() => undefined)
}

/** Takes a shared page to the about page and lets go of the last row's room; false when the page cannot be reused. */
async function toNeutral(page: Page): Promise<boolean> {
  if (page.isClosed()) return false
  for (const other of page.context().pages()) if (other !== page) await other.close().catch(() => undefined)
  await page.unrouteAll({ behavior: 'ignoreErrors' })
  // The clipboard is the browser's, not the profile's: an invitation a row copied would be offered
  // to join by the next page that looks at it off a room's own page. Emptied while still on the room.
  await page.evaluate(() => navigator.clipboard.writeText('')).catch(() => undefined)
  if (await page.locator('.n-dialog').count()) await page.keyboard.press('Escape')
  await page.evaluate(() => (location.hash = '#/about'))
  const ok = await page.locator('.about-page').waitFor().then(() => true, () => false)
  if (!ok || !(await page.evaluate(() => localStorage.getItem('quillora_token')))) return false
  await page.evaluate(() => {
    const pinia = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia
    pinia._s.get('sprint')?.deactivate()
    ;((window as any).__shellCalls as unknown[] | undefined)?.splice(0)
    for (const toast of document.querySelectorAll('.n-message')) toast.setAttribute('data-earlier-row', '')
  })
  // A request the page keeps open for good does not hold the file up.
  await expect.poll(() => inflight.size, { timeout: 10_000 }).toBe(0).catch(() => undefined)
  return true
}

async function openRoom(id: number, bridge?: 'main'): Promise<Page> {
  const kind: Kind = bridge ?? 'plain'
  const known = shared.get(kind)
  if (known && !known.isClosed()) {
    await known.evaluate((to) => (location.hash = to), `#/room/${id}`)
    return known
  }
  if (!keeping) keepSharedSessions()
  const page = await signedInPage(h)
  if (bridge) await installRecordingBridge(page.context(), bridge)
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
  const track = (req: Request) => {
    if ((req.resourceType() === 'fetch' || req.resourceType() === 'xhr') && req.url().startsWith(h.origin)) inflight.add(req)
  }
  page.on('request', track)
  page.on('requestfinished', (req) => inflight.delete(req))
  page.on('requestfailed', (req) => inflight.delete(req))
  await h.open(page, `#/room/${id}`)
  sharedTokens.add((await page.evaluate(() => localStorage.getItem('quillora_token')))!)
  shared.set(kind, page)
  return page
}

/** Ends a row: a page of its own closes with its profile, a shared one stays for the next row. */
async function done(page: Page): Promise<void> {
  if (![...shared.values()].includes(page)) await page.context().close()
}

const text = (page: Page, selector: string) => page.locator(selector).first().innerText()
const lane = (page: Page, userId: number) => page.locator(`.lane[data-user="${userId}"]`)

describe('room lobby', () => {
  it('joins the room, toggles ready, follows others and copies the code and the invitation', async () => {
    const page = await openRoom(1)
    await page.locator(`.lobby-tile[data-user="${ME}"]`).waitFor()
    expect((await requests(h, '/api/mobile/rooms/1/join', 'POST')).length).toBe(1)
    await expect(text(page, '.room-name')).resolves.toBe('晨间冲刺')
    await expect(text(page, '.lobby-line')).resolves.toBe('1 / 3 已就绪，所有人点"我准备好了"房主才能按"发车"')
    expect(await page.locator('.lobby-schedule').count()).toBe(0)
    expect(await page.locator('.lobby-start').count()).toBe(0)
    expect(await page.locator('.lobby-tile.is-seat').count()).toBe(5)

    await page.locator('.lobby-ready').click()
    await page.locator('.lobby-ready', { hasText: '✓ 我已准备' }).waitFor()
    await api(31, 'POST', '/api/mobile/rooms/1/ready', { ready: true })
    await page.locator('.lobby-line', { hasText: '3 / 3 已就绪' }).waitFor()
    await screenshotBothThemes(h, page, 'lobby', () => page.locator('.lobby-card').waitFor(), 'room')

    await page.locator('.room-code-pill').click()
    await toast(page, '已复制：晨光万字')
    await page.locator('.lobby-invite').click()
    const invite = await page.locator('.invite-text').inputValue()
    expect(invite).toContain('林墨 邀请你')
    expect(invite).toContain('口令：晨光万字')
    await page.locator('.invite-copy').click()
    await toast(page, '已复制邀请口令，发给好友就行')
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(invite)
    await done(page)
  })

  it('lets the host schedule, cancel and start; a refused start and a failed schedule say why', async () => {
    const room = await roomWith(api, ME, [33], { target_minutes: 30, target_words: 500, theme: '悬疑' })
    const page = await openRoom(room.id, 'main')
    await page.locator('.schedule-input').waitFor()
    expect(await page.locator('.schedule-set').isDisabled()).toBe(true)
    await page.locator('.schedule-input').fill('2030-01-02T08:30')
    await failWith(h, 'POST', `/api/mobile/rooms/${room.id}/schedule`, '服务忙', 1)
    await page.locator('.schedule-set').click()
    await toast(page, '预约失败：服务忙')
    await page.locator('.schedule-set').click()
    await toast(page, '已预约：01-02 08:30')
    await page.locator('.schedule-time', { hasText: '预计 01-02 08:30 自动发车' }).waitFor()
    await page.locator('.schedule-cancel').click()
    await toast(page, '已取消预约')
    await page.locator('.schedule-input').waitFor()

    await expect(text(page, '.lobby-start')).resolves.toBe('发车（0/2）')
    await failWith(h, 'POST', `/api/mobile/rooms/${room.id}/start`, '还有人没准备', 1)
    await page.locator('.lobby-start').click()
    await toast(page, '还有人没准备')

    await page.locator('.lobby-start').click()
    await page.locator('.sprint-pane').waitFor()
    await toast(page, '已发车 · 悬浮小窗在屏幕左上角')
    expect(await shellCalls(page, 'spawn_overlay')).toEqual([['spawn_overlay', { roomId: room.id }]])
    await page.locator('.room-timer-time', { hasText: /^(30:00|29:5\d)$/ }).waitFor()
    await done(page)
  })
})

describe('room sprint', () => {
  it('shows the race live, cheers, ends only when confirmed and shows the result', async () => {
    const room = await roomWith(api, ME, [33, 34], { target_words: 200 }, true)
    const page = await openRoom(room.id, 'main')
    await lane(page, 33).waitFor()
    await expect(text(page, '.track-goal')).resolves.toBe('终点 · 200 字')
    await api(33, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 120 })
    await api(34, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 40 })
    await lane(page, 33).locator('.lane-words', { hasText: '120 字' }).waitFor()
    await page.locator('.rank-row').nth(1).locator('.rank-words', { hasText: '40 字 · 20%' }).waitFor()
    expect(await page.locator('.rank-row').evaluateAll((rows) => rows.map((r) => Number((r as HTMLElement).dataset.user)))).toEqual([33, 34, ME])
    expect(await lane(page, 33).locator('.lane-fill').evaluate((e) => (e as HTMLElement).style.width)).toBe('60%')

    await api(33, 'POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '<b>冲</b>', to_user_id: ME })
    await page.locator('.cheer-row', { hasText: '远山' }).waitFor()
    await expect(text(page, '.cheer-to')).resolves.toBe('→ 林墨')
    await expect(text(page, '.cheer-message')).resolves.toBe('<b>冲</b>')
    expect(await page.locator('.emoji-drop').count()).toBeGreaterThan(0)
    await page.locator('.quick-cheer', { hasText: '稳住' }).click()
    await page.locator('.cheer-row', { hasText: '稳住' }).waitFor()
    await page.locator(`.rank-row[data-user="33"] .rank-cheer`).click()
    await page.locator('.cheer-row', { hasText: '看好你！' }).waitFor()
    expect(await page.locator(`.rank-row[data-user="${ME}"] .rank-cheer`).count()).toBe(0)
    await screenshotBothThemes(h, page, 'sprint', () => page.locator('.track').waitFor(), 'room')

    await page.locator('.room-end').click()
    await page.locator('.n-dialog', { hasText: '结束房间所有人都会被踢出，确认？' }).waitFor()
    await page.locator('.n-dialog').getByRole('button', { name: '取消' }).click()
    await page.locator('.n-dialog').waitFor({ state: 'detached' })
    expect(await requests(h, `/api/mobile/rooms/${room.id}/end`, 'POST')).toEqual([])
    await page.locator('.room-end').click()
    await page.locator('.n-dialog').getByRole('button', { name: '结束' }).click()
    await toast(page, '房间已结束')
    await page.locator('.room-result-row').first().waitFor()
    expect((await shellCalls(page, 'close_overlay')).length).toBeGreaterThan(0)
    await expect(page.locator('.room-result-row').first().innerText()).resolves.toContain('远山')
    await page.locator('.room-result-close').click()
    await page.waitForURL(/#\/room$/)
    await done(page)
  })

  it('opens an ended room on its result without joining, copies and saves it, and retries a failed load', async () => {
    const room = await roomWith(api, 33, [], {}, true)
    await api(33, 'POST', `/api/mobile/rooms/${room.id}/end`)
    await failWith(h, 'GET', `/api/mobile/rooms/${room.id}/result`, '结算忙', 1)
    const page = await openRoom(room.id)
    await page.locator('.room-result-retry').waitFor()
    await page.locator('.room-result-retry').click()
    await page.locator('.room-result-row').first().waitFor()
    expect(await requests(h, `/api/mobile/rooms/${room.id}/join`, 'POST')).toEqual([])
    await screenshotBothThemes(h, page, 'result', () => page.locator('.room-result-canvas').waitFor(), 'room')

    await page.locator('.room-result-copy').click()
    await page.locator('.room-result-copy', { hasText: '已复制' }).waitFor()
    expect(await page.evaluate(async () => (await navigator.clipboard.read()).map((i) => i.types))).toEqual([['image/png']])
    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('.room-result-save').click()])
    expect(download.suggestedFilename()).toMatch(new RegExp(`^战绩-${room.room_code}-\\d{13}\\.png$`))
    await done(page)
  })
})

describe('room failures', () => {
  it('an unknown room shows its failed load with 重试, takes no seat in it, and 离开 goes back to the list', async () => {
    const page = await openRoom(999)
    await page.locator('.load-failure-text', { hasText: '加载失败：' }).waitFor()
    await page.locator('.load-failure-retry').click()
    await expect.poll(async () => (await requests(h, '/api/mobile/rooms/999', 'GET')).length).toBe(2)
    await page.locator('.load-failure-text', { hasText: '加载失败：' }).waitFor()
    expect(await requests(h, '/api/mobile/rooms/999/join', 'POST')).toEqual([])
    await page.locator('.room-leave').click()
    await page.waitForURL(/#\/room$/)
    await done(page)
  })

  it('a refused join leaves for the list', async () => {
    await failWith(h, 'POST', '/api/mobile/rooms/1/join', '房间已满', 1)
    const page = await openRoom(1)
    await toast(page, '加入失败：房间已满')
    await page.waitForURL(/#\/room$/)
    await done(page)
  })

  it('leaving calls the service and returns to the list', async () => {
    const page = await openRoom(1)
    await page.locator(`.lobby-tile[data-user="${ME}"]`).waitFor()
    await page.locator('.room-leave').click()
    await page.waitForURL(/#\/room$/)
    expect((await requests(h, '/api/mobile/rooms/1/leave', 'DELETE')).length).toBe(1)
    await done(page)
  })
})

describe('overlay window page', () => {
  it('shows the place, the top five and the newest cheer, hides from "×", drags from the title and hides after the end', async () => {
    const others = [31, 32, 33, 34, 35, 36]
    const room = await roomWith(api, ME, others, {}, true)
    const words: Record<number, number> = { 31: 60, 32: 50, 33: 40, 34: 30, 35: 20, 1: 10 }
    for (const [id, n] of Object.entries(words)) await api(Number(id), 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: n })
    const page = await signedInPage(h)
    await installRecordingBridge(page.context(), 'overlay')
    await page.setViewportSize({ width: 300, height: 380 })
    await page.clock.install()
    await h.open(page, `#/overlay/${room.id}`)
    await page.locator('.overlay-row').first().waitFor()
    await expect(text(page, '.overlay-code')).resolves.toBe(room.room_code)
    await expect(text(page, '.overlay-place')).resolves.toBe('#6')
    expect(await page.locator('.overlay-row').evaluateAll((rows) => rows.map((r) => Number((r as HTMLElement).dataset.user)))).toEqual([31, 32, 33, 34, 35])
    await expect(text(page, '.overlay-cheer')).resolves.toBe('在任何编辑器里都能看到字数')

    await api(31, 'POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '加油', to_user_id: 33 })
    await page.locator('.overlay-cheer', { hasText: '加油' }).waitFor()
    await expect(text(page, '.overlay-cheer')).resolves.toBe('白露 → 远山 加油')
    await api(36, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 90 })
    await page.locator('.overlay-row').first().locator('.overlay-row-words', { hasText: '90' }).waitFor()
    await expect(text(page, '.overlay-place')).resolves.toBe('#7')
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('theme').set(t), theme)
      await h.screenshot(page, `overlay-${theme}`)
    }

    await page.locator('.overlay-close').click()
    await page.locator('.overlay-name').dispatchEvent('mousedown', { button: 0 })
    await page.locator('.overlay-name').dispatchEvent('mousedown', { button: 2 })
    const calls = (await shellCalls(page)).map(([c]) => c).filter((c) => c.startsWith('plugin:window'))
    expect(calls).toEqual(['plugin:window|hide', 'plugin:window|start_dragging'])

    await api(ME, 'POST', `/api/mobile/rooms/${room.id}/end`)
    await page.waitForFunction(() => document.querySelector('.overlay-timer') !== null)
    // The end event arrives, then the window waits its 1.5 s on the page's clock.
    await page.waitForFunction(() => (window as any).__echo?.pusher?.connection?.state === 'connected')
    await page.clock.runFor(1_600)
    await page.waitForFunction(() => (window as any).__shellCalls.filter(([c]: [string]) => c === 'plugin:window|hide').length === 2)
    await page.context().close()
  })
})

describe('hostile member data', () => {
  it('cuts a 10,000-character member name with an ellipsis in the lanes, the ranking and the overlay', async () => {
    const long = '长'.repeat(10_000)
    h.service.state.user(33)!.name = long
    const room = await roomWith(api, ME, [33], {}, true)
    const page = await openRoom(room.id)
    await lane(page, 33).waitFor()
    const overlay = await page.context().newPage()
    await h.open(overlay, `#/overlay/${room.id}`)
    await overlay.locator('.overlay-row[data-user="33"]').waitFor()
    // A surface wider than its window, or a name shown uncut, is misplaced.
    const overflow = (p: Page, selector: string) =>
      p.locator(selector).evaluate((e) => {
        const box = e.getBoundingClientRect()
        return box.right > document.documentElement.clientWidth + 1 || box.width > document.documentElement.clientWidth
      })
    const cut = (p: Page, selector: string) =>
      p.locator(selector).evaluate((e) => e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === 'ellipsis')
    const wrong = [
      await overflow(page, `.lane[data-user="33"]`),
      !(await cut(page, `.lane[data-user="33"] .lane-name-text`)),
      await overflow(page, `.rank-row[data-user="33"]`),
      !(await cut(page, `.rank-row[data-user="33"] .rank-name`)),
      await overflow(overlay, `.overlay-row[data-user="33"]`),
    ].filter(Boolean).length
    // The lane keeps its figures beside the cut name.
    await expect(lane(page, 33).locator('.lane-words').isVisible()).resolves.toBe(true)
    faults.scenarios++
    faults.misplaced += wrong
    expect(wrong).toBe(0)
    await done(page)
  })
})

describe('a live feed that goes down', () => {
  it('the room page, the overlay and the open conversation say so while the socket is refused, and catch up after', async () => {
    const DOWN = '连接中断，正在重连…'
    // The drop below reaches every socket of the stand-in: the shared pages would be left reconnecting.
    for (const kind of [...shared.keys()]) await dropShared(kind)
    const room = await roomWith(api, ME, [33], {}, true)
    // The reconnection's back-off runs on the pages' clock, moved on while each view is waited for.
    const page = await signedInPage(h)
    const context = page.context()
    await context.clock.install()
    await h.open(page, `#/room/${room.id}`)
    await lane(page, 33).waitFor()
    const overlay = await context.newPage()
    await h.open(overlay, `#/overlay/${room.id}`)
    await overlay.locator('.overlay-row[data-user="33"]').waitFor()
    const chat = await context.newPage()
    await h.open(chat, '#/friends')
    await chat.locator('.conversation-row[data-id="1"]').click()
    await chat.waitForFunction(() => (window as any).__echo?.pusher.channel('private-conversation.1')?.subscribed === true)
    const views: [Page, string][] = [[page, '.live-down'], [overlay, '.overlay-live-down'], [chat, '.chat-live-down']]
    /** Moves the clock a second per look until `shown` holds; false if it never does. */
    const onClock = (shown: () => Promise<boolean>) =>
      expect
        .poll(async () => (await shown()) || (await context.clock.fastForward(1_000), false), { timeout: 30_000, interval: 100 })
        .toBe(true)
        .then(() => true, () => false)
    const has = (p: Page, css: string, hasText?: string) => async () => (await p.locator(css, hasText ? { hasText } : {}).count()) > 0

    await h.control('/__control/realtime', { refuseConnections: true })
    await h.control('/__control/realtime', { drop: {} })
    await api(33, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 66 })
    await api(33, 'POST', '/api/mobile/social/conversations/1/messages', { content: '掉线时发来的', type: 'text' })
    let silent = 0
    for (const [p, css] of views) if (!(await onClock(has(p, css, DOWN)))) silent++
    await h.control('/__control/realtime', { refuseConnections: false })
    let lost = 0
    const shownNow = [
      async () => (await lane(page, 33).locator('.lane-words', { hasText: '66 字' }).count()) > 0,
      async () => (await overlay.locator('.overlay-row[data-user="33"] .overlay-row-words', { hasText: '66' }).count()) > 0,
      async () => (await chat.locator('.chat-bubble', { hasText: '掉线时发来的' }).count()) > 0,
    ]
    for (const shown of shownNow) if (!(await onClock(shown))) lost++
    for (const [p, css] of views) if (!(await onClock(async () => !(await has(p, css)())))) silent++
    await h.control('/__control/realtime', { reset: true })
    faults.scenarios++
    faults.lost += lost
    faults.silent += silent
    expect({ lost, silent }).toEqual({ lost: 0, silent: 0 })
    await page.context().close()
  }, 90_000)
})
