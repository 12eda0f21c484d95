import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { roomChannel } from '../../../../devservice/src/areas/rooms'
import { CHEERS_PER_WINDOW } from '../../../../devservice/src/routes/rooms'
import { OVERLAY_RAIN, PAGE_RAIN, RAIN_BATCHES_ALIVE } from '@/rooms/roomMotion'
import { RESULT_WIDTH, resultImageHeight } from '@/rooms/resultImage'
import { startHarness, type Harness } from '../harness'
import { signedInPage } from '../editor-page/editorHelpers'
import { asUser, roomWith, type AsUser } from '../room-pages/roomHelpers'
import { CLEAN, faultsMatrix } from './matrix'

// Faults of a room's live feed and of what a room shows: reports that come late, a flood of
// cheers, a member name of any length. Events the service would never send in this order are put
// on the room's channel straight from the stand-in.

const ME = 1
const OTHER = 33

let h: Harness
let api: AsUser
const matrix = faultsMatrix()

beforeAll(async () => {
  h = await startHarness()
  api = asUser(h)
})
afterAll(async () => {
  matrix.record()
  await h?.close()
})
beforeEach(async () => {
  await Promise.all(h.browser.contexts().map((c) => c.close()))
  await h.control('/__control/reset', {})
  await h.control('/__control/rooms', { countdown_seconds: 0 })
})

const lane = (page: Page, userId: number) => page.locator(`.lane[data-user="${userId}"]`)
const overlayRow = (page: Page, userId: number) => page.locator(`.overlay-row[data-user="${userId}"]`)
const broadcast = (roomId: number, event: string, payload: unknown) => h.service.state.realtime.broadcast(roomChannel(roomId), event, payload)

/** The room page and, in a second tab of the same profile, its overlay; both following the room's channel. */
async function roomAndOverlay(roomId: number): Promise<{ page: Page; overlay: Page }> {
  const page = await signedInPage(h)
  await h.open(page, `#/room/${roomId}`)
  const overlay = await page.context().newPage()
  await h.open(overlay, `#/overlay/${roomId}`)
  for (const p of [page, overlay]) await p.waitForFunction((name) => (window as any).__echo?.pusher.channel(name)?.subscribed === true, roomChannel(roomId))
  return { page, overlay }
}

/** Resolves once the page answers a frame again, or with false after a watchdog far beyond the 1 s the author allows. */
async function answers(page: Page): Promise<boolean> {
  const frame = page.evaluate(() => new Promise<boolean>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(true)))))
  let timer: ReturnType<typeof setTimeout> | undefined
  const late = new Promise<boolean>((resolve) => (timer = setTimeout(() => resolve(false), 5_000)))
  return Promise.race([frame, late]).finally(() => clearTimeout(timer))
}

describe('word reports that come late', () => {
  it('an older report after a newer one leaves the member at the service’s count, in the room page and the overlay', async () => {
    const t = await matrix.scenario('a late word report', async (t) => {
      const room = await roomWith(api, ME, [OTHER], {}, true)
      const { page, overlay } = await roomAndOverlay(room.id)
      await api(OTHER, 'POST', `/api/mobile/rooms/${room.id}/words`, { words_current: 92 })
      const held = [() => lane(page, OTHER).locator('.lane-words', { hasText: '92 字' }), () => overlayRow(overlay, OTHER).locator('.overlay-row-words', { hasText: /^92$/ })]
      for (const at of held) await at().waitFor()
      // The report of 23 was sent before the one of 92 and arrives after it.
      const asked = [page, overlay].map((p) => p.waitForResponse((r) => new URL(r.url()).pathname === `/api/mobile/rooms/${room.id}`, { timeout: 10_000 }).then(() => true, () => false))
      broadcast(room.id, 'words.updated', { user_id: OTHER, words_current: 23, words_delta: 23 })
      for (const ok of await Promise.all(asked)) if (!ok) t.misplaced++
      for (const at of held) if (!(await at().isVisible())) t.misplaced++
    })
    expect(t).toEqual(CLEAN)
  })
})

