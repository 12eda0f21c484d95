import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { SPRINT_REPORT_MS } from '../../../src/stores/sprint'
import { signedInPage } from '../home/homeHelpers'
import { asUser, installRecordingBridge, type AsUser } from './roomHelpers'

// Four authors in one relay room, each in its own browser: after every step the pages must show
// what the service holds. A fact a page gets wrong once it has had time to settle is a mismatch.
// The pages run on Playwright's clock: while they settle it moves over the sprint store's report
// interval, so the counts go out without waiting the interval out.

const HOST = 1
const USERS = [HOST, 31, 33, 34]
const SETTLE_MS = 25_000

let h: Harness
let api: AsUser
const totals = { scenarios: 0, mismatched: 0 }

beforeAll(async () => {
  h = await startHarness()
  api = asUser(h)
})
afterAll(async () => {
  recordSummary(`RELIABILITY room_race clients=${USERS.length} scenarios=${totals.scenarios} mismatched=${totals.mismatched}`)
  await h?.close()
})

interface PageFacts {
  members: number[]
  ready: number[]
  ranking: number[]
  words: Record<number, number>
  status: string
  writer: string
  cheers: string[]
  result: number[]
  /** How often the page asked the shell for the overlay. */
  spawns: number
}

const readFacts = (page: Page) =>
  page.evaluate((): PageFacts => {
    const ids = (css: string) => [...document.querySelectorAll<HTMLElement>(css)].map((e) => Number(e.dataset.user))
    const words: Record<number, number> = {}
    for (const row of document.querySelectorAll<HTMLElement>('.rank-row')) {
      words[Number(row.dataset.user)] = Number(/^(-?\d+) 字/.exec(row.querySelector('.rank-words')?.textContent ?? '')?.[1])
    }
    const lobby = ids('.lobby-tile[data-user]')
    return {
      members: lobby.length ? lobby : ids('.rank-row'),
      ready: ids('.lobby-tile.is-ready[data-user]'),
      ranking: ids('.rank-row'),
      words,
      status: document.querySelector('.room-meta span')?.textContent ?? '',
      writer: document.querySelector('.relay-writer')?.textContent ?? '',
      cheers: [...document.querySelectorAll('.cheer-message')].map((e) => e.textContent ?? ''),
      result: ids('.room-result-row'),
      spawns: ((window as unknown as { __shellCalls?: [string][] }).__shellCalls ?? []).filter(([c]) => c === 'spawn_overlay').length,
    }
  })

type Expect = (facts: PageFacts) => string[]

/** Waits until every page agrees with the service; what still differs then counts as mismatched. */
async function settle(pages: Page[], expected: () => Promise<Expect>): Promise<void> {
  totals.scenarios++
  const deadline = Date.now() + SETTLE_MS
  let wrong: string[] = []
  for (;;) {
    const check = await expected()
    wrong = []
    for (const [i, page] of pages.entries()) wrong.push(...check(await readFacts(page)).map((w) => `page ${USERS[i]}: ${w}`))
    if (!wrong.length || Date.now() > deadline) break
    await reportTick(pages)
  }
  totals.mismatched += wrong.length
  expect(wrong).toEqual([])
}

/** Every page's clock over one report interval, and a moment for what that sent to be answered. */
async function reportTick(pages: Page[]): Promise<void> {
  await Promise.all(pages.map((p) => p.clock.fastForward(SPRINT_REPORT_MS)))
  await new Promise((r) => setTimeout(r, 100))
}

const same = (name: string, got: unknown, want: unknown) => (JSON.stringify(got) === JSON.stringify(want) ? [] : [`${name} ${JSON.stringify(got)} ≠ ${JSON.stringify(want)}`])

