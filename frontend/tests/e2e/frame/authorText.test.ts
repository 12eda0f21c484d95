import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { globToRegExp } from '../../../../devservice/src/faults'
import { recordSummary, startHarness, type Harness } from '../harness'
import { pageReplies, pageSend, script, streamEnded } from '../companion/companionHelpers'

// Every page the author reads is Chinese, whatever the system's language: each route's main load
// fails in each way a service or a network can fail, in a browser set to English, and what the
// page then says (toasts, the failure block, inline errors) holds no English beyond product names
// and key names; a failed load is never shown as an empty page.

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

/** Words that are names, keys or marks the author knows; any other Latin run is English on screen. */
const ALLOWED = new Set(['Quillora', 'Forgeloom', 'Tuli', 'Ask', 'Edit', 'Agent', 'Ctrl', 'Shift', 'Alt', 'Enter', 'AI', 'Q', 'A', 'Bug', 'ADMIN', 'online'])
const latinRuns = (text: string) => (text.match(/[A-Za-z]+/g) ?? []).filter((w) => !ALLOWED.has(w))

/** Where a page says that its load failed. */
const FAILURE = '.load-failure, .detail-failed'
/** What a page says to the author about a failure: the block, toasts and inline errors. */
const SAID = `${FAILURE}, .n-message, [class*="error"], [class*="failed"], [class*="status-line"]`

// route name, hash and the main load's request (a stand-in path glob).
const ROUTES: [name: string, hash: string, path: string][] = [
  ['书架', '#/workspace', '/api/mobile/notebook/my/books'],
  ['开始创作', '#/create', '/api/mobile/notebook/my/books'],
  ['我的大纲', '#/outline', '/api/mobile/outline/my'],
  ['大纲详情', '#/outline/1', '/api/mobile/outline/1'],
  ['编辑器', '#/editor/1/101', '/api/mobile/notebook/books/1/structure'],
  ['笔记本', '#/notebook/1', '/api/mobile/notebook/my/books'],
  ['自定义笔记本', '#/custom-notebook/601', '/api/mobile/custom-notebooks/601/notes'],
  ['拼字房间', '#/room', '/api/mobile/rooms'],
  ['房间', '#/room/1', '/api/mobile/rooms/1'],
  ['圈内快报', '#/announcements', '/api/mobile/industry/announcements'],
  ['码字统计', '#/stats', '/api/mobile/me/writing-activity'],
  ['排行榜', '#/leaderboard', '/api/mobile/leaderboard/writers'],
  ['我的', '#/profile', '/api/mobile/me/profile'],
  ['消息', '#/notifications', '/api/mobile/notifications'],
  ['回收站', '#/trash', '/api/mobile/trash'],
  ['设定选书', '#/worldbuild', '/api/mobile/notebook/my/books'],
  ['设定', '#/worldbuild/1', '/api/mobile/worldbuild/books/1/settings'],
  ['Tuli', '#/ai-bot', '/api/mobile/ai-bot/conversations'],
  ['好友', '#/friends', '/api/mobile/social/conversations'],
  ['练笔', '#/practice', '/api/mobile/practices/types'],
  ['练笔题型', '#/practice/types/senses', '/api/mobile/practices/types/senses/active'],
  ['练笔作品', '#/practice/topics/6', '/api/mobile/practices/topics/6'],
  ['我的练习', '#/practice/my', '/api/mobile/practices/my/topics'],
  ['挑战赛', '#/practice/challenges', '/api/mobile/practices/challenges'],
  ['反馈与建议', '#/feedback', '/api/mobile/feedback'],
]

interface FailureKind {
  name: string
  /** What the failure block says after "加载失败：". */
  says: string
  /** Makes the path's requests fail until the faults are cleared. */
  apply(page: Page, path: string): Promise<void>
}

const fault = (rule: Record<string, unknown>) => async (_page: Page, path: string) => {
  await h.control('/__control/faults', { method: 'GET', path, ...rule })
}

const KINDS: FailureKind[] = [
  { name: 'connection reset', says: '网络连接失败，请检查网络', apply: fault({ mode: 'reset' }) },
  { name: 'answer cut short', says: '网络连接失败，请检查网络', apply: fault({ mode: 'cut' }) },
  { name: '500 without message', says: '服务返回错误（500）', apply: fault({ status: 500 }) },
  {
    name: 'HTML 502 from a proxy',
    says: '服务返回错误（502）',
    async apply(page, path) {
      const re = globToRegExp(path)
      await page.route(
        (url) => re.test(url.pathname),
        (route) =>
          route.request().method() === 'GET'
            ? route.fulfill({ status: 502, contentType: 'text/html', body: '<html><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>' })
            : route.fallback(),
      )
    },
  },
  { name: 'a Chinese message', says: '服务正在维护，请稍后再试', apply: fault({ status: 500, message: '服务正在维护，请稍后再试' }) },
  { name: 'malformed data under code 200', says: '服务返回了无法识别的数据', apply: fault({ data: 'not an object' }) },
]

async function englishPage(): Promise<Page> {
  const context = await h.newContext({ locale: 'en-US' })
  const page = await context.newPage()
  await context.addInitScript(() => {
    // Toasts come and go; every one shown is kept for the check.
    const said: string[] = ((window as unknown as { __toasts: string[] }).__toasts = [])
    new MutationObserver(() => {
      for (const el of document.querySelectorAll<HTMLElement>('.n-message')) {
        if (el.dataset.seen) continue
        el.dataset.seen = '1'
        said.push(el.textContent ?? '')
      }
    }).observe(document, { subtree: true, childList: true, characterData: true })
  })
  await page.goto(`${h.origin}/favicon.svg`)
  await h.signIn(page)
  await page.goto('about:blank')
  await h.open(page, '#/about')
  await page.locator('.about-page').waitFor()
  return page
}

