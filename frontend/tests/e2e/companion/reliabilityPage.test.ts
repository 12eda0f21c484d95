import { describe, it } from 'vitest'
import type { Page } from 'playwright-core'
import { goTo, pageReplies, pageSend, quickReply, release, row, script, storedMessages, streamEnded } from './companionHelpers'
import { ALL, botPage, check, commonScenarios, h, pageGrowing, pageIdle, runScenarios, sleep, toasts, useStreamRun, withPage, type Scenario } from './streamScenarios'

// The page's scenarios; the drawer's are in reliability.test.ts.
useStreamRun()

async function sendGatedOnPage(page: Page, text: string): Promise<void> {
  await script(h, { gate: true })
  await pageSend(page, text)
  await release(h, 2)
  await pageGrowing(page)
}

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
        await sleep(300)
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
        await sleep(300)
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

describe('companion streams under faults', () => {
  it('the page keeps every reply to its conversation and never shows a cut as complete', async () => {
    await runScenarios([...commonScenarios('page'), ...pageOnly])
  }, 450_000)
})
