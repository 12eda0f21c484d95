import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { failWith, openedTab, requests, screenshotBothThemes, stubOutside, toast, withRefusingBridge } from './homeHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h, { switchUsers: true })
beforeEach(async () => {
  await shared.reset()
})

const item = (page: Page, title: string) => page.locator('.notifications-page .item', { hasText: title }).first()
const dialog = (page: Page) => page.locator('.notification-detail')
const action = (page: Page) => dialog(page).locator('.detail-action')

const stubbed = new WeakSet<object>()
/** The notifications page; with `outside`, tabs it opens to the public site get a small page. */
async function openPage(options: { userId?: number; outside?: boolean } = {}): Promise<Page> {
  const page = await shared.at('#/notifications', { userId: options.userId })
  if (options.outside && !stubbed.has(page.context())) {
    stubbed.add(page.context())
    await stubOutside(page.context())
  }
  await page.locator('.notifications-page .tab').first().waitFor()
  return page
}

const tabText = (page: Page, key: string) => page.locator(`.tab[data-filter="${key}"]`).innerText()

describe('notifications page', () => {
  it('opens a mention, lowers the count, and reads the source in a new tab on the public site', async () => {
    const page = await openPage({ outside: true })
    await item(page, '青柠').click()
    await dialog(page).waitFor()
    await expect(dialog(page).locator('.panel-name').innerText()).resolves.toBe('青柠')
    await expect(dialog(page).locator('.panel-sub').innerText()).resolves.toBe('在话题《开篇三章怎么留住读者》下回复')
    await expect(dialog(page).locator('.panel-quote').innerText()).resolves.toBe('同意你说的，第一章就该让主角出场。\n第二段的钩子也很关键。')
    await expect.poll(async () => (await requests(h, '/api/mobile/notifications/1/read', 'POST')).length).toBe(1)
    await expect.poll(() => item(page, '青柠').evaluate((el) => el.classList.contains('unread'))).toBe(false)

    await expect(action(page).innerText()).resolves.toBe('阅读原文')
    const url = await openedTab(page.context(), () => action(page).click())
    expect(url).toBe('https://quillora.example/topics/12?from=app')
    await dialog(page).waitFor({ state: 'detached' })

    // A system message whose link is on 127.0.0.1:8003 opens on the public site with the same path.
    await item(page, '测试环境里的活动').click()
    const local = await openedTab(page.context(), () => action(page).click())
    expect(local).toBe('https://quillora.example/events/7?from=app#top')

    // A mention with only a payload address offers no action.
    await item(page, '有人在评论里提到了你').click()
    await expect(action(page).count()).resolves.toBe(0)
    await page.keyboard.press('Escape')
  })

  it('follows in-app links, reports one that cannot be followed, and goes to the page of the type', async () => {
    const page = await openPage()
    await item(page, '小窗提醒').click()
    await expect(action(page).innerText()).resolves.toBe('跳转处理')
    await action(page).click()
    await toast(page, '链接无法跳转')
    expect(page.url()).toMatch(/#\/notifications$/)

    await item(page, '岑溪请求添加你为好友').click()
    await expect(dialog(page).locator('.panel-sub').innerText()).resolves.toBe('来自 user_id=32')
    await expect(action(page).innerText()).resolves.toBe('去处理')
    await action(page).click()
    await page.waitForURL(/#\/friends$/)

    await shared.at('#/notifications')
    await item(page, '拼字房间 #1').click()
    await action(page).click()
    await page.waitForURL(/#\/room\/1$/)
  })

  it('copies the address when the opener refuses', async () => {
    const page = await openPage()
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
    await withRefusingBridge(page, async () => {
      await item(page, '作者后台活动页').click()
      await action(page).click()
      await toast(page, '已复制链接，可粘贴到浏览器打开')
    })
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('https://quillora.example/activity?ref=notice')
  })

  it('marks all read, deletes after asking, and reports failures', async () => {
    const page = await openPage()
    await item(page, '青柠').waitFor()
    await page.locator('.mark-all').click()
    await toast(page, '已全部标记为已读')
    await page.locator('.mark-all').waitFor({ state: 'detached' })
    await expect(page.locator('.notifications-page .item.unread').count()).resolves.toBe(0)

    // From the dialog: it closes before the question.
    await item(page, '版本更新说明').click()
    await dialog(page).locator('button', { hasText: '删除' }).click()
    await dialog(page).waitFor({ state: 'detached' })
    await page.locator('.n-dialog', { hasText: '删除这条消息？' }).locator('button', { hasText: '取消' }).click()
    await expect(item(page, '版本更新说明').count()).resolves.toBe(1)
    // Hovering under a question still fading out would leave the row without its hover (and its
    // delete button hidden) once the mask goes, as the mouse does not move again. The hovered row
    // lifts by a pixel in a transition, which a busy machine draws over many frames: the click does
    // not wait for it to be still.
    await page.locator('.n-dialog').waitFor({ state: 'detached' })

    await item(page, '版本更新说明').hover()
    await item(page, '版本更新说明').locator('.item-delete').click({ force: true })
    await page.locator('.n-dialog', { hasText: '消息删除后无法恢复。' }).locator('button', { hasText: '删除' }).click()
    await toast(page, '已删除')
    await item(page, '版本更新说明').waitFor({ state: 'detached' })
    expect((await requests(h, '/api/mobile/notifications/', 'DELETE')).length).toBe(1)

    await failWith(h, 'DELETE', '/api/mobile/notifications/*', '消息删不掉')
    await page.locator('.n-dialog').waitFor({ state: 'detached' })
    await item(page, '白露').hover()
    await item(page, '白露').locator('.item-delete').click({ force: true })
    await page.locator('.n-dialog', { hasText: '删除这条消息？' }).locator('button', { hasText: '删除' }).click()
    await toast(page, '删除失败：消息删不掉')
    await expect(item(page, '白露').count()).resolves.toBe(1)
  })

  it('shows the load failure with the service message, not the empty state', async () => {
    await failWith(h, 'GET', '/api/mobile/notifications', '消息服务维护中')
    const page = await openPage()
    await page.locator('.load-failure-text', { hasText: '加载失败：消息服务维护中' }).waitFor()
    expect(await page.locator('.state').count()).toBe(0)
  })

  // Last: its reviewer part leaves the page with the reviewer's session.
  it('counts and filters by tab, and keeps service text as text', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openPage()
    await item(page, '青柠').waitFor()
    expect((await tabText(page, 'all')).replace(/\s+/g, ' ')).toContain('全部 33')
    expect((await tabText(page, 'friend_request')).replace(/\s+/g, ' ')).toContain('好友请求 2')
    expect((await tabText(page, 'mention')).replace(/\s+/g, ' ')).toContain('@ 提到我 3')
    expect((await tabText(page, 'system')).replace(/\s+/g, ' ')).toContain('系统 24')

    await page.locator('.tab[data-filter="friend_accepted"]').click()
    await expect(page.locator('.notifications-page .item').count()).resolves.toBe(1)
    await page.locator('.tab[data-filter="all"]').click()

    const hostile = item(page, '安全提醒')
    await expect(hostile.locator('.item-body').innerText()).resolves.toContain('<img src=x onerror="window.__notePwned=1">\n第二行保留换行。')
    expect(await hostile.locator('img').count()).toBe(0)
    expect(await page.evaluate(() => (window as unknown as { __notePwned?: unknown }).__notePwned)).toBeUndefined()
    await expect(item(page, '一条新类型的消息').locator('.type-pill').innerText()).resolves.toBe('其他')

    await screenshotBothThemes(h, page, 'notifications', () => item(page, '青柠').waitFor())

    // The reviewer has system messages only.
    const reviewer = await openPage({ userId: 2 })
    await item(reviewer, '有 3 条新反馈待审核').waitFor()
    await reviewer.locator('.tab[data-filter="announcement"]').click()
    await reviewer.locator('.state', { hasText: '没有「公告」类消息' }).waitFor()
  })
})