describe('four authors in one room', () => {
  it('agree with the service through joining, readiness, the start, words, a drop, cheers, relay turns and the end', async () => {
    await h.control('/__control/reset', {})
    await h.control('/__control/realtime', { reset: true })
    await h.control('/__control/rooms', { countdown_seconds: 0 })
    const room = (await api(HOST, 'POST', '/api/mobile/rooms', { name: '四人接力', mode: 'relay', relay_segment_minutes: 1, target_minutes: 30 })).room
    const service = () => api(HOST, 'GET', `/api/mobile/rooms/${room.id}`)
    const names = new Map<number, string>()

    // The four windows open side by side, so their joins reach the service in no set order.
    const pages: Page[] = await Promise.all(
      USERS.map(async (userId) => {
        const page = await signedInPage(h, userId)
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
        await installRecordingBridge(page.context(), 'main')
        await page.clock.install()
        await h.open(page, `#/room/${room.id}`)
        await page.locator(`.lobby-tile[data-user="${userId}"]`).waitFor()
        return page
      }),
    )
    const membersNow = async () => {
      const detail = await service()
      for (const m of detail.members) names.set(m.user_id, m.name)
      return detail
    }

    // Everyone sees everyone.
    await settle(pages, async () => {
      const d = await membersNow()
      const ids = d.members.map((m: any) => m.user_id).sort()
      return (f) => same('members', [...f.members].sort(), ids)
    })

    // Readiness of the three guests.
    for (const [i, page] of pages.entries()) if (USERS[i] !== HOST) await page.locator('.lobby-ready').click()
    await settle(pages, async () => {
      const d = await membersNow()
      const ready = d.members.filter((m: any) => m.is_ready).map((m: any) => m.user_id).sort()
      return (f) => same('ready', [...f.ready].sort(), ready)
    })

    // The service moves the lobby to "ready_check" and back without an event of its own.
    await pages[0]!.locator('.lobby-ready').click()
    await settle(pages, async () => (f) => same('all ready', f.status, '准备中'))
    await pages[3]!.locator('.lobby-ready').click()
    await settle(pages, async () => (f) => same('one not ready', f.status, '招人中'))

    // The host starts while one author's socket is down: that page finds the start in its reload.
    await h.control('/__control/realtime', { refuseConnections: true })
    await h.control('/__control/realtime', { drop: { userId: 33 } })
    await pages[0]!.locator('.lobby-start').click()
    await expect.poll(async () => (await service()).room.status, { timeout: 10_000 }).toBe('active')
    await h.control('/__control/realtime', { refuseConnections: false })
    await settle(pages, async () => (f) => same('status', f.status, '拼字中'))
    await settle(pages, async () => (f) => same('overlay shown', f.spawns, 1))

    // Each author writes; the sprint store of each window reports the count.
    const wrote: Record<number, number> = { [HOST]: 40, 31: 120, 33: 75, 34: 10 }
    // The store takes a source's whole text: the first sight of it is the baseline.
    const write = async (page: Page, text: string) =>
      page.evaluate((t) => (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$pinia._s.get('sprint').bumpFromText('race', t), text)
    for (const [i, page] of pages.entries()) {
      await write(page, '')
      await write(page, '字'.repeat(wrote[USERS[i]!]!))
    }
    const raceFacts = async (): Promise<Expect> => {
      const d = await membersNow()
      const ranking = [...d.members]
        .sort((a: any, b: any) => Number(a.cheat_status === 'confirmed') - Number(b.cheat_status === 'confirmed') || b.words_delta - a.words_delta)
        .map((m: any) => m.user_id)
      const words = Object.fromEntries(d.members.map((m: any) => [m.user_id, m.words_delta]))
      return (f) => [...same('words', f.words, words), ...same('ranking', f.ranking, ranking)]
    }
    await settle(pages, async () => {
      const d = await membersNow()
      const reported = d.members.every((m: any) => m.words_delta === wrote[m.user_id])
      const check = await raceFacts()
      return (f) => (reported ? check(f) : ['the service has not had every report yet'])
    })

    const sprintOf = (page: Page, what: string) =>
      page.evaluate(`(document.querySelector('#app')).__vue_app__.config.globalProperties.$pinia._s.get('sprint').${what}`)
    const reportedSettle = (userId: number) =>
      settle(pages, async () => {
        const d = await membersNow()
        const check = await raceFacts()
        return (f) => (d.members.find((m: any) => m.user_id === userId)?.words_delta === wrote[userId] ? check(f) : [`${userId}: report pending`])
      })

    // The host writes in the real chapter editor, by keyboard and by an IME commit, and comes back.
    const host = pages[0]!
    await host.evaluate(() => (location.hash = '#/editor/1/101'))
    await host.locator('.ProseMirror').waitFor()
    await host.locator('.ProseMirror p').last().click()
    await host.keyboard.press('Control+End')
    await host.keyboard.type('abc')
    const cdp = await host.context().newCDPSession(host)
    await cdp.send('Input.imeSetComposition', { text: 'zhongwen', selectionStart: 8, selectionEnd: 8 })
    await cdp.send('Input.insertText', { text: '中文' })
    await cdp.detach()
    wrote[HOST] = wrote[HOST]! + 5
    const wordsOnService = async (userId: number) => {
      const n = (await membersNow()).members.find((m: any) => m.user_id === userId)?.words_delta
      if (n !== wrote[userId]) await reportTick(pages)
      return n
    }
    await expect.poll(() => wordsOnService(HOST), { timeout: 20_000 }).toBe(wrote[HOST])
    await host.evaluate((id) => (location.hash = `#/room/${id}`), room.id)
    await reportedSettle(HOST)

    // On a return, a fifth author joins between the page's load and its listeners: the page shows them.
    const back = pages[1]!
    await back.evaluate(() => (location.hash = '#/room'))
    await back.locator('.room-card, .room-list-empty, .rooms-empty').first().waitFor().catch(() => undefined)
    let held = false
    let answered = false
    await back.route(`**/api/mobile/rooms/${room.id}`, async (route) => {
      if (held || route.request().method() !== 'GET') return route.continue()
      held = true
      const answer = await route.fetch()
      try {
        await api(35, 'POST', `/api/mobile/rooms/${room.id}/join`)
        // The sprint store of that window hears the join; the page is not listening yet.
        await expect.poll(() => sprintOf(back, 'members.some((m) => m.user_id === 35)'), { timeout: 20_000 }).toBe(true)
      } finally {
        await route.fulfill({ response: answer })
        answered = true
      }
    })
    await back.evaluate((id) => (location.hash = `#/room/${id}`), room.id)
    await expect.poll(() => answered, { timeout: 30_000 }).toBe(true)
    await back.unroute(`**/api/mobile/rooms/${room.id}`)
    await settle(pages, raceFacts)

    // A fresh window leaves the room page before the room's load answers, then its author writes.
    const early = pages[3]!
    let release: (() => void) | null = null
    let earlyAnswered = false
    await early.route(`**/api/mobile/rooms/${room.id}`, async (route) => {
      if (release || route.request().method() !== 'GET') return route.continue()
      const answer = await route.fetch()
      await new Promise<void>((r) => (release = r))
      await route.fulfill({ response: answer })
      earlyAnswered = true
    })
    await early.reload()
    await expect.poll(() => release !== null, { timeout: 15_000 }).toBe(true)
    await early.evaluate(() => (location.hash = '#/workspace'))
    await early.locator('.workspace-page, .book-card').first().waitFor().catch(() => undefined)
    release!()
    await expect.poll(() => earlyAnswered).toBe(true)
    await early.unroute(`**/api/mobile/rooms/${room.id}`)
    await expect.poll(() => sprintOf(early, 'isActiveSprint'), { timeout: 15_000 }).toBe(true).catch(() => undefined)
    await write(early, '')
    await write(early, '字'.repeat(12))
    wrote[34] = wrote[34]! + 12
    await expect.poll(() => wordsOnService(34), { timeout: 20_000 }).toBe(wrote[34]).catch(() => undefined)
    await early.evaluate((id) => (location.hash = `#/room/${id}`), room.id)
    await reportedSettle(34)

    // One author's socket drops while another writes on; the dropped page catches up.
    await h.control('/__control/realtime', { drop: { userId: 33 } })
    wrote[31] = 180
    await write(pages[1]!, '字'.repeat(180))
    await settle(pages, async () => {
      const d = await membersNow()
      const check = await raceFacts()
      return (f) => (d.members.find((m: any) => m.user_id === 31)?.words_delta === 180 ? check(f) : ['report pending'])
    })

    // Cheers: each author once, each shown once on every page.
    const messages = USERS.map((id) => `来自${id}的鼓励`)
    for (const [i, id] of USERS.entries()) await api(id, 'POST', `/api/mobile/rooms/${room.id}/cheer`, { message: messages[i] })
    await settle(pages, async () => (f) => messages.flatMap((m) => same(`cheer ${m}`, f.cheers.filter((c) => c === m).length, 1)))

    // Relay turns: the service's writer, then the next one a segment later.
    for (let turn = 0; turn < 2; turn++) {
      if (turn) await h.control('/__control/clock', { advanceMs: 61_000 })
      await settle(pages, async () => {
        const tick = await api(HOST, 'POST', `/api/mobile/rooms/${room.id}/relay/tick`)
        const writer = names.get(tick.current_user_id)
        return (f) => same('relay writer', f.writer, writer)
      })
    }

    // The host ends; every page shows the service's result.
    // The result is asked for only once the service has answered the end: a click returns before it.
    const ended = pages[0]!.waitForResponse((r) => r.url().endsWith(`/rooms/${room.id}/end`) && r.request().method() === 'POST')
    await pages[0]!.locator('.room-end').click()
    await pages[0]!.locator('.n-dialog').getByRole('button', { name: '结束' }).click()
    expect((await ended).ok()).toBe(true)
    await settle(pages, async () => {
      const result = await api(HOST, 'GET', `/api/mobile/rooms/${room.id}/result`)
      const order = result.rankings.map((r: any) => r.user_id)
      return (f) => same('result', f.result, order)
    })

    for (const page of pages) await page.context().close()
  }, 480_000)
})
