import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { pagesTextMatrix } from '../pagesText'
import { failWith, screenshotBothThemes, toast } from '../home/homeHelpers'
import { recordToastTexts, shellCalls, swapShell, toastTexts, type FakeUpdaterOptions } from './accountHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// The file's rows share one signed-in page: each opening of the about page mounts it afresh from
// another route, with the shell of that opening put into the page first.
let shared: Page | undefined
let token = ''
const AWAY = '#/announcements'

async function leaveAbout(p: Page): Promise<void> {
  await p.evaluate((to) => (location.hash = to), AWAY)
  await p.locator('.announcements-page').waitFor()
  // Toasts and dialogs of the last opening are not this one's.
  await p.evaluate(() => document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove()))
  if (await p.locator('.n-dialog').count()) {
    await p.keyboard.press('Escape')
    await p.locator('.n-dialog').first().waitFor({ state: 'detached' })
  }
}

beforeEach(async () => {
  // Off the page before the stand-in starts again; the page's session is handed back after it.
  if (shared && !shared.isClosed()) await leaveAbout(shared)
  await h.control('/__control/reset', {})
  if (shared && !shared.isClosed()) await h.control('/__control/token', { userId: 1, token })
})

/** The about page mounted afresh with the shell given (none: a plain browser). */
async function openAbout(shell?: FakeUpdaterOptions): Promise<Page> {
  let page = shared
  if (!page || page.isClosed()) {
    page = shared = await h.newPage()
    await page.goto(`${h.origin}/favicon.svg`)
    token = (await h.signIn(page)).token
    // The layout's own start-up jobs stay quiet whatever shell a row puts in: the notes of the
    // shells' version count as seen and the last check as just now.
    await page.evaluate(() => {
      localStorage.setItem('quillora_last_seen_version', '0.42.4')
      localStorage.setItem('quillora_update_last_check', String(Date.now()))
    })
    await h.open(page, AWAY)
    await page.locator('.announcements-page').waitFor()
  } else if (!(await page.locator('.announcements-page').count())) {
    await leaveAbout(page)
  }
  await swapShell(page, shell ?? null)
  await page.evaluate(() => (location.hash = '#/about'))
  await page.locator('.about-page .ab-hero').waitFor()
  return page
}

const message = (page: Page) => page.locator('.ab-update-message')

