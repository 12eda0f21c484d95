import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { coloursIn } from './homeHelpers'
import { clearFaults, fault, openEditor, typeAtEnd } from '../editor-page/editorHelpers'
import { sharedWorkspace, useSharedPage } from './sharedPage'
import { saveNow } from '../suggestions/suggestHelpers'

let h: Harness

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches the workspace from the about page.
const shared = useSharedPage(() => h, { switchUsers: true })
beforeEach(async () => {
  await shared.reset()
})

const openWorkspace = (userId = 1) => sharedWorkspace(shared, userId)

const text = (page: Page, selector: string) => page.locator(selector).first().innerText()

/** The words the seeded author wrote today, as the service counts them. */
async function writtenToday(): Promise<number> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${h.origin}/api/mobile/me/writing-activity?days=1`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { series: { words: number }[] } }).data.series[0]!.words
}

/** What the service holds for user 1, read as the app would. */
async function serviceView(userId = 1) {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId })
  const get = async (path: string) => {
    const res = await fetch(h.origin + path, { headers: { Authorization: `Bearer ${token}` } })
    return ((await res.json()) as { data: any }).data
  }
  return { books: (await get('/api/mobile/notebook/my/books')).items as any[], profile: await get('/api/mobile/me/profile') }
}

describe('workspace', () => {
  it('sums up the shelf, today and the goal from the service', async () => {
    const page = await openWorkspace()
    const { books, profile } = await serviceView()
    const words = books.reduce((s, b) => s + b.words_count, 0)
    const chapters = books.reduce((s, b) => s + (b.stats?.plot_points ?? 0), 0)
    const settings = books.reduce((s, b) => s + (b.stats?.entities ?? 0), 0)
    expect(settings).toBeGreaterThan(0)

    expect(await text(page, '.hero-title')).toMatch(/^(夜深了|早上好|下午好|晚上好)，林墨$/)
    expect(await page.locator('.hero-figure .figure-value').allInnerTexts()).toEqual([
      words >= 10_000 ? `${(words / 10_000).toFixed(1)} 万` : words.toLocaleString('zh-CN'),
      String(books.length),
      String(chapters),
      String(settings),
    ])
    // What the seeded author wrote today (the chapters of the last hours) against a goal of 2,000.
    const today = await writtenToday()
    expect(today).toBeGreaterThan(0)
    expect(profile.user.daily_word_goal).toBe(2000)
    expect(await text(page, '.ring-percent')).toBe(`${Math.round((today / 2000) * 100)}%`)
    expect(await text(page, '.goal-today')).toBe(String(today))
    expect(await text(page, '.goal-value')).toBe('2000')
    expect(await text(page, '.hero-subtitle')).toBe(`继续保持 · 离目标还有 ${2000 - today} 字`)

    const latest = [...books].sort((a, b) => (a.updated_at < b.updated_at ? 1 : -1))[0]
    expect(await text(page, '.continue-name')).toBe(latest.name)
    expect(await page.locator('.book-grid .book-card:not(.add-card)').count()).toBe(books.length)
    expect(await text(page, '.section-count')).toBe(`${books.length} 部`)
    expect(await page.locator('.announcement-card').count()).toBe(6)
    await page.locator('.daily-quote').waitFor()
    await page.locator('.daily-challenge').waitFor()

    const requests = await h.control<{ query: Record<string, string> }[]>('/__control/log?path=/industry/announcements')
    expect(requests.map((r) => r.query)).toEqual([{ per_page: '8' }])

    // The continue card opens that book in the editor.
    await page.locator('.continue-card').click()
    await page.waitForURL(new RegExp(`#/editor/${latest.id}$`))
  })

  it('saves the goal, keeps it after a reload, and clamps it to 50,000', async () => {
    const page = await openWorkspace()
    await page.locator('.goal-settings').click()
    await page.locator('.goal-dialog').waitFor()
    await page.locator('.goal-preset', { hasText: /^\s*1500\s*$/ }).click()
    expect(await page.locator('.goal-preset.is-active').innerText()).toBe('1500')
    await page.locator('.goal-save').click()
    await page.locator('.n-message', { hasText: '已更新今日目标' }).waitFor()
    await page.locator('.goal-dialog').waitFor({ state: 'detached' })
    expect(await text(page, '.goal-value')).toBe('1500')

    await page.reload()
    await page.locator('.goal-value', { hasText: '1500' }).waitFor()
    expect((await serviceView()).profile.user.daily_word_goal).toBe(1500)

    await page.locator('.goal-settings').click()
    const input = page.locator('.goal-dialog input')
    await input.fill('60000')
    await page.locator('.goal-save').click()
    await page.locator('.goal-value', { hasText: '50000' }).waitFor()
    expect((await serviceView()).profile.user.daily_word_goal).toBe(50_000)
  })

  it('keeps the goal dialog open with the service message when saving fails', async () => {
    const page = await openWorkspace()
    await fault(h, { method: 'PATCH', path: '/api/mobile/me/profile', status: 500, message: '目标服务暂时不可用' })
    await page.locator('.goal-settings').click()
    await page.locator('.goal-preset', { hasText: /^\s*800\s*$/ }).click()
    await page.locator('.goal-save').click()
    await page.locator('.n-message', { hasText: '保存失败：目标服务暂时不可用' }).waitFor()
    expect(await page.locator('.goal-dialog').isVisible()).toBe(true)
    expect(await text(page, '.goal-value')).toBe('2000')
    await clearFaults(h)

    await page.locator('.goal-save').click()
    await page.locator('.goal-value', { hasText: '800' }).waitFor()
  })

  it('moves the ring by what the author typed today', async () => {
    const page = await openWorkspace()
    const today = await writtenToday()
    expect(await text(page, '.goal-today')).toBe(String(today))
    await openEditor(h, page, '#/editor/1/101')
    await typeAtEnd(page, '一二三四五六七八九十'.repeat(14))
    // Saved at once: the idle autosave's own timer has its real-time rows in the editor page's files.
    await saveNow(page)
    await page.locator('.nav-item', { hasText: '书架' }).click()
    const after = today + 140
    await page.locator('.goal-today', { hasText: String(after) }).waitFor()
    // The goal answers on its own; until then the page counts against the default.
    await page.locator('.ring-percent', { hasText: `${Math.round((after / 2000) * 100)}%` }).waitFor()
    expect(await text(page, '.hero-subtitle')).toBe(`继续保持 · 离目标还有 ${2000 - after} 字`)
  })

  it('shows a failed shelf as a failure, not an empty shelf; the other calls fail on their own without a message', async () => {
    await fault(h, { method: 'GET', path: '/api/mobile/notebook/my/books', status: 500, message: '书架挂了' })
    await fault(h, { method: 'GET', path: '/api/mobile/industry/announcements', status: 500 })
    await fault(h, { method: 'GET', path: '/api/mobile/me/profile', status: 500 })
    const page = await shared.at('#/workspace')
    await page.locator('.load-failure-text', { hasText: '加载失败：书架挂了' }).waitFor()
    expect(await page.locator('.continue-card, .book-grid').count()).toBe(0)
    expect(await page.locator('.announcement-section').count()).toBe(0)
    expect(await text(page, '.goal-value')).toBe('3000')
    await page.locator('.daily-quote').waitFor()
    expect(await page.locator('.n-message').count()).toBe(0)
  })

  it('opens a strip card with a web address in a new tab and one without on the announcements page', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openWorkspace()
    await page.context().route('https://quillora.example/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>活动</title>' }))
    const card = (title: string) => page.locator('.announcement-card', { hasText: title })
    const popup = page.waitForEvent('popup')
    await card('第三届晨星幻想征文').click()
    const tab = await popup
    await tab.waitForLoadState()
    expect(tab.url()).toBe('https://quillora.example/events/1')
    // The new tab has no way back into the app's window.
    expect(await tab.evaluate(() => window.opener)).toBeNull()
    await tab.close()

    // A javascript: address counts as none: nothing runs, the announcements page opens instead.
    await card('可疑链接测试公告').click()
    await page.waitForURL(/#\/announcements$/)
    expect(await page.evaluate(() => (window as unknown as { __annPwned?: string }).__annPwned)).toBeUndefined()
    expect(page.context().pages()).toHaveLength(1)
    await page.goBack()
    await page.locator('.announcement-card').first().waitFor()

    await card('行业观察').click()
    await page.waitForURL(/#\/announcements$/)
  })

  it('paints both themes', async () => {
    const page = await openWorkspace()
    await page.locator('.announcement-card').first().waitFor()
    const light = await h.screenshot(page, 'home-workspace-light')
    await page.locator('.theme-toggle').click()
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'dark')
    // Away from the toggle, so its tooltip is not in the picture.
    await page.mouse.move(1000, 120)
    const dark = await h.screenshot(page, 'home-workspace-dark')
    for (const colours of await coloursIn(page, [light, dark])) expect(colours).toBeGreaterThan(30)
    expect(light.equals(dark)).toBe(false)
  })
  it('shows the reviewer an empty shelf that leads to the wizard', async () => {
    const page = await openWorkspace(2)
    expect(await text(page, '.hero-title')).toMatch(/，审核员$/)
    expect(await text(page, '.hero-subtitle')).toBe('从一个故事开始 · 你的作家职业空间')
    expect(await text(page, '.continue-name')).toBe('开始你的第一部作品')
    expect(await text(page, '.section-count')).toBe('0 部')
    expect(await page.locator('.book-grid .book-card:not(.add-card)').count()).toBe(0)
    expect(await text(page, '.ring-percent')).toBe('0%')
    expect(await text(page, '.goal-value')).toBe('3000')

    await page.locator('.continue-card').click()
    await page.locator('.book-wizard-modal').waitFor()
  })
})
