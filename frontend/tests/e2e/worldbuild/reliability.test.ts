import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { requests } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { card, cardAction, CHAT_STREAM, openAt, quickReply, SETTINGS } from './worldbuildHelpers'

// Each scenario answers what went wrong: chat text in the wrong conversation or kept after an error,
// records stored twice, typed text lost, toasts or dialogs after the page was left.

let h: Harness
const results: { name: string; wrong: string[] }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  for (const r of results.filter((x) => x.wrong.length)) console.log(`  wrong in "${r.name}": ${r.wrong.join('; ')}`)
  const wrong = results.reduce((n, r) => n + r.wrong.length, 0)
  recordSummary(`RELIABILITY worldbuild_ai scenarios=${results.length} wrong=${wrong}`)
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
  await h.control('/__control/worldbuild', { imageDelayMs: 0 })
})

const chat = (page: Page) => page.locator('.wb-chat')
const assistantBubbles = (page: Page) => chat(page).locator('.wb-bubble.is-assistant')

async function scenario(name: string, run: (wrong: string[]) => Promise<void>): Promise<void> {
  const wrong: string[] = []
  await run(wrong)
  results.push({ name, wrong })
  expect(wrong).toEqual([])
}

async function openChat(page: Page, name: string): Promise<void> {
  await card(page, name).waitFor()
  await card(page, name).hover()
  await card(page, name).locator('.wb-act.is-chat').click()
  await chat(page).locator('.wb-chat-name', { hasText: name }).waitFor()
  await chat(page).locator('.wb-chat-list .wb-empty', { hasText: '载入历史中…' }).waitFor({ state: 'detached' })
}
async function say(page: Page, text: string): Promise<void> {
  await chat(page).locator('textarea').fill(text)
  await chat(page).locator('textarea').press('Enter')
  await chat(page).locator('.wb-bubble.is-user', { hasText: text }).waitFor()
}
async function closeChat(page: Page, wrong: string[]): Promise<void> {
  await chat(page).locator('.n-base-close').click()
  await chat(page).waitFor({ state: 'hidden', timeout: 5000 }).catch(() => wrong.push('the dialog did not close'))
}
/** Waits until the service's last chat stream has ended one way or another. */
async function streamEnded(): Promise<void> {
  await expect
    .poll(async () => {
      const log = await h.control<{ end: string | null; left_at: string | null }[]>('/__control/streams/log')
      const last = log.at(-1)
      return !!last && (last.end !== null || last.left_at !== null)
    }, { timeout: 20_000 })
    .toBe(true)
}
/** Whatever still speaks once the page is gone. */
async function afterLeaving(page: Page, wrong: string[]): Promise<void> {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))))
  const toasts = await page.locator('.n-message').allInnerTexts()
  if (toasts.length) wrong.push(`toasts after leaving: ${toasts.join(' / ')}`)
  if (await page.locator('.wb-chat, .wb-img-dialog').count()) wrong.push('a dialog after leaving')
}
const leave = async (page: Page) => {
  await page.evaluate(() => (location.hash = '#/workspace'))
  await page.waitForURL(/#\/workspace/)
  // The next page may still be loading: the world-building page is left once it is gone.
  await page.locator('.wb-page').waitFor({ state: 'detached' })
}
const back = async (page: Page) => {
  await page.evaluate(() => (location.hash = '#/worldbuild/1'))
  await card(page, '沈棠').waitFor()
}

describe('character chat under stream faults', () => {
  it('a stopped reply keeps what arrived, without an error line', async () => {
    await scenario('reply stopped', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, chunkDelayMs: 400, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '你在塔上看见了什么？')
      await chat(page).locator('.is-writing').waitFor()
      await chat(page).locator('.wb-chat-stop', { hasText: '停止' }).click()
      await chat(page).locator('.wb-chat-send').waitFor()
      if (!(await assistantBubbles(page).count())) wrong.push('the stopped text was dropped')
      if (await chat(page).locator('.wb-chat-error').count()) wrong.push('an error line after a stop')
      await page.context().close()
    })
  })

  it.each([
    ['cut', { dropAfter: 2, chunkDelayMs: 50 }, ''],
    ['failing after two pieces', { errorAfter: 2, errorMessage: '模型忙', chunkDelayMs: 50 }, '模型忙'],
  ])('a reply %s shows the error line and keeps none of its text', async (name, script, text) => {
    await scenario(`reply ${name}`, async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, times: 1, ...script })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '灯为什么灭了？')
      await chat(page).locator('.wb-chat-error', { hasText: text }).waitFor()
      await chat(page).locator('.wb-chat-send').waitFor()
      if (await assistantBubbles(page).count()) wrong.push('reply text kept after the error')
      await page.context().close()
    })
  })

  it('a stalled reply: the dialog still closes, and the next opening is clean', async () => {
    await scenario('stalled then closed', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, stallAfter: 1, chunkDelayMs: 0, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '还在吗？')
      await chat(page).locator('.is-writing').waitFor()
      await closeChat(page, wrong)
      await streamEnded()
      await openChat(page, '沈棠')
      if (await chat(page).locator('.is-writing, .wb-chat-error').count()) wrong.push('the stalled reply reached the next opening')
      await page.context().close()
    })
  })

  it('closed mid-reply and opened again: the old reply never arrives', async () => {
    await scenario('closed mid-reply', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, gate: true, chunkDelayMs: 0, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '第一句')
      await chat(page).locator('.wb-chat-stop').waitFor()
      await closeChat(page, wrong)
      await openChat(page, '沈棠')
      await h.control('/__control/streams/release', { count: 1000 })
      await streamEnded()
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)))
      if (await chat(page).locator('.is-writing').count()) wrong.push('the closed reply is being written')
      await page.context().close()
    })
  })

  it('the page left mid-reply: nothing speaks afterwards', async () => {
    await scenario('page left mid-reply', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, chunkDelayMs: 300, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '再见')
      await chat(page).locator('.is-writing').waitFor()
      await leave(page)
      await streamEnded()
      await afterLeaving(page, wrong)
      await page.context().close()
    })
  })

  it('another character opened after a slow history load was left, and mid-reply', async () => {
    await scenario('other character during a slow history load', async (wrong) => {
      await quickReply(h)
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '沈棠的问题')
      await chat(page).locator('.wb-bubble.is-assistant').first().waitFor()
      await chat(page).locator('.wb-chat-send').waitFor()
      await closeChat(page, wrong)
      // 沈棠's history, asked for again, is held until 周海生's chat is open, then answers.
      const session = (await requests(h, '/messages/stream', 'POST')).at(-1)!.path.replace(/\/messages\/stream$/, '')
      const slow = await holdNext(page, 'GET', session)
      await card(page, '沈棠').hover()
      await card(page, '沈棠').locator('.wb-act.is-chat').click()
      await slow.arrived
      await chat(page).locator('.wb-empty', { hasText: '载入历史中…' }).waitFor()
      await leave(page)
      await back(page)
      await openChat(page, '周海生')
      const answered = page.waitForEvent('requestfinished', (r) => new URL(r.url()).pathname === session)
      slow.release()
      await answered
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)))
      if (await chat(page).locator('.wb-bubble', { hasText: '沈棠的问题' }).count()) wrong.push('沈棠 history in 周海生 chat')
      await page.context().close()
    })
    await scenario('other character mid-reply', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, gate: true, chunkDelayMs: 0, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '给沈棠的话')
      await chat(page).locator('.wb-chat-stop').waitFor()
      await closeChat(page, wrong)
      await openChat(page, '周海生')
      await h.control('/__control/streams/release', { count: 1000 })
      await streamEnded()
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)))
      const shown = await chat(page).locator('.wb-bubble').count()
      if (shown) wrong.push(`${shown} bubbles of 沈棠's reply in 周海生 chat`)
      await page.context().close()
    })
  })

  it('a chapter draft answered 402 warns and opens nothing', async () => {
    await scenario('draft answered 402', async (wrong) => {
      await quickReply(h)
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '讲讲那一夜')
      await chat(page).locator('.wb-chat-convert').waitFor()
      await chat(page).locator('.wb-chat-send').waitFor()
      await h.control('/__control/worldbuild', { chatUsed: 30 })
      await chat(page).locator('.wb-chat-convert').click()
      await page.locator('.n-message', { hasText: '今日角色对话次数已用完' }).waitFor()
      if (!(await page.locator('.n-message--warning-type', { hasText: '今日角色对话次数已用完' }).count())) wrong.push('402 not a warning')
      if (await page.locator('.wb-chat-draft').count()) wrong.push('a draft dialog after 402')
      await page.context().close()
    })
  })
})