describe('about page', () => {
  it('shows 0.0.0 in a plain browser, and a failed check with its error', async () => {
    const page = await openAbout()
    await expect(page.locator('.ab-version').innerText()).resolves.toBe('v0.0.0')
    await page.locator('.ab-check').click()
    await message(page).filter({ hasText: '检查/更新失败：请在桌面应用中使用此功能' }).waitFor()
    await matrix.row('about: a check outside the desktop reads in Chinese only', 'misplaced', async () => {
      expect(await message(page).innerText()).toBe('检查/更新失败：请在桌面应用中使用此功能')
    })
    expect(await page.locator('.ab-check').isDisabled()).toBe(false)
    await expect(page.locator('.ab-registration').count()).resolves.toBe(2)
    expect(await page.locator('.ab-notice').innerText()).toContain(`-${new Date().getFullYear()}`)
    await screenshotBothThemes(h, page, 'about', () => page.locator('.ab-hero').waitFor(), 'account')
  })

  it('says the version is the newest, or keeps a declined update highlighted', async () => {
    const page = await openAbout({ offer: null })
    await expect(page.locator('.ab-version').innerText()).resolves.toBe('v0.42.4')
    await page.locator('.ab-check').click()
    await message(page).filter({ hasText: '已是最新版本' }).waitFor()

    const offered = await openAbout({ offer: { version: '0.43.0', body: '修复：<b>崩溃</b>' } })
    await offered.locator('.ab-check').click()
    const dialog = offered.locator('.n-dialog')
    await dialog.filter({ hasText: '检测到新版本 v0.43.0' }).waitFor()
    // The update's text is shown as text, on lines of its own.
    expect(await dialog.innerText()).toContain('修复：<b>崩溃</b>')
    await matrix.row('about: the install question keeps its lines', 'misplaced', async () => {
      const body = (await dialog.locator('.n-dialog__content').innerText()).split('\n').filter((l) => l.trim())
      expect(body).toEqual(['检测到新版本 v0.43.0', '修复：<b>崩溃</b>', '是否立即下载并安装？'])
    })
    await dialog.getByRole('button', { name: '稍后' }).click()
    await message(offered).filter({ hasText: '有新版本 v0.43.0' }).waitFor()
    expect(await message(offered).evaluate((el) => el.classList.contains('is-found'))).toBe(true)
    expect(await offered.locator('.ab-check').isDisabled()).toBe(false)
    expect(await shellCalls(offered)).not.toContain('plugin:updater|download_and_install')
  })

  it('downloads with its percentage, then relaunches; a broken package shows its error', async () => {
    const events = [
      { event: 'Started', data: { contentLength: 1000 } },
      { event: 'Progress', data: { chunkLength: 333 } },
      { event: 'Progress', data: { chunkLength: 667 } },
      { event: 'Finished', data: {} },
    ]
    const page = await openAbout({ offer: { version: '0.43.0', body: '' }, events })
    await page.locator('.ab-check').click()
    await recordToastTexts(page, '.ab-update-message, .ab-check')
    await page.locator('.n-dialog').getByRole('button', { name: '立即更新' }).click()
    await message(page).filter({ hasText: '安装完成，准备重启…' }).waitFor()
    expect(await toastTexts(page)).toEqual(expect.arrayContaining(['下载中…', '下载中 33%', '检查中…', '安装完成，准备重启…']))
    await expect.poll(() => shellCalls(page)).toContain('plugin:process|restart')

    const broken = await openAbout({ offer: { version: '0.43.0', body: '' }, events: events.slice(0, 2), fail: '更新包签名校验失败' })
    await broken.locator('.ab-check').click()
    await broken.locator('.n-dialog').getByRole('button', { name: '立即更新' }).click()
    await message(broken).filter({ hasText: '检查/更新失败：更新包签名校验失败' }).waitFor()
    await matrix.row('about: a refused package reads in Chinese only', 'misplaced', async () => {
      expect(await message(broken).innerText()).toBe('检查/更新失败：更新包签名校验失败')
    })
    expect(await shellCalls(broken)).not.toContain('plugin:process|restart')
  })

  it('lists five questions, retries a failed legal document, and copies the address', async () => {
    const page = await openAbout()
    await page.locator('.ab-row', { hasText: '常见问题 Q&A' }).click()
    const questions = page.locator('.ab-faq-q')
    await questions.first().waitFor()
    await expect(questions.allInnerTexts()).resolves.toEqual([1, 2, 3, 4, 5].map((n) => expect.stringMatching(new RegExp(`^Q${n}：`))))
    await page.keyboard.press('Escape')
    await questions.first().waitFor({ state: 'detached' })

    await failWith(h, 'GET', '/api/mobile/conventions/3', '文档维护中', 1)
    await page.locator('.ab-row', { hasText: '隐私政策' }).click()
    await page.locator('.legal-error', { hasText: '加载失败：文档维护中' }).waitFor()
    await page.locator('.legal-retry').click()
    await page.locator('.legal-doc h1').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.legal-doc').waitFor({ state: 'detached' })
    await page.locator('.ab-row', { hasText: '用户协议' }).click()
    await page.locator('.legal-doc table').waitFor()
    const width = await page.locator('.legal-doc table').evaluate((t) => {
      const doc = t.closest('.legal-doc') as HTMLElement
      const pad = parseFloat(getComputedStyle(doc).paddingLeft) + parseFloat(getComputedStyle(doc).paddingRight)
      // Layout widths: the dialog may still be scaling in.
      return (t as HTMLElement).offsetWidth / (doc.clientWidth - pad)
    })
    expect(width).toBeGreaterThan(0.95)
    await page.keyboard.press('Escape')

    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
    await page.locator('.ab-email').click()
    await toast(page, '已复制邮箱地址')
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('support@korvane.com')
    // A clipboard that refuses: the address is offered for copying by hand.
    await page.evaluate(() => Object.defineProperty(navigator.clipboard, 'writeText', { value: () => Promise.reject(new Error('denied')) }))
    await page.locator('.ab-email').click()
    await toast(page, '请手动复制：support@korvane.com')
  })
})
