import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { globToRegExp } from '../../../../devservice/src/faults'
import { recordSummary, startHarness, type Harness } from '../harness'
import { adoptShared, leaveShared, sharedPage } from '../sharedPage'
import { pageReplies, pageSend, script, streamEnded } from '../companion/companionHelpers'
import { ASK_PATH, CONTINUE_PATH, selectText } from '../editor-ai/aiHelpers'
import { asUser, roomWith } from '../room-pages/roomHelpers'
import { card, CHAT_STREAM } from '../worldbuild/worldbuildHelpers'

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
  await leaveShared(h)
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
  /** Makes the path's requests (GET unless named) fail until the faults are cleared. */
  apply(page: Page, path: string, method?: string): Promise<void>
  /** Whether the page's own routes play it, which go with the page's `unrouteAll`. */
  routed?: boolean
}

const fault = (rule: Record<string, unknown>) => async (_page: Page, path: string, method = 'GET') => {
  await h.control('/__control/faults', { method, path, ...rule })
}

const KINDS: FailureKind[] = [
  { name: 'connection reset', says: '网络连接失败，请检查网络', apply: fault({ mode: 'reset' }) },
  { name: 'answer cut short', says: '网络连接失败，请检查网络', apply: fault({ mode: 'cut' }) },
  { name: '500 without message', says: '服务返回错误（500）', apply: fault({ status: 500 }) },
  {
    name: 'HTML 502 from a proxy',
    says: '服务返回错误（502）',
    routed: true,
    async apply(page, path, method = 'GET') {
      const re = globToRegExp(path)
      await page.route(
        (url) => re.test(url.pathname),
        (route) =>
          route.request().method() === method
            ? route.fulfill({ status: 502, contentType: 'text/html', body: '<html><body><h1>502 Bad Gateway</h1><hr>nginx</body></html>' })
            : route.fallback(),
      )
    },
  },
  { name: 'a Chinese message', says: '服务正在维护，请稍后再试', apply: fault({ status: 500, message: '服务正在维护，请稍后再试' }) },
  { name: 'malformed data under code 200', says: '服务返回了无法识别的数据', apply: fault({ data: 'not an object' }) },
]

/** Removes what a kind did to the page and the stand-in. */
async function clearFault(page: Page, kind: FailureKind): Promise<void> {
  await h.control('/__control/faults', undefined, 'DELETE')
  if (kind.routed) await page.unrouteAll()
}

/**
 * The author's page in a browser set to English, at "#/about". One per author for the whole file:
 * later calls take it there from the last test's route with its storage back to the session.
 */
async function englishPage(userId = 1): Promise<Page> {
  if (englishPages.has(userId)) {
    const page = await sharedPage(h, '#/about', userId)
    await page.locator('.about-page').waitFor()
    return page
  }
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
  await h.signIn(page, userId)
  await page.goto('about:blank')
  await h.open(page, '#/about')
  await page.locator('.about-page').waitFor()
  adoptShared(h, page, userId)
  englishPages.add(userId)
  return page
}
const englishPages = new Set<number>()

interface RowResult {
  english: string[]
  blank: boolean
  wrong: string | null
}

async function failRoute(page: Page, kind: FailureKind, hash: string, path: string): Promise<RowResult> {
  // From a page that loads none of the main calls, so nothing of the last route is still shown.
  const mark = await page.evaluate(async (sel) => {
    location.hash = '#/about'
    await new Promise<void>((resolve, reject) => {
      const giveUp = performance.now() + 30_000
      const tick = () => {
        if (location.hash === '#/about' && document.querySelector('.about-page') && !document.querySelector(sel)) resolve()
        else if (performance.now() > giveUp) reject(new Error('the about page did not come back'))
        else requestAnimationFrame(tick)
      }
      tick()
    })
    return (window as unknown as { __toasts: string[] }).__toasts.length
  }, FAILURE)
  await kind.apply(page, path)
  const row = await page.evaluate(
    async ([to, sel, said, from]) => {
      location.hash = to
      const shown = await new Promise<boolean>((resolve) => {
        // A bound for a page that never says it: the row then counts as blank.
        const giveUp = setTimeout(() => resolve(false), 20_000)
        const tick = () => {
          if (location.hash !== to || !document.querySelector(sel)) return void requestAnimationFrame(tick)
          clearTimeout(giveUp)
          resolve(true)
        }
        tick()
      })
      // Two frames more: a toast raised with the failure block is on screen by then.
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
      return {
        shown,
        failure: shown ? (document.querySelector<HTMLElement>(sel)?.innerText ?? '') : '',
        texts: [
          ...(window as unknown as { __toasts: string[] }).__toasts.slice(from),
          ...[...document.querySelectorAll<HTMLElement>(said)].map((el) => el.innerText),
        ],
      }
    },
    [hash, FAILURE, SAID, mark] as const,
  )
  await clearFault(page, kind)
  return {
    english: row.texts.flatMap(latinRuns),
    blank: !row.shown,
    wrong: !row.shown || row.failure.includes(kind.says) ? null : row.failure.replace(/\s+/g, ' '),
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
  })
})

