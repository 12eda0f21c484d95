import { afterAll, beforeAll, expect } from 'vitest'
import type { Page } from 'playwright-core'
import { LOCAL_ERROR_TEXT } from '@/http'
import { recordSummary, startHarness, type Harness } from '../harness'
import { isShared, leaveShared, ROW_TOAST } from '../sharedPage'
import { pagesTextMatrix, type TextFault } from '../pagesText'
import { drawerReplies, drawerSend, freshCompanionAt, openBotPage, openDrawer, pageReplies, pageSend, release, row, script, scriptRan, streamEnded } from './companionHelpers'

// Companion streams under faults, in two files (the drawer; the page), each with its own stand-in.
// Both run the same roads through a reply (stop, stall, error, cut, no end, split characters) and
// each adds its own; their RELIABILITY lines add up.

export let h: Harness
let matrix: ReturnType<typeof pagesTextMatrix> | null = null

export function useStreamRun(): void {
  matrix = pagesTextMatrix()
  beforeAll(async () => {
    h = await startHarness()
  })
  afterAll(async () => {
    await h?.close()
  })
}

export const ERROR_MARK = '出错'
export const REPLY_END = '慢慢来。'
export const ALL = 400

export interface Scenario {
  name: string
  /** A row of the pages' text matrix too: what a problem found here does to the author's text. */
  text?: TextFault
  /** Problems found; each counts as one wrong outcome. */
  run: () => Promise<string[]>
}

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))
export const toasts = (page: Page) => page.locator(ROW_TOAST).allInnerTexts()

// The drawer, on a page of the general context (conversation 701), opened for the first time. The
// about page is one of those, and the shared page's resting place between rows: no page to load.
export async function drawerAt(): Promise<Page> {
  const page = await freshCompanionAt(h, '#/about')
  await openDrawer(page)
  await page.locator('.ai-drawer-title', { hasText: '随便聊聊' }).waitFor()
  return page
}
export const lastDrawerReply = (page: Page) => drawerReplies(page).last()
export const drawerIdle = (page: Page) => page.locator('.ai-drawer-send:not(.is-stop)').waitFor()
export async function drawerGrowing(page: Page): Promise<void> {
  await page.waitForFunction(() => {
    const replies = document.querySelectorAll('.ai-drawer-msg.is-assistant')
    return (replies[replies.length - 1]?.textContent ?? '').trim().length > 0
  })
}

// The page, with conversation 701 open.
export async function botPage(): Promise<Page> {
  const page = await openBotPage(h)
  await row(page, 701).and(page.locator('.is-open')).waitFor()
  return page
}
export const pageIdle = (page: Page) => page.locator('.bot-send:not(.is-stop)').waitFor()
export const pageGrowing = (page: Page) => page.locator('.bot-msg.is-writing .bot-caret').waitFor()

export function check(problems: string[], ok: boolean, text: string): void {
  if (!ok) problems.push(text)
}

async function cutShownAsCut(page: Page, drawer: boolean, problems: string[], want: string): Promise<void> {
  if (drawer) {
    await drawerIdle(page)
    // What arrived stays, with the failure after it.
    const text = (await lastDrawerReply(page).innerText()).trim()
    check(problems, text.endsWith(want) && text.length > want.length, `cut reply reads "${text}"`)
  } else {
    await pageIdle(page)
    await page.locator(ROW_TOAST, { hasText: want }).first().waitFor({ timeout: 10_000 }).catch(() => problems.push(`no toast ${want}`))
    const shown = await toasts(page)
    check(problems, shown.some((t) => t.trim() === want), `toasts read ${JSON.stringify(shown)}`)
  }
}

export const withPage = async (open: () => Promise<Page>, body: (page: Page, problems: string[]) => Promise<void>): Promise<string[]> => {
  // What the last row's page still sends lands before the stand-in starts again, not after.
  await leaveShared(h)
  await h.control('/__control/reset', {})
  const problems: string[] = []
  const page = await open()
  try {
    await body(page, problems)
    check(problems, !(await scriptRan(page)), 'a script ran')
  } finally {
    if (!isShared(page)) await page.context().close()
  }
  return problems
}

/** Stop, stall-then-stop, error, cut, no-done and split-utf8: the same roads in both views. */
export function commonScenarios(where: 'drawer' | 'page'): Scenario[] {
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
          await streamEnded(h, 0, ['stalled'])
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
          await cutShownAsCut(page, drawer, problems, drawer ? '（出错：模型过载）' : '模型过载')
          if (!drawer) check(problems, (await lastReply(page).innerText()).trim().length > 0, 'the pieces before the error were lost')
        }),
    },
    {
      name: `${where}: a cut connection`,
      text: 'misplaced',
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { dropAfter: 3 })
          await send(page, '讲个开头')
          // A broken connection is an error of its own, told in the app's words for it.
          await cutShownAsCut(page, drawer, problems, drawer ? `（出错：${LOCAL_ERROR_TEXT.network}）` : LOCAL_ERROR_TEXT.network)
        }),
    },
    {
      name: `${where}: a stream without done`,
      run: () =>
        withPage(open, async (page, problems) => {
          await script(h, { variant: 'no-done', chunkDelayMs: 2 })
          await send(page, '讲个开头')
          await cutShownAsCut(page, drawer, problems, drawer ? '（出错：回复中断）' : 'AI 出错：回复中断')
          check(problems, (await lastReply(page).innerText()).includes(REPLY_END), 'the text of a cut reply was lost')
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


/** Runs every scenario, whatever the ones before it found, and leaves the file's summary line. */
export async function runScenarios(scenarios: Scenario[]): Promise<void> {
  const failures: string[] = []
  for (const s of scenarios) {
    let problems: string[]
    try {
      problems = await s.run()
    } catch (error) {
      problems = [`failed: ${error instanceof Error ? error.message.split('\n')[0] : String(error)}`]
    }
    if (problems.length) failures.push(`${s.name}: ${problems.join('; ')}`)
    if (s.text) matrix?.note(s.name, s.text, problems)
  }
  recordSummary(`RELIABILITY companion_stream scenarios=${scenarios.length} wrong=${failures.length}`)
  expect(failures).toEqual([])
}
