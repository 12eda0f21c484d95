import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { screenshotBothThemes } from '../home/homeHelpers'
import { useSharedPage } from '../home/sharedPage'
import { CONSISTENCY_TIMEOUT_MS } from '@/api/aiAssistant'
import { clearFaults, editorAt, fault, holdRequests, resetShared, timeLimitsOnPageClock } from '../editor-page/editorHelpers'
import { service, waitToast } from '../suggestions/suggestHelpers'

let h: Harness
// One page for the file, its clock installed before the app's first script: the row about a check
// outlasting an ordinary call's limit jumps it, and the other rows leave it running on its own.
const shared = useSharedPage(() => h, {
  prepare: async (context) => {
    await timeLimitsOnPageClock(context)
    await context.clock.install()
  },
})

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
  await clearFaults(h)
  await h.control('/__control/log', undefined, 'DELETE')
})

const checkPanel = (page: Page) => page.locator('.consistency-panel')
const CHECK_PATH = '/api/mobile/notebook/chapters/101/consistency-check'

async function runCheck(page: Page, scope: string): Promise<void> {
  await page.locator('.action-check').click()
  await checkPanel(page).locator(`.cp-scope[data-scope="${scope}"]`).click()
}

describe('the consistency check', () => {
  it('reads each scope after saving, shows the report with its note and the perfect line', async () => {
    const page = await editorAt(shared, '#/editor/1/103')
    await page.locator('.ProseMirror').click()
    await page.keyboard.press('Control+End')
    await page.keyboard.insertText('老周来了。')
    await runCheck(page, 'current')
    await checkPanel(page).locator('.cp-summary').waitFor()
    await expect(checkPanel(page).locator('.cp-summary').innerText()).resolves.toBe('检查了 1 章 · 发现 3 个问题')
    await checkPanel(page).locator('.cp-message').waitFor()
    const cards = checkPanel(page).locator('.cp-finding')
    await expect(cards.first().locator('.cp-badge').innerText()).resolves.toBe('严重')
    await expect(cards.first().locator('.cp-suggestion').count()).resolves.toBe(1)
    await expect(cards.last().locator('.cp-suggestion').count()).resolves.toBe(0)
    // The check read the text just typed: the save went first.
    const log = await h.control<{ method: string; path: string }[]>('/__control/log?path=/chapters/103')
    const order = log.map((e) => `${e.method} ${e.path.endsWith('consistency-check') ? 'check' : 'chapter'}`).filter((e) => !e.startsWith('GET'))
    expect(order).toEqual(['PATCH chapter', 'POST check'])
    await screenshotBothThemes(h, page, 'consistency-report', () => cards.first().waitFor(), 'editor')

    await checkPanel(page).locator('.rp-btn', { hasText: '再查一次' }).click()
    await checkPanel(page).locator('.cp-scope[data-scope="with_prev_3"]').click()
    await expect.poll(() => checkPanel(page).locator('.cp-summary').innerText()).toMatch(/^检查了 4 章/)
    await checkPanel(page).locator('.rp-btn', { hasText: '再查一次' }).click()
    await checkPanel(page).locator('.cp-scope[data-scope="whole_book"]').click()
    await expect.poll(() => checkPanel(page).locator('.cp-summary').innerText()).toMatch(/^检查了 \d+ 章/)
    await checkPanel(page).locator('.rp-btn', { hasText: '关闭' }).click()

    await service(h).write(102, '雨下了一夜。')
    await page.locator('.chapter-row', { hasText: '第二章' }).click()
    await expect.poll(() => page.locator('.chapter-row.is-active').innerText()).toContain('第二章')
    await runCheck(page, 'current')
    await expect.poll(() => checkPanel(page).locator('.cp-perfect').innerText()).toBe('🎉 完美！没找到设定矛盾。')
  })

  it('goes back to the scopes on a failure, waits for a check that takes longer than 30 s, and gives up after its own limit', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await fault(h, { method: 'POST', path: CHECK_PATH, status: 500, message: '审稿服务繁忙', times: 1 })
    await runCheck(page, 'current')
    await waitToast(page, '检文失败：审稿服务繁忙')
    await checkPanel(page).locator('.cp-scope').first().waitFor()

    // The check is held in the browser while the page's clock jumps past an ordinary call's limit
    // (30 s): the page still waits for it, and takes the report when it comes.
    let held = await holdRequests(page, CHECK_PATH, { method: 'POST' })
    await checkPanel(page).locator('.cp-scope[data-scope="whole_book"]').click()
    await held.asked()
    await expect(checkPanel(page).locator('.cp-hint').innerText()).resolves.toBe('单章约 10-20 秒，全书可能要 1 分钟')
    await page.clock.fastForward(30_800)
    await expect(page.locator('.action-check').isDisabled()).resolves.toBe(true)
    await expect(checkPanel(page).locator('.cp-hint').count()).resolves.toBe(1)
    expect(await page.locator('.n-message', { hasText: '请求超时' }).count()).toBe(0)
    await held.release()
    await checkPanel(page).locator('.cp-summary').waitFor()

    // Past the check's own limit it fails as a time-out and the scopes come back.
    await checkPanel(page).locator('.rp-btn', { hasText: '再查一次' }).click()
    held = await holdRequests(page, CHECK_PATH, { method: 'POST' })
    await checkPanel(page).locator('.cp-scope[data-scope="current"]').click()
    await held.asked()
    await page.clock.fastForward(CONSISTENCY_TIMEOUT_MS + 1_000)
    await waitToast(page, '检文失败：请求超时，请稍后重试')
    await checkPanel(page).locator('.cp-scope').first().waitFor()
    await held.release()
  })
})

const booksWorldRow = useBooksWorld()

describe('a check answered without data', () => {
  it('says the answer was not understood and goes back to the scope cards', async () => {
    await booksWorldRow('check answered data: null', async (found) => {
      const page = await editorAt(shared, '#/editor/1/101')
      await fault(h, { method: 'POST', path: '/api/mobile/notebook/chapters/101/consistency-check', code: 200, times: 1 })
      await runCheck(page, 'current')
      await waitToast(page, '检文失败：服务返回了无法识别的数据')
      await checkPanel(page).locator('.cp-scope').first().waitFor()
      if (await checkPanel(page).locator('.cp-summary, .cp-perfect').count()) found.lost.push('an empty report was shown')
      })
  })
})