const toastCount = (page: Page) => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts.length)
/** Words a page uses when it says that something failed. */
const FAILURE_WORDS = /失败|出错|中断|错误|无法|请在桌面应用/

/** The texts shown in `sel` now. */
const textsIn = (page: Page, sel: string) => page.evaluate((q) => [...document.querySelectorAll<HTMLElement>(q)].map((el) => el.innerText), sel)

/**
 * In the page: the toasts since `from`, and the texts of `sel` beyond `before` (a text shown already,
 * and still the same, is not news).
 */
function saidSince([from, sel, before]: readonly [number, string, string[]]): string[] {
  const left = [...before]
  const shown = [...document.querySelectorAll<HTMLElement>(sel)].map((el) => el.innerText)
  return [
    ...(window as unknown as { __toasts: string[] }).__toasts.slice(from),
    ...shown.filter((t) => {
      const i = left.indexOf(t)
      if (i < 0) return true
      left.splice(i, 1)
      return false
    }),
  ]
}

/**
 * Runs an action that fails and waits until the page says so: a toast since the action, or a new
 * text with a failure word in the failure places or `places`. Answers what it newly said there.
 */
async function saidAfter(page: Page, action: () => Promise<void>, places: string[] = []): Promise<string[]> {
  const where = [SAID, ...places].join(', ')
  const args = [await toastCount(page), where, await textsIn(page, where)] as const
  await action()
  await page
    .waitForFunction(
      ([fn, words, a]) => (new Function(`return (${fn})`)() as typeof saidSince)(a).some((t) => new RegExp(words).test(t)),
      [saidSince.toString(), FAILURE_WORDS.source, args] as const,
      { timeout: 15_000 },
    )
    .catch(() => undefined)
  return page.evaluate(saidSince, args)
}

/** One row of a failed action: the failure is said, and in Chinese. */
function judge(name: string, texts: string[], problems: string[]): void {
  totals.failures++
  if (!texts.some((t) => FAILURE_WORDS.test(t))) {
    totals.blank++
    problems.push(`${name}: no word of the failure in ${JSON.stringify(texts)}`)
  }
  const english = texts.flatMap(latinRuns)
  if (english.length) {
    totals.english++
    problems.push(`${name}: English on screen: ${english.join(' ')}`)
  }
}

/** The ways a stream breaks, as the stand-in plays them on the next stream of a path. */
const STREAM_FAULTS: [name: string, rule: Record<string, unknown>][] = [
  ['HTTP 500', { status: 500 }],
  ['a dropped stream', { dropAfter: 1 }],
  ['an error event', { errorAfter: 1 }],
  ['a data: null frame', { errorAfter: 2, variant: 'null-data' }],
]

const streamsSoFar = async () => (await h.control<unknown[]>('/__control/streams/log')).length

/** Plays each stream fault on `path` under `action`, one after another on the same page. */
async function streamRows(page: Page, what: string, path: string, action: () => Promise<void>, places: string[], problems: string[]): Promise<void> {
  for (const [name, rule] of STREAM_FAULTS) {
    const index = await streamsSoFar()
    await h.control('/__control/streams', { path, times: 1, chunkDelayMs: 2, ...rule })
    const texts = await saidAfter(
      page,
      async () => {
        await action()
        await streamEnded(h, index)
      },
      places,
    )
    judge(`${what} after ${name}`, texts, problems)
  }
}

