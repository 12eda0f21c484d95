import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { callUiStore } from '../home/homeHelpers'
import {
  drawerReplies,
  drawerSend,
  goTo,
  openBotPage,
  openDrawer,
  openSignedIn,
  pageReplies,
  pageSend,
  release,
  row,
  script,
  scriptRan,
  storedMessages,
  streamEnded,
  streamsStarted,
} from './companionHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})

const ERROR_MARK = '出错'
const REPLY_END = '慢慢来。'
const ALL = 400

interface Scenario {
  name: string
  /** Problems found; each counts as one wrong outcome. */
  run: () => Promise<string[]>
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
const toasts = (page: Page) => page.locator('.n-message').allInnerTexts()

// The drawer, on a page of the general context (conversation 701).
async function drawerAt(): Promise<Page> {
  const page = await openSignedIn(h, '#/stats')
  await openDrawer(page)
  await page.locator('.ai-drawer-title', { hasText: '随便聊聊' }).waitFor()
  return page
}
const lastDrawerReply = (page: Page) => drawerReplies(page).last()
const drawerIdle = (page: Page) => page.locator('.ai-drawer-send:not(.is-stop)').waitFor()
async function drawerGrowing(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const replies = document.querySelectorAll('.ai-drawer-msg.is-assistant')
    return (replies[replies.length - 1]?.textContent ?? '').trim().length > 0
  })
}

// The page, with conversation 701 open.
async function botPage(): Promise<Page> {
  const page = await openBotPage(h)
  await row(page, 701).and(page.locator('.is-open')).waitFor()
  return page
}
const pageIdle = (page: Page) => page.locator('.bot-send:not(.is-stop)').waitFor()
const pageGrowing = (page: Page) => page.locator('.bot-msg.is-writing .bot-caret').waitFor()

function check(problems: string[], ok: boolean, text: string): void {
  if (!ok) problems.push(text)
}

async function cutShownAsCut(page: Page, drawer: boolean, problems: string[], want: string): Promise<void> {
  if (drawer) {
    await drawerIdle(page)
    const text = await lastDrawerReply(page).innerText()
    check(problems, text.includes(want), `cut reply reads "${text}"`)
  } else {
    await pageIdle(page)
    await page.locator('.n-message', { hasText: want }).first().waitFor({ timeout: 10_000 }).catch(() => problems.push(`no toast ${want}`))
  }
}

const withPage = async (open: () => Promise<Page>, body: (page: Page, problems: string[]) => Promise<void>): Promise<string[]> => {
  await h.control('/__control/reset', {})
  const problems: string[] = []
  const page = await open()
  try {
    await body(page, problems)
    check(problems, !(await scriptRan(page)), 'a script ran')
  } finally {
    await page.context().close()
  }
  return problems
}

