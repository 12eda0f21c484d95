import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { failWith, openedTab, requests, screenshotBothThemes, stubOutside, toast } from './homeHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h)
beforeEach(async () => {
  await shared.reset()
})

const card = (page: Page, title: string) => page.locator('.announcements-page .card', { hasText: title }).first()
const dialog = (page: Page) => page.locator('.announcement-detail')
const openButton = (page: Page) => dialog(page).locator('.open-original')

const stubbed = new WeakSet<object>()
async function openPage(): Promise<Page> {
  const page = await shared.at('#/announcements')
  // The outside addresses are answered once per browser profile.
  if (!stubbed.has(page.context())) {
    stubbed.add(page.context())
    await stubOutside(page.context())
  }
  await page.locator('.announcements-page .card').first().waitFor()
  return page
}

async function openCard(page: Page, title: string): Promise<void> {
  await card(page, title).click()
  await dialog(page).waitFor()
  await dialog(page).locator('.detail-state').waitFor({ state: 'detached' })
}

async function closeDialog(page: Page): Promise<void> {
  await dialog(page).locator('button', { hasText: '关闭' }).click()
  await dialog(page).waitFor({ state: 'detached' })
}

describe('announcements page', () => {
  it('shows the cards with deadlines, tags and views, and counts a view when a card opens', async () => {
    const page = await openPage()
    await expect(page.locator('.announcements-page .card').count()).resolves.toBe(13)
    expect((await requests(h, '/api/mobile/industry/announcements', 'GET'))[0]!.path).toBe('/api/mobile/industry/announcements')

    const expired = card(page, '青岚中文网秋季投稿活动')
    await expect(expired.locator('.deadline').innerText()).resolves.toBe('已截止')
    await expect(expired.locator('.expired-pill').innerText()).resolves.toBe('已过期')
    const noDeadline = card(page, '墨云阅读夏日短篇赛')
    await expect(noDeadline.locator('.deadline').count()).resolves.toBe(0)
    await expect(noDeadline.locator('.expired-pill').count()).resolves.toBe(1)

    const five = card(page, '第三届晨星幻想征文')
    await expect(five.locator('.tag').count()).resolves.toBe(3)
    await expect(five.locator('.deadline').innerText()).resolves.toBe('还剩 2 天')
    await openCard(page, '第三届晨星幻想征文')
    await expect(dialog(page).locator('.detail-tags .tag').count()).resolves.toBe(5)
    await expect(dialog(page).locator('.announcement-content h1').innerText()).resolves.toBe('第三届晨星幻想征文')
    await expect(openButton(page).innerText()).resolves.toContain('阅读原文')
    expect(await openedTab(page.context(), () => openButton(page).click())).toBe('https://quillora.example/events/1')
    await closeDialog(page)

    const unseen = card(page, '行业观察')
    await expect(unseen.locator('.views').count()).resolves.toBe(0)
    await openCard(page, '行业观察')
    await closeDialog(page)
    await expect(unseen.locator('.views').innerText()).resolves.toBe('1 浏览')

    await screenshotBothThemes(h, page, 'announcements', () => card(page, '行业观察').waitFor())
  })

  it('opens a source address on the public site, and searches for notices without a usable one', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openPage()
    await openCard(page, '行业观察')
    await expect(openButton(page).innerText()).resolves.toContain('阅读原文')
    expect(await openedTab(page.context(), () => openButton(page).click())).toBe('https://quillora.example/reports/2026?from=app')
    await closeDialog(page)

    for (const title of ['悬疑题材编辑面对面', '可疑链接测试公告']) {
      await openCard(page, title)
      await expect(openButton(page).innerText()).resolves.toContain('搜索原文')
      const url = await openedTab(page.context(), () => openButton(page).click())
      expect(url).toBe(`https://www.baidu.com/s?wd=${encodeURIComponent(title)}`)
      await closeDialog(page)
    }
    expect(await page.evaluate(() => (window as unknown as { __annPwned?: unknown }).__annPwned)).toBeUndefined()

    await openCard(page, '古言频道签约通道开启')
    await dialog(page).locator('.detail-empty', { hasText: '这条公告没有详细内容' }).waitFor()
  })

  it('runs nothing from hostile content and leaves its links inert', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openPage()
    await openCard(page, '投稿须知')
    const content = dialog(page).locator('.announcement-content')
    await content.locator('p', { hasText: '最后一段正文应当保留。' }).waitFor()
    const report = await content.evaluate((el) => ({
      handlers: [...el.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
      active: el.querySelectorAll('script, iframe, form, input, button').length,
      hrefs: [...el.querySelectorAll('a')].map((a) => a.getAttribute('href')),
    }))
    expect(report).toEqual({ handlers: [], active: 0, hrefs: [null] })
    await content.locator('h2').hover()
    await content.locator('a').click({ force: true })
    expect(page.context().pages()).toHaveLength(1)
    expect(await page.evaluate(() => (window as unknown as { __annPwned?: unknown }).__annPwned)).toBeUndefined()
  })

  it('reports load and detail failures with the service message', async () => {
    await failWith(h, 'GET', '/api/mobile/industry/announcements', '公告服务维护中', 1)
    const page = await shared.at('#/announcements')
    await page.locator('.load-failure-text', { hasText: '加载失败：公告服务维护中' }).waitFor()
    expect(await page.locator('.state').count()).toBe(0)

    await page.locator('.load-failure-retry').click()
    await page.locator('.announcements-page .card').first().waitFor()
    await failWith(h, 'GET', '/api/mobile/industry/announcements/*', '详情暂不可用')
    await card(page, '墨云阅读夏日短篇赛').click()
    await toast(page, '加载详情失败：详情暂不可用')
    await dialog(page).locator('.detail-empty', { hasText: '这条公告没有详细内容' }).waitFor()
    await expect(dialog(page).locator('.detail-summary').innerText()).resolves.toBe('夏日短篇赛已落幕，获奖名单将另行公布。')
  })
})
