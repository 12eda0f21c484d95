import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Locator, Page } from 'playwright-core'
import { pngStatsIn, startHarness, type Harness } from '../harness'
import { signedInPage } from '../home/homeHelpers'

let h: Harness
let anonymous: Page | null = null

/**
 * A profile without a session, opened by the first row that needs one and kept for the next: the
 * rows that read the sign-in page need nothing from one another's loads.
 */
async function anonymousPage(): Promise<Page> {
  if (!anonymous || anonymous.isClosed()) anonymous = await h.newPage()
  return anonymous
}

let signedIn: Page | null = null

/**
 * A profile holding a session, kept from the row about its first load for the theme rows, which
 * start on the workspace whatever load brought it there; the last of them signs it out.
 */
async function signedInKept(): Promise<Page> {
  if (!signedIn || signedIn.isClosed()) signedIn = await signedInPage(h)
  return signedIn
}

/** Relative luminance (0 black to 1 white) of an element's own background colour. */
function backgroundLuminance(target: Locator): Promise<number> {
  return target.evaluate((el) => {
    const [r, g, b] = (getComputedStyle(el).backgroundColor.match(/[\d.]+/g) ?? []).map(Number)
    const lin = (c = 0) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4)
    return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b)
  })
}

const themeOf = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme)

/** The sign-in page's card, a kit toast and the legal modal, each as dark (true) or light. */
async function loginSurfaces(page: Page): Promise<{ card: boolean; toast: boolean; modal: boolean }> {
  const card = (await backgroundLuminance(page.locator('.login-card'))) < 0.1
  await page.getByRole('button', { name: '登录 / 注册' }).click()
  const message = page.locator('.n-message', { hasText: '请先勾选' })
  await message.waitFor()
  const toast = (await backgroundLuminance(message)) < 0.1
  await page.locator('.consent-link', { hasText: '《用户协议》' }).click()
  const legal = page.locator('.legal-modal')
  await legal.waitFor()
  const modal = (await backgroundLuminance(legal)) < 0.1
  await page.keyboard.press('Escape')
  await legal.waitFor({ state: 'detached' })
  return { card, toast, modal }
}

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})

