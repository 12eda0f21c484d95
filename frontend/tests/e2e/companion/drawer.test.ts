import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { callUiStore, requests, screenshotBothThemes } from '../home/homeHelpers'
import { drawer, drawerReplies, drawerSend, fab, goTo, openDrawer, openSignedIn, quickReply, scriptRan } from './companionHelpers'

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

// The first reply comes at the stand-in's own pace, the later ones 2 ms apart.
describe('the floating assistant', () => {
  it('on a book’s world-building page: blue, badged, its conversation, and the book attached', async () => {
    const page = await openSignedIn(h, '#/worldbuild/1')
    await fab(page).waitFor()
    expect(await fab(page).getAttribute('class')).toContain('is-context')
    expect(await fab(page).locator('.ai-fab-badge').innerText()).toBe('观')
    expect(await fab(page).evaluate((el) => getComputedStyle(el).backgroundImage)).toContain('rgb(74, 141, 240)')
    await fab(page).hover()
    await page.locator('.n-tooltip', { hasText: 'Tuli · 世界观助手' }).waitFor()
    await openDrawer(page)
    const bind = (await requests(h, '/api/mobile/ai-bot/conversations/find-or-create', 'POST')).at(-1)!
    expect(bind.body).toEqual({ context_type: 'world_build', context_id: 1, default_title: '🧭 世界观对话' })
    await page.locator('.ai-drawer-title', { hasText: '《雾港灯塔》设定' }).waitFor()
    await drawerSend(page, '主角的动机？')
    await drawerReplies(page).last().locator('strong', { hasText: 'Tuli' }).waitFor()
    await page.locator('.ai-drawer-send:not(.is-stop)').waitFor()
    const chat = (await requests(h, '/api/mobile/ai-bot/conversations/702/chat', 'POST')).at(-1)!
    expect(chat.body).toEqual({ message: '主角的动机？', attachments: [{ type: 'book', id: 1 }] })
    expect(await drawerReplies(page).last().innerText()).toContain('作品《雾港灯塔》')
    await screenshotBothThemes(h, page, 'fab', () => drawerReplies(page).last().waitFor(), 'companion')
  })

  it('on a book’s notes page: the prompt, a quick question, and the book (not a notebook) attached', async () => {
    await quickReply(h)
    const page = await openSignedIn(h, '#/notebook/1')
    await openDrawer(page)
    await page.locator('.ai-drawer-prompt', { hasText: '基于这本笔记本里的内容来问…' }).waitFor()
    expect(await page.locator('.ai-drawer-title').innerText()).toBe('📔 笔记本对话')
    await page.locator('.ai-drawer-quick', { hasText: '总结一下笔记重点' }).click()
    await drawerReplies(page).last().locator('li').first().waitFor()
    const chat = (await requests(h, '/chat', 'POST')).at(-1)!
    expect(chat.body).toEqual({ message: '总结一下笔记重点', attachments: [{ type: 'book', id: 1 }] })
  })

  it('elsewhere: pink, the general conversation, nothing attached; a hostile reply runs nothing; opens in the page', async () => {
    await quickReply(h)
    const page = await openSignedIn(h, '#/stats')
    await fab(page).waitFor()
    expect(await fab(page).getAttribute('class')).toContain('is-general')
    expect(await fab(page).locator('.ai-fab-badge').count()).toBe(0)
    await openDrawer(page)
    await page.locator('.ai-drawer-title', { hasText: '随便聊聊' }).waitFor()
    await drawerSend(page, '【测试：HTML】看看')
    await drawerReplies(page).last().locator('strong', { hasText: '注意' }).waitFor()
    await page.locator('.ai-drawer-send:not(.is-stop)').waitFor()
    expect((await requests(h, '/api/mobile/ai-bot/conversations/701/chat', 'POST')).at(-1)!.body).toEqual({ message: '【测试：HTML】看看', attachments: [] })
    const reply = drawerReplies(page).last()
    expect(await reply.locator('script, iframe, [onerror]').count()).toBe(0)
    const href = await reply.locator('a').first().getAttribute('href')
    expect(href ?? '').not.toMatch(/^javascript:/i)
    await reply.locator('a').first().click({ force: true }).catch(() => undefined)
    expect(await scriptRan(page)).toBe(false)

    await page.locator('.ai-drawer-btn.is-open-page').click()
    await page.waitForURL(/#\/ai-bot\?conversation=701$/)
    await page.locator('.bot-row.is-open[data-id="701"]').waitFor()
    await page.locator('.bot-msg.is-user .bot-bubble', { hasText: '【测试：HTML】看看' }).waitFor()
    // The drawer slides out on its way: on a loaded machine the page can show before it has gone.
    await drawer(page).waitFor({ state: 'detached' })
    expect(await fab(page).count()).toBe(0)
  })

  it('hides on the listed routes and in focus mode; focus mode closes the drawer only at the next route change', async () => {
    const page = await openSignedIn(h, '#/stats')
    await openDrawer(page)
    await callUiStore(page, 'toggleFocus')
    await drawer(page).waitFor({ state: 'detached' })
    expect(await fab(page).count()).toBe(0)
    await callUiStore(page, 'toggleFocus')
    await drawer(page).waitFor()

    await callUiStore(page, 'toggleFocus')
    await goTo(page, '#/profile', 'profile')
    await callUiStore(page, 'toggleFocus')
    await fab(page).waitFor()
    // The drawer focus mode hid may still be sliding out on a busy machine; none is open, and the
    // leaving one is gone before the next opening looks for a drawer.
    expect(await drawer(page).and(page.locator(':not(.ai-drawer-leave-active)')).count()).toBe(0)
    await drawer(page).waitFor({ state: 'detached' })

    await openDrawer(page)
    await goTo(page, '#/friends', 'friends')
    await drawer(page).waitFor({ state: 'detached' })
    expect(await fab(page).count()).toBe(0)
    await goTo(page, '#/stats', 'stats')
    await fab(page).waitFor()
    expect(await drawer(page).count()).toBe(0)
  })
})
