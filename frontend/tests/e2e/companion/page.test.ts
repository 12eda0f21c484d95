import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, signedInPage, toast } from '../home/homeHelpers'
import { openBotPage, pageReplies, pageSend, pageUserBubbles, quickReply, row, script, storedMessages, streamEnded } from './companionHelpers'
import { ROW_TOAST } from '../sharedPage'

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

const picker = (page: Page) => page.locator('.bot-picker')
const pickerRow = (page: Page, name: string) => picker(page).locator('.bot-picker-row', { hasText: name })
const idle = (page: Page) => page.locator('.bot-send:not(.is-stop)').waitFor()

async function openPicker(page: Page): Promise<void> {
  await page.locator('.bot-at').click()
  await picker(page).locator('.bot-picker-row').first().waitFor()
}

// Replies come 2 ms a piece, but for the welcome chip's: that one keeps the stand-in's own pace.
describe('the assistant page', () => {
  it('opens the conversation the query names; the list shows relative times; a reply with a chapter attached', async () => {
    await quickReply(h)
    const page = await openBotPage(h, '?conversation=702')
    await row(page, 702).and(page.locator('.is-open')).waitFor()
    await page.locator('.bot-top-title', { hasText: '《雾港灯塔》设定' }).waitFor()
    await pageUserBubbles(page).filter({ hasText: '灯塔看守是谁？' }).waitFor()
    expect(await row(page, 701).locator('.bot-row-time').innerText()).toBe('1分钟前')
    expect(await row(page, 705).locator('.bot-row-time').innerText()).toMatch(/^\d{1,2}\/\d{1,2}$/)
    expect(await row(page, 706).locator('.bot-row-time').count()).toBe(0)

    await openPicker(page)
    await picker(page).locator('.bot-picker-tab[data-kind="chapter"]').click()
    await pickerRow(page, '第三章 码头失踪案').click()
    await picker(page).locator('.bot-picker-picked', { hasText: '已选 1 / 6' }).waitFor()
    await picker(page).getByRole('button', { name: '完成' }).click()
    await page.locator('.bot-picked-chip', { hasText: '第三章 码头失踪案' }).waitFor()
    // The picker hands the focus back to its button once it has faded out, which on a busy machine
    // can fall between the typing and the send: the text is typed after it has gone.
    await picker(page).waitFor({ state: 'detached' })
    await pageSend(page, '帮我看看')
    const bubble = pageUserBubbles(page).last()
    await bubble.locator('blockquote', { hasText: '📎 引用：章节「第三章 码头失踪案」' }).waitFor()
    expect(await bubble.locator('p').last().innerText()).toBe('帮我看看')
    await pageReplies(page).last().locator('strong', { hasText: 'Tuli' }).waitFor()
    await idle(page)
    expect(await pageReplies(page).last().innerText()).toContain('章节《第三章 码头失踪案》')
    expect(await page.locator('.bot-picked-chip').count()).toBe(0)
    const sent = (await requests(h, '/api/mobile/ai-bot/conversations/702/chat', 'POST')).at(-1)!
    expect(sent.body).toEqual({ message: '> 📎 引用：章节「第三章 码头失踪案」\n\n帮我看看', attachments: [{ type: 'chapter', id: expect.any(Number) }] })
    await screenshotBothThemes(h, page, 'page', () => pageReplies(page).last().waitFor(), 'companion')
  })

  it('without a query the first opens; a new conversation takes its title from the first message and moves up', async () => {
    await quickReply(h)
    const page = await openBotPage(h)
    await row(page, 701).and(page.locator('.is-open')).waitFor()
    await page.getByRole('button', { name: '新对话' }).click()
    await page.locator('.bot-welcome').waitFor()
    const first = page.locator('.bot-row').first()
    expect(await first.innerText()).toContain('新对话')
    const id = Number(await first.getAttribute('data-id'))
    await pageSend(page, '灯塔上的第二封信到底是谁写的呢')
    await pageReplies(page).last().waitFor()
    await idle(page)
    await page.locator('.bot-row').first().locator('.bot-row-title', { hasText: '灯塔上的第二封信到底是谁写的呢'.slice(0, 16) }).waitFor()
    expect(Number(await page.locator('.bot-row').first().getAttribute('data-id'))).toBe(id)
    expect(await page.locator('.bot-top-title').innerText()).toBe('灯塔上的第二封信到底是谁写的呢'.slice(0, 16))
  })

  it('an author without conversations sees the welcome; a chip sends at once', async () => {
    const page = await signedInPage(h, 2)
    await h.open(page, '#/ai-bot')
    await page.locator('.bot-list-empty', { hasText: '还没有历史对话' }).waitFor()
    await page.locator('.bot-welcome-title', { hasText: '嘿，我是Tuli。' }).waitFor()
    await page.locator('.bot-chip', { hasText: '推荐一本和这个题材调性接近的书' }).click()
    await pageUserBubbles(page).filter({ hasText: '推荐一本和这个题材调性接近的书' }).waitFor()
    await pageReplies(page).last().waitFor()
    await idle(page)
    expect(await page.locator('.bot-row').count()).toBe(1)
    expect((await requests(h, '/api/mobile/ai-bot/conversations', 'POST')).filter((r) => r.path === '/api/mobile/ai-bot/conversations')).toHaveLength(1)
    await page.context().close()
  })

  it('the picker: search, a seventh refused, a typed @ opens it and keeps the text', async () => {
    const page = await openBotPage(h)
    await page.locator('.bot-input').click()
    await page.keyboard.type('我想问@')
    await picker(page).waitFor()
    expect(await page.locator('.bot-input').inputValue()).toBe('我想问')
    await picker(page).locator('.bot-picker-row').first().waitFor()
    await picker(page).locator('.bot-picker-tab[data-kind="chapter"]').click()
    const rows = picker(page).locator('.bot-picker-row')
    for (let i = 0; i < 7; i++) await rows.nth(i).click()
    await toast(page, '最多引用 6 个资源')
    await picker(page).locator('.bot-picker-picked', { hasText: '已选 6 / 6' }).waitFor()
    await rows.nth(0).click()
    await rows.nth(6).click()
    expect(await picker(page).locator('.bot-picker-row.is-picked').count()).toBe(6)
    await picker(page).locator('input').fill('雨')
    await picker(page).locator('.bot-picker-tab[data-kind="chapter"] .bot-picker-count', { hasText: '1' }).waitFor()
    await picker(page).locator('input').fill('没有这种东西')
    await picker(page).locator('.bot-picker-empty', { hasText: '没有匹配' }).waitFor()
  })

  it('rename, archive into the notebook, delete the open conversation', async () => {
    const page = await openBotPage(h)
    await row(page, 701).hover()
    await row(page, 701).locator('.bot-row-menu').click()
    await page.locator('.bot-menu-item', { hasText: '重命名' }).click()
    await page.locator('.bot-rename input').fill('  改过的名字  ')
    await page.locator('.bot-rename').getByRole('button', { name: '保存' }).click()
    await toast(page, '已保存')
    await row(page, 701).locator('.bot-row-title', { hasText: '改过的名字' }).waitFor()

    await page.locator('.bot-archive').click()
    await toast(page, '已归档到「Tuli 对话」')

    await failWith(h, 'DELETE', '/api/mobile/ai-bot/conversations/701', '服务忙', 1)
    for (const attempt of ['fail', 'ok']) {
      await row(page, 701).hover()
      await row(page, 701).locator('.bot-row-menu').click()
      await page.locator('.bot-menu-item', { hasText: '删除对话' }).click()
      await page.locator('.n-dialog', { hasText: '删除对话「改过的名字」？' }).getByRole('button', { name: '删除' }).click()
      if (attempt === 'fail') await toast(page, '删除失败：服务忙')
    }
    await toast(page, '已删除')
    await row(page, 701).waitFor({ state: 'detached' })
    await page.locator('.bot-row.is-open').first().waitFor()
    expect(await page.locator('.bot-row.is-open').getAttribute('data-id')).toBe(await page.locator('.bot-row').first().getAttribute('data-id'))

    // The archived note sits in the notebook made for it.
    const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
    const get = async (path: string) => ((await (await fetch(`${h.origin}${path}`, { headers: { Authorization: `Bearer ${token}` } })).json()) as { data: any }).data
    const notebook = (await get('/api/mobile/custom-notebooks')).items.find((n: { name: string }) => n.name === 'Tuli 对话')
    const notes = (await get(`/api/mobile/custom-notebooks/${notebook.id}/notes`)).items
    expect(notes.map((n: { title: string }) => n.title)).toEqual(['改过的名字'])
  })

  it('memories: add, the limit, delete', async () => {
    const page = await openBotPage(h)
    await page.locator('.bot-memories-btn').click()
    const dialog = page.locator('.bot-memories')
    await dialog.locator('.bot-mem-row', { hasText: '偏爱悬疑题材' }).waitFor()
    const input = dialog.locator('input')
    for (let i = 2; i <= 10; i++) {
      await input.fill(`第${i}条记忆`)
      await input.press('Enter')
      await dialog.locator('.bot-mem-row', { hasText: `第${i}条记忆` }).waitFor()
    }
    await dialog.locator('.bot-mem-full', { hasText: '已达 10 条上限，删一条再加' }).waitFor()
    await dialog.locator('.bot-mem-row').first().locator('.bot-mem-delete').click()
    await dialog.locator('input').waitFor()
    expect(await dialog.locator('.bot-mem-row').count()).toBe(9)
  })

  it('Esc stops a reply while the input is disabled; what arrived stays', async () => {
    await script(h, { chunkDelayMs: 300 })
    const page = await openBotPage(h)
    await pageSend(page, '慢慢说')
    await page.locator('.bot-msg.is-writing .bot-caret').waitFor()
    expect(await page.locator('.bot-input').isDisabled()).toBe(true)
    await page.keyboard.press('Escape')
    await toast(page, '已中止')
    await idle(page)
    expect((await streamEnded(h, 0)).end).toBe('aborted')
    expect((await pageReplies(page).last().innerText()).length).toBeGreaterThan(0)
    expect(await page.locator(ROW_TOAST, { hasText: 'AI 出错' }).count()).toBe(0)
    expect((await storedMessages(h, 701)).map((m) => m.content)).toContain('慢慢说')
  })
})