describe('application frame', () => {
  it('sends an unauthenticated visit to the sign-in page, also from an unknown address', async () => {
    const page = await anonymousPage()
    for (const hash of ['#/', '#/workspace', '#/no/such/page']) {
      await h.open(page, hash)
      await page.waitForURL(/#\/login$/)
      await expect(page.locator('.login-shell').count()).resolves.toBe(1)
    }
  })

  it('brings a stored session to the workspace inside the layout with its navigation', async () => {
    const page = await signedInKept()
    await h.open(page, '#/login')
    await page.waitForURL(/#\/workspace$/)
    await page.locator('.sidebar .nav-item').first().waitFor()
    const labels = await page.locator('.sidebar .nav-item').allInnerTexts()
    expect(labels.map((l) => l.trim())).toEqual([
      '书架', '创作', 'AI 大纲', '笔记本', 'Forgeloom', '练笔', '拼字房间', 'Tuli', '好友',
      '圈内快报', '码字统计', '排行榜', '我的', '反馈', '回收站', '关于',
    ])
    await expect(page.locator('.nav-item.is-active').innerText()).resolves.toContain('书架')
    await expect(page.locator('main.content').count()).resolves.toBe(1)
    expect(await page.locator('.content').count()).toBe(1)
    await expect(page.locator('.user-block .user-name').innerText()).resolves.toBe('林墨')

    await page.locator('.nav-item', { hasText: '回收站' }).click()
    await page.waitForURL(/#\/trash$/)
    await expect(page.locator('.nav-item.is-active').innerText()).resolves.toContain('回收站')

    // An administrator's route is closed to an author.
    await h.open(page, '#/admin/feedback')
    await page.waitForURL(/#\/workspace$/)
  })

  it('switches to the dark theme, keeps it after a reload, and both themes paint', async () => {
    const page = await signedInKept()
    await h.open(page, '#/workspace')
    await page.locator('.theme-toggle').waitFor()
    const light = await h.screenshot(page, 'frame-light')
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('light')

    await page.locator('.theme-toggle').click()
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark')
    expect(await page.evaluate(() => localStorage.getItem('quillora_theme'))).toBe('dark')
    const brand = () => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--brand-primary').trim())
    expect(await brand()).toBe('#c8554c')

    await page.reload()
    await page.locator('.theme-toggle').waitFor()
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('dark')
    await expect(page.locator('.theme-toggle').innerText()).resolves.toContain('浅色模式')
    const dark = await h.screenshot(page, 'frame-dark')

    for (const info of await pngStatsIn(page, [light, dark])) {
      expect(info).toMatchObject({ width: 1280, height: 800 })
      expect(info.colours).toBeGreaterThan(8)
    }
    expect(light.equals(dark)).toBe(false)
  })

  it('carries the dark theme into the kit and onto the sign-in page after signing out, and back to light', async () => {
    const page = await signedInKept()
    await h.open(page, '#/workspace')
    // The theme row before leaves its page dark; this one starts from light.
    if ((await themeOf(page)) === 'dark') await page.locator('.theme-toggle').click()
    expect(await themeOf(page)).toBe('light')
    await page.locator('.theme-toggle').click()
    await page.locator('.logout-btn').click()
    await page.waitForURL(/#\/login$/)
    expect(await themeOf(page)).toBe('dark')
    expect(await loginSurfaces(page)).toEqual({ card: true, toast: true, modal: true })
    // The text on the card keeps its contrast: the title in the dark brand colour on the dark card.
    const colour = (selector: string) => page.locator(selector).first().evaluate((el) => getComputedStyle(el).color)
    await expect(colour('.login-title')).resolves.toBe('rgb(200, 85, 76)')
    await expect(colour('.submit-btn')).resolves.toBe('rgb(255, 255, 255)')
    const dark = await h.screenshot(page, 'login-dark')

    await page.evaluate(() => localStorage.setItem('quillora_theme', 'light'))
    await page.reload()
    await page.locator('.login-card').waitFor()
    expect(await themeOf(page)).toBe('light')
    expect(await loginSurfaces(page)).toEqual({ card: false, toast: false, modal: false })
    const light = await h.screenshot(page, 'login-light')
    expect(light.equals(dark)).toBe(false)
  })

  it('applies the stored theme on a page outside the layout from the first load', async () => {
    const page = await signedInPage(h)
    await page.context().addInitScript(() => localStorage.setItem('quillora_theme', 'dark'))
    await h.open(page, '#/overlay/0')
    await page.waitForURL(/#\/overlay\/0$/)
    await page.waitForFunction(() => (document.getElementById('app')?.textContent ?? '').trim() !== '')
    expect(await themeOf(page)).toBe('dark')
    await expect(backgroundLuminance(page.locator('body'))).resolves.toBeLessThan(0.1)
    await page.context().close()
  })

  it('sets curly quotes and the ellipsis full width in both font stacks, as the Chinese around them', async () => {
    const page = await anonymousPage()
    await h.open(page, '#/login')
    await page.locator('.login-card').waitFor()
    const widths = await page.evaluate(() =>
      ['--font-serif', '--font-sans'].map((token) => {
        const probe = document.createElement('span')
        probe.style.cssText = `font-family: var(${token}); font-size: 20px; position: absolute; white-space: pre`
        document.body.append(probe)
        const width = (text: string) => {
          probe.textContent = text
          return probe.getBoundingClientRect().width
        }
        // One at a time: the engine trims the space between adjacent full-width punctuation.
        const quotes = Math.min(...['“', '”', '‘', '’'].map(width))
        const result = { han: width('字'), quotes, ellipsis: width('…'), latin: width('n') }
        probe.remove()
        return result
      }),
    )
    for (const w of widths) {
      expect(w.han).toBeCloseTo(20, 0)
      expect(w).toMatchObject({ quotes: w.han, ellipsis: w.han })
      // Latin letters keep their own narrower faces.
      expect(w.latin).toBeLessThan(15)
    }
  })
})
