import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { signedInPage } from '../home/homeHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

// The main load's connection breaks once: the page shows the failure, never its empty state, and
// "重试" brings the data.
describe('a page whose main load loses its connection', () => {
  it.each([
    ['书架', '#/workspace', '/api/mobile/notebook/my/books', '.continue-empty, .book-grid', '.book-grid .book-card:not(.add-card)'],
    ['码字统计', '#/stats', '/api/mobile/me/writing-activity', '.sp-number, .sp-empty', '.sp-week'],
    ['练笔', '#/practice', '/api/mobile/practices/types', '.hub-count', '.all-card'],
    ['拼字房间', '#/room', '/api/mobile/rooms', '.room-empty', '.room-card'],
    ['房间', '#/room/1', '/api/mobile/rooms/1', '.track-empty, .room-lobby', '.room-code-pill'],
  ])('%s', async (_name, hash, path, empty, data) => {
    await h.control('/__control/faults', { method: 'GET', path, mode: 'cut', times: 1 })
    const page = await signedInPage(h)
    await h.open(page, hash)
    await page.locator('.load-failure-text', { hasText: '加载失败：网络连接失败，请检查网络' }).waitFor()
    expect(await page.locator(empty).count()).toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator(data).first().waitFor()
    expect(await page.locator('.load-failure').count()).toBe(0)
    await page.context().close()
  })
})
