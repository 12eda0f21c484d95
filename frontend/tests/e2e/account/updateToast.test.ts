import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { keepSessionsOverResets, startHarness, type Harness } from '../harness'
import { toast } from '../home/homeHelpers'
import { installFakeUpdater, installSwitchableShell, recordToastTexts, shellCalls, toastTexts, useShell, type FakeUpdaterOptions } from './accountHelpers'

let h: Harness
/** The profile of the rows on the page's clock, kept from row to row; each row is a fresh load of it. */
let onClock: Page | undefined

/** The shell of the row on real timers: a newer version whose notes try to run markup. */
const FOUND_UPDATE: FakeUpdaterOptions = {
  version: '0.42.9',
  offer: { version: '0.43.0', body: '修复：<img src=x onerror="window.__pwned=1">' },
  events: [
    { event: 'Started', data: { contentLength: 400 } },
    { event: 'Progress', data: { chunkLength: 100 } },
    { event: 'Progress', data: { chunkLength: 300 } },
    { event: 'Finished', data: {} },
  ],
}
/**
 * The row on real timers opens its page first, so the update check's five real seconds pass while
 * the rows on the page's clock run; the stand-in's resets between them keep that page's session.
 */
let onRealTimers: Promise<Page>

beforeAll(async () => {
  h = await startHarness()
  onRealTimers = openWithShell(FOUND_UPDATE)
  const page = await onRealTimers
  const token = await page.evaluate(() => localStorage.getItem('quillora_token'))
  keepSessionsOverResets(h, (t) => t === token)
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  // Off the app before the stand-in starts again: nothing of the last row reaches the next.
  if (onClock && !onClock.isClosed()) await onClock.goto(`${h.origin}/favicon.svg`)
  await h.control('/__control/reset', {})
})

// The layout starts its jobs late: the release notes after 2 s, the update check after 5 s.
const START_JOBS_DONE_MS = 5_100

/**
 * Moves the page's clock past the start-up jobs' delays once the layout has mounted: the jobs are
 * set up then, and a clock moved before would leave them to real time.
 */
async function startJobsDone(page: Page): Promise<void> {
  await page.locator('.layout-shell').waitFor({ state: 'attached' })
  await page.clock.fastForward(START_JOBS_DONE_MS)
}

/** Opens the workspace with a fake shell on real timers, in a profile of its own. */
async function openWithShell(shell: FakeUpdaterOptions): Promise<Page> {
  const page = await h.newPage({ signedIn: true })
  await installFakeUpdater(page.context(), shell)
  await h.open(page, '#/workspace')
  return page
}

/**
 * Opens the workspace with a fake shell on the page's clock and moves it past the start-up jobs'
 * delays. The rows share one profile: each starts as a fresh load holding a new session and
 * nothing else the last row stored.
 */
async function openOnClock(shell: FakeUpdaterOptions): Promise<Page> {
  if (!onClock || onClock.isClosed()) {
    onClock = await h.newPage()
    await installSwitchableShell(onClock.context())
    await onClock.clock.install()
    await onClock.goto(`${h.origin}/favicon.svg`)
  }
  const page = onClock
  await page.evaluate(() => {
    localStorage.clear()
    sessionStorage.clear()
  })
  await h.signIn(page)
  await useShell(page, shell)
  await h.open(page, '#/workspace')
  await startJobsDone(page)
  return page
}

describe('update toast and release notes', () => {
  it('shows the notes of the running version once, grouped, and not for another version', async () => {
    await h.control('/__control/release-notes', { version: '0.42.4', changelog: '- 新增：导出 PDF\n* fix: 崩溃\n优化 启动速度\n<b>说明</b>' })
    const page = await openOnClock({ version: '0.42.4', offer: null })
    const dialog = page.locator('.n-dialog', { hasText: '本次更新' })
    await dialog.waitFor({ timeout: 10_000 })
    await expect(dialog.locator('.release-notes-pill').allInnerTexts()).resolves.toEqual(['新增', '修复', '优化', '其它'])
    await expect(dialog.locator('.group-other li').innerText()).resolves.toBe('<b>说明</b>')
    await dialog.getByRole('button', { name: '知道了' }).click()
    expect(await page.evaluate(() => localStorage.getItem('quillora_last_seen_version'))).toBe('0.42.4')
    // After a reload the notes job asks for the version and stops there, without a request.
    await page.reload()
    await startJobsDone(page)
    await expect.poll(() => shellCalls(page), { timeout: 10_000 }).toContain('plugin:app|version')
    await expect(page.locator('.n-dialog', { hasText: '本次更新' }).count()).resolves.toBe(0)

    // The app updated to a version the service has no notes for: nothing shows, nothing counts as seen.
    await useShell(page, { version: '0.42.5', offer: null })
    const notes = page.waitForResponse((res) => res.url().endsWith('/api/desktop/release-notes'), { timeout: 10_000 })
    await page.reload()
    await startJobsDone(page)
    await (await notes).finished()
    // The answer is read within the next turns of the page's event loop.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
    await expect(page.locator('.n-dialog', { hasText: '本次更新' }).count()).resolves.toBe(0)
    expect(await page.evaluate(() => localStorage.getItem('quillora_last_seen_version'))).toBe('0.42.4')
  })

  it('reports a failed install with its error', async () => {
    const page = await openOnClock({ version: '0.42.9', offer: { version: '0.43.0', body: '' }, events: [{ event: 'Started', data: {} }], fail: '下载更新失败' })
    await page.locator('.rich-toast-action').click({ timeout: 15_000 })
    await toast(page, '升级失败：下载更新失败')
    expect(await shellCalls(page)).not.toContain('plugin:process|restart')
  })

  it('offers a found update, downloads with its percentage and relaunches', async () => {
    const page = await onRealTimers
    const offer = page.locator('.rich-toast', { hasText: '🎉 发现新版本 v0.43.0' })
    await offer.waitFor({ timeout: 15_000 })
    await expect(offer.locator('.rich-toast-detail').innerText()).resolves.toBe('修复：<img src=x onerror="window.__pwned=1">')
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined()
    await recordToastTexts(page)
    await offer.locator('.rich-toast-action', { hasText: '立即升级' }).click()
    await toast(page, '准备重启应用')
    const seen = await toastTexts(page)
    expect(seen).toEqual(expect.arrayContaining(['下载中… 0%', '下载中… 25%', '下载中… 100%', '准备重启应用']))
    await expect.poll(() => shellCalls(page)).toContain('plugin:process|restart')
    expect(Number(await page.evaluate(() => localStorage.getItem('quillora_update_last_check')))).toBeGreaterThan(0)
    await page.context().close()
  })
})