describe('images and records under faults', () => {
  const openImages = async (page: Page, name: string) => {
    await card(page, name).hover()
    await card(page, name).locator('.wb-act.is-image').click()
  }

  it('a generation left by a route change shows nothing, and its image is in the history next time', async () => {
    await scenario('generation left by a route change', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      await openImages(page, '沈棠')
      // The painting is held until the page is left, then answers.
      const painting = await holdNext(page, 'POST', '/generate-image')
      await page.locator('.wb-img-generate').click()
      await painting.arrived
      await page.locator('.wb-img-shimmer').waitFor()
      await leave(page)
      const answered = page.waitForEvent('requestfinished', (r) => r.url().includes('/generate-image'))
      painting.release()
      await answered
      await afterLeaving(page, wrong)
      await back(page)
      await openImages(page, '沈棠')
      await page
        .locator('.wb-img-history .wb-img-label', { hasText: '历史出图（1）' })
        .waitFor({ timeout: 5000 })
        .catch(() => wrong.push('the kept image is not in the history'))
      await page.context().close()
    })
  })

  it.each([
    ['answered 402', { imageUsed: 20 }, '额度已用完', '额度已用完'],
    ['withheld by review', { auditBlocked: { blocked: 1, returned: 0 } }, '生成的图均不符合平台规范，已全部屏蔽（未扣配额）', '生成成功但没拿到图片，请重试'],
  ])('a generation %s warns and shows no image', async (name, control, warning, line) => {
    await scenario(`generation ${name}`, async (wrong) => {
      await h.control('/__control/worldbuild', control)
      const page = await openAt(h, '#/worldbuild/1?type=place')
      await card(page, '灯塔').waitFor()
      await openImages(page, '灯塔')
      await page.locator('.wb-img-generate').click()
      await page.locator('.wb-img-error', { hasText: line }).waitFor()
      await page.locator('.n-message', { hasText: warning }).waitFor()
      if (!(await page.locator('.n-message--warning-type', { hasText: warning }).count())) wrong.push('not a warning')
      if (await page.locator('.wb-img-cand').count()) wrong.push('a candidate shown')
      await page.context().close()
    })
  })

  it('extraction with one failing create, then a retry, stores each record once', async () => {
    await scenario('extraction retry', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1?type=item')
      await card(page, '未寄出的信').waitFor()
      await page.locator('.wb-extract-button').click()
      const dialog = page.locator('.wb-extract')
      await dialog.locator('.wb-proposal').first().waitFor()
      const chosen = await dialog.locator('.wb-proposal.is-chosen').count()
      await h.control('/__control/faults', { method: 'POST', path: `${SETTINGS}/books/1/settings`, status: 500, message: '存储忙', times: 1 })
      await dialog.locator('.wb-extract-save').click()
      await dialog.locator('.wb-extract-save', { hasText: '保存选中 1 条' }).waitFor()
      await dialog.locator('.wb-extract-save').click()
      await dialog.waitFor({ state: 'detached' })
      const { items } = await (await fetch(`${h.origin}${SETTINGS}/books/1/settings?type=item`, { headers: { Authorization: `Bearer ${(await h.control<{ token: string }>('/__control/token', {})).token}` } })).json().then((b) => b.data)
      const names = items.map((s: { name: string }) => s.name)
      const twice = names.filter((n: string, i: number) => names.indexOf(n) !== i)
      if (twice.length) wrong.push(`stored twice: ${twice.join(' ')}`)
      if (names.length !== 1 + chosen) wrong.push(`${names.length - 1} stored of ${chosen}`)
      await page.context().close()
    })
  })

  it('content typed before a slow whole record arrives is kept', async () => {
    await scenario('typed before a slow getSetting', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      // The whole record is held until the author has typed, then answers.
      const slow = await holdNext(page, 'GET', `${SETTINGS}/settings/1`)
      await cardAction(page, '沈棠', '编辑')
      await slow.arrived
      const content = page.locator('.wb-form .wb-content textarea')
      await content.fill('作者先写下的一句')
      const whole = page.waitForEvent('requestfinished', (r) => r.url().endsWith(`${SETTINGS}/settings/1`))
      slow.release()
      await whole
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)))
      if ((await content.inputValue()) !== '作者先写下的一句') wrong.push('typed content replaced')
      await page.locator('.wb-form-save').click()
      await expect.poll(async () => (await requests(h, `${SETTINGS}/settings/1`, 'PATCH')).length).toBe(1)
      const sent = (await requests(h, `${SETTINGS}/settings/1`, 'PATCH'))[0]!.body as { content?: string }
      if (sent.content !== '作者先写下的一句') wrong.push('typed content not sent')
      await page.context().close()
    })
  })
})