describe('a flood of cheers', () => {
  it('300 cheers in a burst keep the emoji alive capped and the pages answering; the service’s cheer limit is said', async () => {
    const t = await matrix.scenario('a flood of cheers', async (t) => {
      const room = await roomWith(api, ME, [OTHER], {}, true)
      const { page, overlay } = await roomAndOverlay(room.id)
      await lane(page, OTHER).waitFor()
      // The most emoji alive at once, seen by every change of the page.
      for (const p of [page, overlay]) {
        await p.evaluate(() => {
          const w = window as unknown as { __mostDrops: number }
          w.__mostDrops = 0
          new MutationObserver(() => (w.__mostDrops = Math.max(w.__mostDrops, document.querySelectorAll('.emoji-drop').length))).observe(document.body, { subtree: true, childList: true })
        })
      }
      for (let i = 1; i <= 300; i++) broadcast(room.id, 'cheer.sent', { from_name: '林间', message: `第${i}声` })
      await page.locator('.cheer-row .cheer-message', { hasText: '第300声' }).waitFor({ timeout: 20_000 }).catch(() => t.lost++)
      await overlay.locator('.overlay-cheer', { hasText: '第300声' }).waitFor({ timeout: 20_000 }).catch(() => t.lost++)
      for (const [p, spec] of [[page, PAGE_RAIN], [overlay, OVERLAY_RAIN]] as const) {
        if (!(await answers(p))) t.frozen++
        const most = await p.evaluate(() => (window as unknown as { __mostDrops: number }).__mostDrops)
        if (most > spec.count * RAIN_BATCHES_ALIVE) {
          t.frozen++
          console.log(`  ${most} emoji alive at once`)
        }
      }
      // The author's own cheers beyond the service's limit: the refusal is silent, and the page answers on.
      for (let i = 0; i < CHEERS_PER_WINDOW; i++) await api(ME, 'POST', `/api/mobile/rooms/${room.id}/cheer`, { message: '加油！' })
      const refused = page.waitForResponse((r) => r.url().endsWith(`/rooms/${room.id}/cheer`) && r.status() === 429)
      const toastsBefore = await page.locator('.n-message').count()
      await page.locator('.sprint-cheer-all').click()
      await refused
      if (!(await answers(page))) t.frozen++
      if ((await page.locator('.n-message').count()) > toastsBefore) t.misplaced++
    })
    expect(t).toEqual(CLEAN)
  })
})

describe('a member name of any length', () => {
  it('a 10,000-character name keeps the result image at its size and inside its row, and is cut in the result list', async () => {
    const t = await matrix.scenario('a 10,000-character name in the result', async (t) => {
      h.service.state.user(OTHER)!.name = '长'.repeat(10_000)
      const room = await roomWith(api, ME, [OTHER], {}, true)
      await api(ME, 'POST', `/api/mobile/rooms/${room.id}/end`)
      const page = await signedInPage(h, { viewport: { width: 1100, height: 800 }, deviceScaleFactor: 1 })
      await h.open(page, `#/room/${room.id}`)
      const row = page.locator(`.room-result-row[data-user="${OTHER}"]`)
      await row.waitFor()
      // A canvas not drawn yet keeps its default width of 300.
      await page.waitForFunction(() => (document.querySelector('.room-result-canvas') as HTMLCanvasElement | null)?.width !== 300)
      const place = await page.locator('.room-result-row').evaluateAll((rows, id) => rows.findIndex((r) => r.getAttribute('data-user') === id), String(OTHER))
      const image = await page.locator('.room-result-canvas').evaluate((c: HTMLCanvasElement, y: number) => {
        const ctx = c.getContext('2d')!
        // Between the end of the name's place (its bar ends at 575) and the words at the right edge, a
        // name that ran on would leave its white strokes.
        const strip = ctx.getImageData(590, y, 50, 30).data
        let white = 0
        for (let i = 0; i < strip.length; i += 4) if (strip[i]! > 200 && strip[i + 1]! > 200 && strip[i + 2]! > 200) white++
        return { width: c.width, height: c.height, white }
      }, 320 + 96 * place + 16)
      if (image.width !== RESULT_WIDTH || image.height !== resultImageHeight(2) || image.white > 0) {
        t.misplaced++
        console.log(`  result image ${JSON.stringify(image)}, the name in row ${place + 1}`)
      }
      const cut = await row.locator('.room-result-name-text').evaluate((e) => e.scrollWidth > e.clientWidth && getComputedStyle(e).textOverflow === 'ellipsis')
      const inside = await row.evaluate((e) => e.getBoundingClientRect().right <= document.documentElement.clientWidth && e.getBoundingClientRect().height < 100)
      if (!cut || !inside) {
        t.misplaced++
        console.log(`  result list: cut ${cut}, inside ${inside}`)
      }
      if (!(await row.locator('.room-result-words').isVisible())) t.lost++
    })
    expect(t).toEqual(CLEAN)
  })
})
