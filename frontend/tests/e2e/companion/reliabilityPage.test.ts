import { describe, it } from 'vitest'
import type { Page } from 'playwright-core'
import { leaveShared, sharedPage } from '../sharedPage'
import { holdNext } from '../suggestions/suggestHelpers'
import { goTo, pageReplies, pageSend, pageUserBubbles, quickReply, release, row, script, storedMessages, streamEnded } from './companionHelpers'
import { ALL, botPage, check, commonScenarios, h, pageGrowing, pageIdle, runScenarios, toasts, useStreamRun, withPage, type Scenario } from './streamScenarios'

// The page's scenarios; the drawer's are in reliability.test.ts.
useStreamRun()

async function sendGatedOnPage(page: Page, text: string): Promise<void> {
  await script(h, { gate: true })
  await pageSend(page, text)
  await release(h, 2)
  await pageGrowing(page)
}

/**
 * The page has drawn what it had received: once the stand-in has seen the stream closed, nothing
 * more of it can arrive, so a reply that would land in the wrong chat has landed by now.
 */
const drawn = (page: Page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(r, 0)))))

const pageOnly: Scenario[] = [
  {
    name: 'page: another conversation opened mid-reply',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await sendGatedOnPage(page, '甲的问题')
        await row(page, 702).click()
        await page.locator('.bot-msg.is-user .bot-bubble', { hasText: '灯塔看守是谁？' }).waitFor()
        await release(h, ALL)
        check(problems, (await streamEnded(h, 0)).end === 'aborted', 'the old stream did not close')
        await drawn(page)
        const shown = await page.locator('.bot-chat').innerText()
        check(problems, !shown.includes('甲的问题') && !shown.includes('关于'), 'the old reply reached the open chat')
        check(problems, (await row(page, 702).locator('.bot-row-title').innerText()) === '《雾港灯塔》设定', 'the old title reached another row')
        check(problems, !(await storedMessages(h, 702)).some((m) => m.content.includes('关于')), 'stored in another conversation')
      }),
  },
  {
    name: 'page: left mid-reply',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await sendGatedOnPage(page, '讲个开头')
        await goTo(page, '#/stats', 'stats')
        await release(h, ALL)
        check(problems, (await streamEnded(h, 0)).end === 'aborted', 'the stream outlived the page')
        check(problems, !(await toasts(page)).some((t) => t.includes('出错')), 'an error shown for leaving')
      }),
  },
  {
    name: 'page: the streaming conversation deleted',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await sendGatedOnPage(page, '甲的问题')
        await row(page, 701).locator('.bot-row-menu').click()
        await page.locator('.bot-menu-item', { hasText: '删除对话' }).click()
        await page.locator('.n-dialog').getByRole('button', { name: '删除' }).click()
        await row(page, 701).waitFor({ state: 'detached' })
        await release(h, ALL)
        check(problems, (await streamEnded(h, 0)).end === 'aborted', 'the stream outlived its conversation')
        await pageIdle(page)
        await drawn(page)
        const shown = await page.locator('.bot-chat').innerText()
        check(problems, !shown.includes('甲的问题') && !shown.includes('关于'), 'the deleted conversation’s reply reached the open chat')
      }),
  },
  {
    name: 'page: a hostile reply',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await quickReply(h)
        await pageSend(page, '【测试：HTML】试试')
        await pageIdle(page)
        const reply = pageReplies(page).last()
        await reply.locator('strong', { hasText: '注意' }).waitFor()
        check(problems, (await reply.locator('script, iframe, [onerror]').count()) === 0, 'active markup in the bubble')
        await reply.locator('a').first().click({ force: true }).catch(() => undefined)
        await reply.locator('img').first().dispatchEvent('error').catch(() => undefined)
      }),
  },
]

/**
 * The shared page on the companion's page, reached from the about page with the next request of
 * `method` `pathEnd` held until the scenario lets it go.
 */
async function pageHolding(method: string, pathEnd: string) {
  await leaveShared(h)
  await h.control('/__control/reset', {})
  const page = await sharedPage(h, '#/about')
  await page.locator('.about-page').waitFor()
  const held = await holdNext(page, method, pathEnd)
  await page.evaluate(() => (location.hash = '#/ai-bot'))
  await held.arrived
  return { page, held }
}