/** Stop, stall-then-stop, error, cut, no-done and split-utf8: the same roads in both views. */
function commonScenarios(where: 'drawer' | 'page'): Scenario[] {
  const drawer = where === 'drawer'
  const open = drawer ? drawerAt : botPage
  const send = (page: Page, text: string) => (drawer ? drawerSend(page, text) : pageSend(page, text))
  const growing = (page: Page) => (drawer ? drawerGrowing(page) : pageGrowing(page))
  const idle = (page: Page) => (drawer ? drawerIdle(page) : pageIdle(page))
  const stop = (page: Page) => page.locator(drawer ? '.ai-drawer-send.is-stop' : '.bot-send.is-stop').click()
  const lastReply = (page: Page) => (drawer ? lastDrawerReply(page) : pageReplies(page).last())

  const stopped = async (page: Page, problems: string[]) => {
    await idle(page)
    const text = await lastReply(page).innerText()
    check(problems, text.trim().length > 0 && !text.includes(ERROR_MARK), `stopped reply reads "${text}"`)
    check(problems, !text.includes(REPLY_END), 'a stopped reply reads as complete')
    check(problems, !(await toasts(page)).some((t) => t.includes('AI 出错')), 'an error shown for a stop')
    const entry = await streamEnded(h, 0, ['aborted'])
    check(problems, entry.end === 'aborted' || entry.left_at !== null, 'the stream did not close')
  }

  return [
    {
      name: `${where}: stop mid-reply`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { gate: true })
          await send(page, '讲个开头')
          await release(h, 3)
          await growing(page)
          await stop(page)
          await release(h, ALL)
          await stopped(page, problems)
        }),
    },
    {
      name: `${where}: a stall, then stop`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { stallAfter: 2 })
          await send(page, '讲个开头')
          await growing(page)
          await sleep(300)
          await stop(page)
          await stopped(page, problems)
        }),
    },
    {
      name: `${where}: an error after three pieces`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { errorAfter: 3, errorMessage: '模型过载' })
          await send(page, '讲个开头')
          if (drawer) await cutShownAsCut(page, true, problems, '（出错：模型过载）')
          else {
            await cutShownAsCut(page, false, problems, '模型过载')
            check(problems, (await lastReply(page).innerText()).trim().length > 0, 'the pieces before the error were lost')
          }
        }),
    },
    {
      name: `${where}: a cut connection`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { dropAfter: 3 })
          await send(page, '讲个开头')
          await cutShownAsCut(page, drawer, problems, drawer ? '（出错：' : 'AI 出错：')
        }),
    },
    {
      name: `${where}: a stream without done`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { variant: 'no-done' })
          await send(page, '讲个开头')
          await cutShownAsCut(page, drawer, problems, drawer ? '（出错：回复中断）' : 'AI 出错：回复中断')
          if (!drawer) check(problems, (await lastReply(page).innerText()).includes(REPLY_END), 'the text of a cut reply was lost')
        }),
    },
    {
      name: `${where}: characters split across reads`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { variant: 'split-utf8', chunkDelayMs: 10 })
          await send(page, '雾港的灯塔')
          await idle(page)
          const text = await lastReply(page).innerText()
          check(problems, text.includes('关于“雾港的灯塔”') && text.includes(REPLY_END) && !text.includes('\uFFFD'), `split reply reads "${text}"`)
        }),
    },
  ]
}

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
        await sleep(300)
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
      await h.control('/__control/reset', {})
      const problems: string[] = []
      const page = await openSignedIn(h, '#/stats')
      try {
        await h.control('/__control/faults', { method: 'POST', path: '/api/mobile/ai-bot/conversations/find-or-create', delayMs: 1500, times: 1 })
        await page.locator('.ai-fab').click()
        await page.locator('.ai-drawer-loading').waitFor()
        await goTo(page, '#/worldbuild/1', 'worldbuild')
        await page.locator('.ai-drawer-title', { hasText: '《雾港灯塔》设定' }).waitFor()
        await sleep(1800)
        check(problems, (await page.locator('.ai-drawer-title').innerText()) === '《雾港灯塔》设定', 'the slow bind took over the drawer')
        await drawerSend(page, '设定问题')
        await drawerIdle(page)
        const chats = await streamsStarted(h, 1)
        check(problems, chats[0]!.path.endsWith('/702/chat'), `sent into ${chats[0]!.path}`)
      } finally {
        await page.context().close()
      }
      return problems
    },
  },
]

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
  it('the drawer and the page keep every reply to its conversation and never show a cut as complete', async () => {
    const scenarios = [...commonScenarios('drawer'), ...drawerOnly, ...commonScenarios('page'), ...pageOnly]
    const failures: string[] = []
    for (const s of scenarios) {
      let problems: string[]
      try {
        problems = await s.run()
      } catch (error) {
        problems = [`failed: ${error instanceof Error ? error.message.split('\n')[0] : String(error)}`]
      }
      if (problems.length) failures.push(`${s.name}: ${problems.join('; ')}`)
    }
    recordSummary(`RELIABILITY companion_stream scenarios=${scenarios.length} wrong=${failures.length}`)
    expect(failures).toEqual([])
  }, 900_000)
})
