import { describe, it } from 'vitest'
import { callUiStore } from '../home/homeHelpers'
import { leaveShared } from '../sharedPage'
import { holdNext } from '../suggestions/suggestHelpers'
import { drawerSend, freshCompanionAt, goTo, pageSettled, quickReply, release, script, storedMessages, streamEnded, streamsStarted } from './companionHelpers'
import { ALL, check, commonScenarios, drawerAt, drawerGrowing, drawerIdle, ERROR_MARK, h, lastDrawerReply, REPLY_END, runScenarios, useStreamRun, withPage, type Scenario } from './streamScenarios'

// The drawer's scenarios; the page's are in reliabilityPage.test.ts.
useStreamRun()

const drawerOnly: Scenario[] = [
  {
    name: 'drawer: a route to another context mid-reply',
    run: () =>
      withPage(drawerAt, async (page, problems) => {
        await script(h, { gate: true })
        await drawerSend(page, '甲的问题')
        await release(h, 2)
        await drawerGrowing(page)
        await goTo(page, '#/worldbuild/1', 'worldbuild')
        await page.locator('.ai-drawer-title', { hasText: '《雾港灯塔》设定' }).waitFor()
        await release(h, ALL)
        check(problems, (await streamEnded(h, 0)).end === 'aborted', 'the old stream did not close')
        await pageSettled(page)
        const shown = await page.locator('.ai-drawer-body').innerText()
        check(problems, !shown.includes('甲的问题') && !shown.includes('关于'), 'the old reply reached the new chat')
        check(problems, !(await storedMessages(h, 702)).some((m) => m.content.includes('甲的问题') || m.content.includes('关于')), 'stored in another conversation')
      }),
  },
  {
    name: 'drawer: focus mode on and off mid-reply',
    run: () =>
      withPage(drawerAt, async (page, problems) => {
        await script(h, { gate: true })
        await drawerSend(page, '继续讲')
        await release(h, 2)
        await drawerGrowing(page)
        await callUiStore(page, 'toggleFocus')
        await page.locator('.ai-drawer').waitFor({ state: 'detached' })
        await release(h, 3)
        await callUiStore(page, 'toggleFocus')
        await page.locator('.ai-drawer').waitFor()
        await release(h, ALL)
        await drawerIdle(page)
        const text = await lastDrawerReply(page).innerText()
        check(problems, text.includes(REPLY_END) && !text.includes(ERROR_MARK), `reply after focus mode reads "${text}"`)
      }),
  },
  {
    name: 'drawer: a slow bind overtaken by a route change',
    run: async () => {
      await leaveShared(h)
      await h.control('/__control/reset', {})
      const problems: string[] = []
      const page = await freshCompanionAt(h, '#/stats')
      // The first bind is held until the second has shown, then answers; what it would do comes soon after.
      const slow = await holdNext(page, 'POST', '/api/mobile/ai-bot/conversations/find-or-create')
      await page.locator('.ai-fab').click()
      await slow.arrived
      await page.locator('.ai-drawer-loading').waitFor()
      await goTo(page, '#/worldbuild/1', 'worldbuild')
      await page.locator('.ai-drawer-title', { hasText: '《雾港灯塔》设定' }).waitFor()
      const answered = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/find-or-create'))
      slow.release()
      await answered
      // Whatever the late bind would go on to ask and show is done before the drawer is looked at.
      await pageSettled(page)
      check(problems, (await page.locator('.ai-drawer-title').innerText()) === '《雾港灯塔》设定', 'the slow bind took over the drawer')
      await quickReply(h)
      await drawerSend(page, '设定问题')
      await drawerIdle(page)
      const chats = await streamsStarted(h, 1)
      check(problems, chats[0]!.path.endsWith('/702/chat'), `sent into ${chats[0]!.path}`)
      return problems
    },
  },
]

describe('companion streams under faults', () => {
  it('the drawer keeps every reply to its conversation and never shows a cut as complete', async () => {
    await runScenarios([...commonScenarios('drawer'), ...drawerOnly])
  }, 450_000)
})