describe('author text of failed streams beyond Tuli', () => {
  it('continue writing, the AI tab’s question, polish and the check read in Chinese after each fault', async () => {
    const page = await englishPage()
    await page.evaluate(() => (location.hash = '#/editor/1/101'))
    await page.locator('.editor-page .ProseMirror').waitFor()
    const problems: string[] = []
    await streamRows(
      page,
      'continue writing',
      CONTINUE_PATH,
      async () => {
        await page.locator('.action-continue:not([disabled])').click()
      },
      [],
      problems,
    )
    await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
    const tab = page.locator('.tool-dock-panel .ai-tab')
    await tab.waitFor()
    let asked = 0
    await streamRows(
      page,
      'a chapter question',
      ASK_PATH,
      async () => {
        // "问" again once the last answer has ended.
        await tab.locator('.ai-ask-send', { hasText: '问' }).waitFor()
        await tab.locator('.ai-input').fill(`第${++asked}个问题`)
        await tab.locator('.ai-ask-send').click()
      },
      ['.tool-dock-panel .ai-bubble.is-assistant'],
      problems,
    )

    // Polish and the check answer JSON, and fail the ways any call does.
    await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
    const menuOnSelection = async () => {
      await selectText(page, '雾大得连码头的缆绳都看不清。')
      await page.waitForFunction(() => {
        const { state } = (document.querySelector('.ProseMirror') as unknown as { editor: { state: { selection: { empty: boolean } } } }).editor
        return !state.selection.empty
      })
      const box = await page.locator('.ProseMirror').boundingBox()
      await page.locator('.md-area').dispatchEvent('contextmenu', { clientX: box!.x + 40, clientY: box!.y + 40, button: 2 })
      await page.locator('.ecm-polish').click()
    }
    for (const kind of KINDS) {
      await kind.apply(page, '**/notebook/polish', 'POST')
      const texts = await saidAfter(page, menuOnSelection, ['.polish-panel'])
      judge(`polish by ${kind.name}`, texts, problems)
      if (!texts.some((t) => t.includes(`润色失败：${kind.says}`))) problems.push(`polish by ${kind.name}: not "${kind.says}" in ${JSON.stringify(texts)}`)
      await clearFault(page, kind)
    }
    await page.locator('.action-check').click()
    for (const kind of KINDS) {
      await kind.apply(page, '**/consistency-check', 'POST')
      const scope = page.locator('.consistency-panel .cp-scope[data-scope="current"]')
      // The failure toasts of the rows before stack up over this card until each one's time is up:
      // the click goes to the card itself, as what the row asks is what the failure then says.
      const texts = await saidAfter(page, () => scope.dispatchEvent('click'), ['.consistency-panel'])
      judge(`the check by ${kind.name}`, texts, problems)
      if (!texts.some((t) => t.includes(`检文失败：${kind.says}`))) problems.push(`the check by ${kind.name}: not "${kind.says}" in ${JSON.stringify(texts)}`)
      await scope.waitFor()
      await clearFault(page, kind)
    }
    expect(problems).toEqual([])
  })

  it('a character chat reads in Chinese after each stream fault', async () => {
    const page = await englishPage()
    await page.evaluate(() => (location.hash = '#/worldbuild/1'))
    await card(page, '沈棠').hover()
    await card(page, '沈棠').locator('.wb-act.is-chat').click()
    const dialog = page.locator('.wb-chat')
    await dialog.locator('.wb-chat-name', { hasText: '沈棠' }).waitFor()
    const problems: string[] = []
    let said = 0
    await streamRows(
      page,
      'a character chat',
      CHAT_STREAM,
      async () => {
        await dialog.locator('.wb-chat-send').waitFor()
        await dialog.locator('textarea').fill(`第${++said}句`)
        await dialog.locator('textarea').press('Enter')
      },
      ['.wb-chat-error', '.wb-bubble.is-assistant'],
      problems,
    )
    expect(problems).toEqual([])
  })
})

// Outside the desktop app every action that needs the shell says so in Chinese.
describe('shell actions in a browser', () => {
  it('the update check, the start of a sprint and the 小窗 button say they need the desktop app', async () => {
    const room = await roomWith(asUser(h), 1, [33])
    await h.control('/__control/rooms', { countdown_seconds: 0 })
    const page = await englishPage()
    const problems: string[] = []
    judge('the update check', await saidAfter(page, () => page.locator('.ab-check').click(), ['.ab-update-message']), problems)

    await page.evaluate((to) => (location.hash = to), `#/room/${room.id}`)
    await page.locator('.lobby-start').waitFor()
    judge('the start of a sprint', await saidAfter(page, () => page.locator('.lobby-start').click()), problems)
    await page.locator('.room-overlay').waitFor()
    judge('the 小窗 button', await saidAfter(page, () => page.locator('.room-overlay').click()), problems)
    expect(problems).toEqual([])
  })
})

describe('author text of the about and review pages', () => {
  it('a legal text and the review page’s list, failed each way, read in Chinese', async () => {
    // Two pages more than the route table's.
    totals.pages += 2
    const problems: string[] = []
    const about = await englishPage()
    for (const kind of KINDS) {
      await kind.apply(about, '/api/mobile/conventions/*')
      const texts = await saidAfter(about, () => about.locator('.ab-row', { hasText: '隐私政策' }).click(), ['.legal-error'])
      judge(`隐私政策 by ${kind.name}`, texts, problems)
      if (!texts.some((t) => t.includes(`加载失败：${kind.says}`))) problems.push(`隐私政策 by ${kind.name}: not "${kind.says}" in ${JSON.stringify(texts)}`)
      await clearFault(about, kind)
      await about.keyboard.press('Escape')
      await about.locator('.legal-modal').waitFor({ state: 'detached' })
    }

    // The reviewer's own page, for an administrator.
    const admin = await englishPage(2)
    for (const kind of KINDS) {
      const row = await failRoute(admin, kind, '#/admin/feedback', '/api/mobile/admin/feedback')
      totals.failures++
      if (row.english.length) {
        totals.english++
        problems.push(`反馈审核 by ${kind.name}: English on screen: ${row.english.join(' ')}`)
      }
      if (row.blank) {
        totals.blank++
        problems.push(`反馈审核 by ${kind.name}: the failed load shows no failure`)
      }
      if (row.wrong) problems.push(`反馈审核 by ${kind.name}: the failure reads "${row.wrong}", not "${kind.says}"`)
    }
    expect(problems).toEqual([])
  })
})