interface RowResult {
  english: string[]
  blank: boolean
  wrong: string | null
}

async function failRoute(page: Page, kind: FailureKind, hash: string, path: string): Promise<RowResult> {
  // From a page that loads none of the main calls, so nothing of the last route is still shown.
  await page.evaluate(() => (location.hash = '#/about'))
  await page.waitForFunction((sel) => location.hash === '#/about' && !!document.querySelector('.about-page') && !document.querySelector(sel), FAILURE)
  const mark = await page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts.length)
  await kind.apply(page, path)
  await page.evaluate((to) => (location.hash = to), hash)
  let blank = false
  try {
    await page.waitForFunction(([to, sel]) => location.hash === to && !!document.querySelector(sel!), [hash, FAILURE] as const, { timeout: 20_000 })
  } catch {
    blank = true
  }
  const texts = await page.evaluate(
    ([sel, from]) => [
      ...(window as unknown as { __toasts: string[] }).__toasts.slice(from as number),
      ...[...document.querySelectorAll<HTMLElement>(sel as string)].map((el) => el.innerText),
    ],
    [SAID, mark] as const,
  )
  const failure = blank ? '' : await page.locator(FAILURE).first().innerText()
  await h.control('/__control/faults', undefined, 'DELETE')
  await page.unrouteAll()
  return {
    english: texts.flatMap(latinRuns),
    blank,
    wrong: blank || failure.includes(kind.says) ? null : failure.replace(/\s+/g, ' '),
  }
}

const totals = { pages: ROUTES.length, failures: 0, english: 0, blank: 0 }
afterAll(() => {
  recordSummary(`RELIABILITY author_text pages=${totals.pages} failures=${totals.failures} english=${totals.english} blank=${totals.blank}`)
})

describe('author text under failures', () => {

  it.each(KINDS.map((k) => [k.name, k] as const))('every route says a main load failed by %s in Chinese', async (_name, kind) => {
    const page = await englishPage()
    const problems: string[] = []
    for (const [name, hash, path] of ROUTES) {
      const row = await failRoute(page, kind, hash, path)
      totals.failures++
      if (row.english.length) {
        totals.english++
        problems.push(`${name}: English on screen: ${row.english.join(' ')}`)
      }
      if (row.blank) {
        totals.blank++
        problems.push(`${name}: the failed load shows no failure`)
      }
      if (row.wrong) problems.push(`${name}: the failure reads "${row.wrong}", not "${kind.says}"`)
    }
    expect(problems).toEqual([])
    await page.context().close()
  })
})

describe('numbers and dates in an English browser', () => {
  it.each([
    ['the ranking', '#/leaderboard', '.rank-row .words-number', /^2,650,000$/],
    ['a setting card', '#/worldbuild/1', '.wb-card-date', /^\d{4}\/\d{1,2}\/\d{1,2}$/],
  ])('%s reads the Chinese way', async (_name, hash, selector, shape) => {
    const page = await englishPage()
    await page.evaluate((to) => (location.hash = to), hash)
    await page.locator(selector).first().waitFor()
    const first = await page.locator(selector).first().innerText()
    expect(first.trim()).toMatch(shape)
    await page.context().close()
  })
})

// A reply stream of Tuli's page fails: what the page then says (toast, the reply's own error) is Chinese.
describe('author text of a failed reply stream', () => {
  it('reads in Chinese after an HTTP 500, a dropped stream, an error event and a null frame', async () => {
    const page = await englishPage()
    await page.evaluate(() => (location.hash = '#/ai-bot'))
    await page.locator('.bot-row').first().waitFor()
    const problems: string[] = []
    const kinds: [string, Record<string, unknown>][] = [
      ['HTTP 500', { status: 500 }],
      ['a dropped stream', { dropAfter: 1 }],
      ['an error event', { errorAfter: 1 }],
      ['a data: null frame', { errorAfter: 2, variant: 'null-data' }],
    ]
    for (const [i, [name, rule]] of kinds.entries()) {
      await script(h, { chunkDelayMs: 2, ...rule })
      const mark = await page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts.length)
      const replies = await pageReplies(page).count()
      await pageSend(page, `第${i + 1}个问题`)
      await streamEnded(h, i)
      await page.locator('.bot-send:not(.is-stop)').waitFor()
      // The failure is said by a toast or in the reply; either ends the wait.
      await page.waitForFunction(
        ([from, before]) =>
          (window as unknown as { __toasts: string[] }).__toasts.length > (from as number) ||
          document.querySelectorAll('.bot-msg.is-assistant:not(.is-writing)').length > (before as number),
        [mark, replies] as const,
      )
      const texts = await page.evaluate(
        ([sel, from, before]) => [
          ...(window as unknown as { __toasts: string[] }).__toasts.slice(from as number),
          ...[...document.querySelectorAll<HTMLElement>('.bot-msg.is-assistant:not(.is-writing)')].slice(before as number).map((el) => el.innerText),
          ...[...document.querySelectorAll<HTMLElement>(sel as string)].map((el) => el.innerText),
        ],
        [SAID, mark, replies] as const,
      )
      totals.failures++
      if (!texts.some((t) => /失败|出错|中断|错误|无法/.test(t))) {
        totals.blank++
        problems.push(`${name}: no word of the failure in ${JSON.stringify(texts)}`)
      }
      const english = texts.flatMap(latinRuns)
      if (english.length) {
        totals.english++
        problems.push(`${name}: English on screen: ${english.join(' ')}`)
      }
    }
    expect(problems).toEqual([])
    await page.context().close()
  })
})
