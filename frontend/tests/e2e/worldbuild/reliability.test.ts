import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { requests } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { afterLeaving, back, h, leave, scenario, shared, useScenarioRun } from './faultScenarios'
import { useBooksWorld } from '../booksWorld'
import { motionEnded } from '../motion'
import { card, CHAT_STREAM, quickReply } from './worldbuildHelpers'

// Character chat; images and records are in reliabilityImages.test.ts.
useScenarioRun()
const openAt = (_h: unknown, hash: string) => shared.at(hash)

const chat = (page: Page) => page.locator('.wb-chat')
const assistantBubbles = (page: Page) => chat(page).locator('.wb-bubble.is-assistant')

async function openChat(page: Page, name: string): Promise<void> {
  await card(page, name).waitFor()
  await card(page, name).hover()
  await motionEnded(page)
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

describe('character chat under stream faults', () => {
  it('a stopped reply keeps what arrived, without an error line', async () => {
    await scenario('reply stopped', async (wrong) => {
      // One piece goes out; the rest waits until the author has stopped.
      await h.control('/__control/streams', { path: CHAT_STREAM, gate: true, chunkDelayMs: 0, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '你在塔上看见了什么？')
      await h.control('/__control/streams/release', { count: 1 })
      await chat(page).locator('.is-writing').waitFor()
      await chat(page).locator('.wb-chat-stop', { hasText: '停止' }).click()
      await chat(page).locator('.wb-chat-send').waitFor()
      if (!(await assistantBubbles(page).count())) wrong.push('the stopped text was dropped')
      if (await chat(page).locator('.wb-chat-error').count()) wrong.push('an error line after a stop')
      await h.control('/__control/streams/release', { count: 1000 })
      await streamEnded()
      if (await chat(page).locator('.is-writing').count()) wrong.push('the stopped reply is being written')
    })
  })

  it.each([
    ['cut', { dropAfter: 2, chunkDelayMs: 50 }, ''],
    ['failing after two pieces', { errorAfter: 2, errorMessage: '模型忙', chunkDelayMs: 50 }, '模型忙'],
  ])('a reply %s shows the error line and keeps what arrived, marked cut off', async (name, script, text) => {
    await scenario(`reply ${name}`, async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, times: 1, ...script })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '灯为什么灭了？')
      await chat(page).locator('.wb-chat-error', { hasText: text }).waitFor()
      await chat(page).locator('.wb-chat-send').waitFor()
      const kept = assistantBubbles(page).last()
      if (!(await assistantBubbles(page).count()) || !(await kept.locator('.wb-bubble-text').innerText()).trim()) wrong.push('the text that arrived was dropped')
      else if (!(await kept.locator('.wb-bubble-cut').count())) wrong.push('a cut reply reads as complete')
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
    })
  })

  it('the page left mid-reply: nothing speaks afterwards', async () => {
    await scenario('page left mid-reply', async (wrong) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, gate: true, chunkDelayMs: 0, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '再见')
      await h.control('/__control/streams/release', { count: 1 })
      await chat(page).locator('.is-writing').waitFor()
      await leave(page)
      await h.control('/__control/streams/release', { count: 1000 })
      await streamEnded()
      await afterLeaving(page, wrong)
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
      await motionEnded(page)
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
    })
  })
})

const booksWorldRow = useBooksWorld()

describe('character chat frames', () => {
  it('a data: null frame between the pieces is skipped; the reply arrives whole', async () => {
    await booksWorldRow('chat with a null-data frame', async (found) => {
      await h.control('/__control/streams', { path: CHAT_STREAM, chunkDelayMs: 2, variant: 'null-data', times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await openChat(page, '沈棠')
      await say(page, '塔上还有什么？')
      await streamEnded()
      await chat(page).locator('.wb-chat-send').waitFor()
      const log = await h.control<{ pieces: string[] }[]>('/__control/streams/log')
      const done = log.at(-1)!.pieces.join('').split('\n').find((l) => l.includes('"type":"done"'))!
      const plain = (JSON.parse(done.slice('data: '.length)) as { content: string }).content
      if (await chat(page).locator('.wb-chat-error').count()) found.lost.push(`an error line: ${await chat(page).locator('.wb-chat-error').innerText()}`)
      const withNull = await assistantBubbles(page).last().innerText()
      if (!withNull.startsWith(plain)) found.lost.push(`the reply reads ${JSON.stringify(withNull)}, not ${JSON.stringify(plain)}`)
    })
  })

  it('" 一键转章节草稿 " shows the draft with its length and the allowance left; " 复制 " puts it on the clipboard', async () => {
    await booksWorldRow('chat draft dialog and copy', async (found) => {
      await quickReply(h)
      const page = await openAt(h, '#/worldbuild/1')
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
      await openChat(page, '沈棠')
      await say(page, '那一夜灯塔为什么熄了？')
      await chat(page).locator('.wb-chat-send').waitFor()
      const answer = page.waitForResponse((r) => r.url().endsWith('/to-chapter'))
      await chat(page).locator('.wb-chat-convert', { hasText: '一键转章节草稿' }).click()
      const body = (await (await answer).json()) as { data: { draft: string; word_count: number; quota: { used_today: number; quota: { daily_calls: number } } } }
      const { draft, word_count: words, quota } = body.data
      const dialog = page.locator('.wb-chat-draft')
      await dialog.locator('.wb-draft-text').waitFor()
      const line = (await dialog.locator('.wb-draft-line').innerText()).trim()
      const left = quota.quota.daily_calls - quota.used_today
      if (line !== `${words} 字 · 今日剩 ${left}/${quota.quota.daily_calls} 次`) found.lost.push(`the draft line reads ${JSON.stringify(line)}`)
      const shown = await dialog.locator('.wb-draft-text').evaluate((el) => el.textContent)
      if (shown !== draft) found.lost.push(`the dialog shows ${JSON.stringify(shown)}, not the draft`)
      await dialog.locator('.wb-draft-copy', { hasText: '复制' }).click()
      await page.locator('.n-message', { hasText: '已复制到剪贴板' }).waitFor()
      const copied = await page.evaluate(() => navigator.clipboard.readText())
      if (copied !== draft) found.lost.push(`the clipboard holds ${JSON.stringify(copied)}`)
      await dialog.getByRole('button', { name: '关闭' }).click()
      await dialog.waitFor({ state: 'hidden' })
    })
  })
})