const runHeld = async (method: string, pathEnd: string, body: (page: Page, release: () => void, problems: string[]) => Promise<void>): Promise<string[]> => {
  const problems: string[] = []
  const { page, held } = await pageHolding(method, pathEnd)
  try {
    await body(page, held.release, problems)
  } finally {
    held.release()
  }
  return problems
}

const textRows: Scenario[] = [
  {
    name: 'page: a send while the messages load',
    text: 'lost',
    run: () =>
      runHeld('GET', '/conversations/701/messages', async (page, letGo, problems) => {
        await page.locator('.bot-chat-loading').waitFor()
        await quickReply(h)
        await pageSend(page, '加载时发的问题')
        await pageIdle(page)
        const answered = page.waitForEvent('requestfinished', (r) => r.url().includes('/conversations/701/messages'))
        letGo()
        await answered
        await page.locator('.bot-msg.is-user .bot-bubble', { hasText: '今天写不动了怎么办？' }).waitFor()
        const mine = (await pageUserBubbles(page).allInnerTexts()).filter((t) => t.includes('加载时发的问题'))
        check(problems, mine.length === 1, `the send shows ${mine.length} times`)
        check(problems, (await pageReplies(page).last().innerText()).includes('加载时发的问题'), 'its reply is gone')
        const stored = (await storedMessages(h, 701)).filter((m) => m.content.includes('加载时发的问题') && m.role === 'user')
        check(problems, stored.length === 1, `stored ${stored.length} times`)
      }),
  },
  {
    name: 'page: a starter chip before the list arrives',
    text: 'lost',
    run: () =>
      runHeld('GET', '/ai-bot/conversations', async (page, letGo, problems) => {
        await script(h, { gate: true })
        await page.locator('.bot-chip').nth(1).click()
        await release(h, 2)
        await pageGrowing(page)
        const answered = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/ai-bot/conversations'))
        letGo()
        await answered
        await row(page, 701).waitFor()
        await release(h, ALL)
        await pageIdle(page)
        const open = await page.locator('.bot-row.is-open').getAttribute('data-id')
        check(problems, open !== null && open !== '701', 'the late list opened its first row over the new conversation')
        check(problems, (await page.locator('.bot-row').first().getAttribute('data-id')) === open, 'the new conversation left the top of the list')
        check(problems, !(await toasts(page)).some((t) => t.includes('已中止')), 'the reply was aborted')
        check(problems, (await pageReplies(page).last().innerText()).includes('慢慢来。'), 'the reply did not end')
      }),
  },
  {
    name: 'page: an "@" left by a paste or a deletion stays',
    text: 'lost',
    run: () =>
      withPage(botPage, async (page, problems) => {
        const input = page.locator('.bot-input')
        await input.click()
        await page.keyboard.insertText('邮箱 a@')
        await page.keyboard.insertText('b')
        await page.keyboard.press('Backspace')
        check(problems, (await input.inputValue()) === '邮箱 a@', `after a deletion the input reads "${await input.inputValue()}"`)
        check(problems, !(await page.locator('.n-modal').isVisible().catch(() => false)), 'the picker opened on a deletion')
        await page.keyboard.type('@')
        await page.locator('.n-modal').waitFor()
        check(problems, (await input.inputValue()) === '邮箱 a@', `a typed "@" stayed: "${await input.inputValue()}"`)
      }),
  },
  {
    name: 'page: 归档 waits for the reply',
    text: 'lost',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await sendGatedOnPage(page, '先问一句')
        check(problems, await page.locator('.bot-archive').isDisabled(), '归档 looks enabled during the reply')
        await release(h, ALL)
        await pageIdle(page)
        check(problems, !(await page.locator('.bot-archive').isDisabled()), '归档 stays disabled after the reply')
      }),
  },
  {
    name: 'page: the system instructions are no one\'s bubble',
    text: 'misplaced',
    run: () =>
      withPage(botPage, async (page, problems) => {
        await page.locator('.bot-msg.is-user .bot-bubble', { hasText: '今天写不动了怎么办？' }).waitFor()
        check(problems, !(await page.locator('.bot-chat').innerText()).includes('你是 Tuli'), 'the system prompt shows as Tuli')
      }),
  },
]

describe('companion streams under faults', () => {
  it('the page keeps every reply to its conversation and never shows a cut as complete', async () => {
    await runScenarios([...commonScenarios('page'), ...pageOnly, ...textRows])
  }, 450_000)
})
