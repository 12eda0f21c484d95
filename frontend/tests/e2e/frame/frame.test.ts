import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { inspectPng, startHarness, type Harness } from '../harness'

let h: Harness

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})

describe('application frame', () => {
  it('sends an unauthenticated visit to the sign-in page, also from an unknown address', async () => {
    const page = await h.newPage()
    for (const hash of ['#/', '#/workspace', '#/no/such/page']) {
      await h.open(page, hash)
      await page.waitForURL(/#\/login$/)
      await expect(page.locator('.login-shell').count()).resolves.toBe(1)
    }
    await page.context().close()
  })

  it('brings a stored session to the workspace inside the layout with its navigation', async () => {
    const page = await h.newPage({ signedIn: true })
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
    await page.context().close()
  })

  it('switches to the dark theme, keeps it after a reload, and both themes paint', async () => {
    const page = await h.newPage({ signedIn: true })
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

    for (const png of [light, dark]) {
      const info = await inspectPng(h.browser, png)
      expect(info).toMatchObject({ width: 1280, height: 800 })
      expect(info.colours).toBeGreaterThan(8)
    }
    expect(light.equals(dark)).toBe(false)
    await page.context().close()
  })
})
