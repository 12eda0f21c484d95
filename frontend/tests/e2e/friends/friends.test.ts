import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { adoptShared, sharedPage } from '../sharedPage'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
const faults = { scenarios: 0, lost: 0, misplaced: 0, silent: 0, frozen: 0 }
afterAll(async () => {
  recordSummary(`RELIABILITY faults_and_answers scenarios=${faults.scenarios} lost=${faults.lost} misplaced=${faults.misplaced} silent=${faults.silent} frozen=${faults.frozen}`)
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
  await h.control('/__control/realtime', { reset: true })
})

// The demo author's page has its clock installed before the app's first script: the outage rows
// move the reconnection's back-off on, and for every other row time runs as it does by itself.
let onClock: Page | null = null

/** The author's shared page of the file at `hash`. */
async function authorPage(hash: string, userId = 1): Promise<Page> {
  if (userId !== 1) return sharedPage(h, hash, userId)
  if (onClock && !onClock.isClosed()) return sharedPage(h, hash, 1)
  onClock = await h.newPage({ signedIn: true })
  await onClock.clock.install()
  adoptShared(h, onClock, 1)
  await h.open(onClock, hash)
  return onClock
}

/** The author's shared page of the file at the friends page. */
async function openFriends(userId = 1, hash = '#/friends'): Promise<Page> {
  const page = await authorPage(hash, userId)
  await page.locator('.friends-page .conversation-row, .friends-page .conversations .side-empty').first().waitFor()
  return page
}

const conversationRow = (page: Page, id: number) => page.locator(`.conversation-row[data-id="${id}"]`)
const friendRow = (page: Page, userId: number) => page.locator(`.friend-row[data-user-id="${userId}"]`)
const bubbles = (page: Page) => page.locator('.chat-message .chat-bubble').allInnerTexts()
const input = (page: Page) => page.locator('.chat-input')

/** Opens the seeded conversation of the demo author with 远山 and waits for its channel. */
async function openSeededConversation(page: Page): Promise<void> {
  await conversationRow(page, 1).click()
  await page.locator('.chat-message').nth(2).waitFor()
  await page.waitForFunction(() => (window as any).__echo?.pusher.channel('private-conversation.1')?.subscribed === true)
}

/** Another author writes into a conversation through the service. */
async function postAs(userId: number, conversationId: number, content: string): Promise<void> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId })
  const res = await fetch(`${h.origin}/api/mobile/social/conversations/${conversationId}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, type: 'text' }),
  })
  expect(res.ok).toBe(true)
}

describe('friends page', () => {
  it('shows requests, conversations, friends and suggestions, and opens a conversation', async () => {
    const page = await openFriends(1, '#/friends?tab=followers')
    expect(await page.locator('.page-top-title').innerText()).toBe('好友')
    expect(await page.locator('.requests .side-heading').innerText()).toBe('好友请求 · 2')
    expect(await page.locator('.request-row').first().locator('.request-note').innerText()).toBe('“你好，想和你一起参加拼字房间”')
    expect(await page.locator('.request-row').nth(1).locator('.request-note').count()).toBe(0)
    const row = conversationRow(page, 1)
    expect(await row.locator('.conversation-name').innerText()).toBe('远山')
    expect(await row.locator('.conversation-preview').innerText()).toBe('口令发你了')
    expect(await row.locator('.unread-badge').innerText()).toBe('1')
    expect(await page.locator('.friends .side-heading').innerText()).toBe('好友 · 2')
    expect(await page.locator('.recommend-card').allInnerTexts()).toEqual([expect.stringContaining('秋池')])
    expect(await page.locator('.chat-none').innerText()).toBe('选一个会话开始聊天')

    await openSeededConversation(page)
    expect(await bubbles(page)).toEqual(['今晚一起开个房间冲一段？', '好呀，八点见', '口令发你了'])
    expect(await page.locator('.chat-message.mine').count()).toBe(1)
    expect(await page.locator('.chat-handle').innerText()).toBe('@yuanshan')
    expect(await row.locator('.unread-badge').count()).toBe(0)
    expect(await input(page).getAttribute('placeholder')).toBe('说点什么…  Ctrl + ↵ 发送')
    expect(await friendRow(page, 33).evaluate((e) => e.classList.contains('active'))).toBe(true)
    expect((await requests(h, '/api/mobile/social/conversations/1/read', 'PATCH')).length).toBe(1)
    await screenshotBothThemes(h, page, '', () => page.locator('.chat-message').nth(2).waitFor(), 'friends')

    await page.locator('.assistant-card').click()
    await page.waitForURL(/#\/ai-bot$/)
  })

  it('sends with Ctrl+Enter, keeps line breaks, ignores Enter in a composition and spaces only', async () => {
    const page = await openFriends()
    await openSeededConversation(page)
    await input(page).fill('   ')
    expect(await page.locator('.chat-send').isDisabled()).toBe(true)
    await input(page).fill('第一行')
    await input(page).press('Enter')
    await input(page).pressSequentially('第二行')
    expect(await input(page).inputValue()).toBe('第一行\n第二行')
    // The Enter that picks the IME's characters is no send.
    await input(page).evaluate((el) => el.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', ctrlKey: true, isComposing: true, bubbles: true, cancelable: true })))
    expect(await requests(h, '/api/mobile/social/conversations/1/messages', 'POST')).toEqual([])
    await input(page).press('Control+Enter')
    await page.locator('.chat-message.mine').nth(1).waitFor()
    expect(await page.locator('.chat-message.mine .chat-bubble').last().innerText()).toBe('第一行\n第二行')
    expect(await input(page).inputValue()).toBe('')
    expect(await conversationRow(page, 1).locator('.conversation-preview').innerText()).toBe('第一行 第二行')
    expect((await requests(h, '/api/mobile/social/conversations/1/messages', 'POST')).map((r) => r.body)).toEqual([{ content: '第一行\n第二行', type: 'text' }])
  })

  it('keeps the text of a failed send and sends it on retry', async () => {
    const page = await openFriends()
    await openSeededConversation(page)
    await failWith(h, 'POST', '/api/mobile/social/conversations/1/messages', '消息服务忙', 1)
    await input(page).fill('这一段不能丢')
    await page.locator('.chat-send').click()
    await toast(page, '发送失败：消息服务忙')
    expect(await input(page).inputValue()).toBe('这一段不能丢')
    await page.locator('.chat-failed', { hasText: '发送失败，文字已保留' }).waitFor()
    await page.locator('.chat-send', { hasText: '重试' }).click()
    await page.locator('.chat-message.mine .chat-bubble', { hasText: '这一段不能丢' }).waitFor()
    expect(await input(page).inputValue()).toBe('')
    expect(await page.locator('.chat-failed').count()).toBe(0)
  })

  it('carries live messages between two authors, as text', async () => {
    const mine = await openFriends(1)
    const theirs = await openFriends(33)
    await openSeededConversation(mine)
    await openSeededConversation(theirs)

    await input(mine).fill('今晚八点\n老地方')
    await input(mine).press('Control+Enter')
    await theirs.locator('.chat-message.theirs .chat-bubble', { hasText: '老地方' }).waitFor()
    expect((await bubbles(theirs)).at(-1)).toBe('今晚八点\n老地方')
    // The sender got it both as the answer and on the channel, and shows it once.
    expect((await bubbles(mine)).filter((t) => t === '今晚八点\n老地方')).toHaveLength(1)

    const markup = '<img src=x onerror="window.__owned=1">收到<b>!</b>'
    await input(theirs).fill(markup)
    await input(theirs).press('Control+Enter')
    await mine.locator('.chat-message.theirs .chat-bubble', { hasText: '收到' }).waitFor()
    expect((await bubbles(mine)).at(-1)).toBe(markup)
    expect(await mine.evaluate(() => (window as any).__owned)).toBeUndefined()
    expect(await conversationRow(mine, 1).locator('.conversation-preview').innerText()).toBe(markup)
    // No later row needs the second author; the page would go on reading what they are sent.
    await theirs.context().close()
  })

  it('catches up a message sent while its socket was down, once', async () => {
    const page = await authorPage('#/friends')
    await openSeededConversation(page)
    await h.control('/__control/realtime', { refuseConnections: true })
    await h.control('/__control/realtime', { drop: {} })
    await postAs(33, 1, '断线时发的')
    await h.control('/__control/realtime', { refuseConnections: false })
    const shown = () => page.locator('.chat-bubble', { hasText: '断线时发的' }).count()
    await expect
      .poll(async () => (await shown()) > 0 || (await page.clock.fastForward(1_000), false), { timeout: 30_000, interval: 100 })
      .toBe(true)
    expect(await shown()).toBe(1)
    expect(await conversationRow(page, 1).locator('.conversation-preview').innerText()).toBe('断线时发的')
    await postAs(33, 1, '重连后发的')
    await page.locator('.chat-bubble', { hasText: '重连后发的' }).waitFor()
    expect(await shown()).toBe(1)
  })

  it('opens a friend without a conversation, and says when that fails', async () => {
    const page = await openFriends()
    await failWith(h, 'POST', '/api/mobile/social/conversations', '会话服务忙', 1)
    await friendRow(page, 34).click()
    await toast(page, '无法开启会话：会话服务忙')
    expect(await page.locator('.chat-none').count()).toBe(1)

    await friendRow(page, 34).click()
    await page.locator('.chat-empty', { hasText: '说点什么吧' }).waitFor()
    const rows = page.locator('.conversation-row')
    expect(await rows.first().locator('.conversation-name').innerText()).toBe('青柠')
    expect(await rows.first().locator('.conversation-preview').innerText()).toBe('尚无消息')
    expect(await rows.count()).toBe(2)
    // A friend with a conversation at hand opens it without asking the service again.
    await friendRow(page, 33).click()
    await page.locator('.chat-message').nth(2).waitFor()
    await friendRow(page, 34).click()
    await page.locator('.chat-empty').waitFor()
    expect(await requests(h, '/api/mobile/social/conversations', 'POST')).toHaveLength(2)
  })

  it('accepts and declines requests, and says when an answer fails', async () => {
    const page = await openFriends()
    const [first, second] = [page.locator('.request-row[data-id="3"]'), page.locator('.request-row[data-id="4"]')]
    await failWith(h, 'POST', '/api/mobile/social/friends/3/accept', '请求处理中', 1)
    await first.locator('.request-accept').click()
    await toast(page, '接受失败：请求处理中')
    await first.locator('.request-accept').click()
    await toast(page, '已接受')
    await friendRow(page, 31).waitFor()
    expect(await page.locator('.friends .side-heading').innerText()).toBe('好友 · 3')
    expect(await page.locator('.requests .side-heading').innerText()).toBe('好友请求 · 1')

    await second.locator('.request-decline').click()
    await toast(page, '已拒绝')
    await page.locator('.requests').waitFor({ state: 'detached' })
  })

  it('finds writers in the add dialog and sends requests', async () => {
    const page = await openFriends()
    await page.locator('.add-friend-open').click()
    const dialog = page.locator('.add-friend-dialog')
    await dialog.locator('.search-heading', { hasText: '推荐作家与活跃用户' }).waitFor()
    expect(await dialog.locator('.user-result').count()).toBe(1)
    await dialog.locator('.refresh-button').click()
    await expect.poll(async () => (await requests(h, '/api/mobile/social/friends/recommend', 'GET')).length).toBe(2)
    await dialog.locator('input').fill('zzz')
    await dialog.locator('.search-empty', { hasText: '没有匹配' }).waitFor()
    await dialog.locator('input').fill('bai')
    await dialog.locator('.user-result[data-user-id="31"]').waitFor()
    expect(await dialog.locator('.user-result').first().innerText()).toContain('写悬疑，也写人心')
    await dialog.locator('.user-result[data-user-id="31"] .user-add').click()
    await toast(page, '已经有一条待处理的好友请求')
    await dialog.locator('input').fill('秋池')
    await dialog.locator('.user-result[data-user-id="36"]').waitFor()
    await screenshotBothThemes(h, page, 'add', () => dialog.locator('.user-result').first().waitFor(), 'friends')
    await dialog.locator('.user-result[data-user-id="36"] .user-add').click()
    await toast(page, '请求已发出')
    await dialog.locator('.user-result[data-user-id="36"]').waitFor({ state: 'detached' })
    expect((await requests(h, '/api/mobile/social/friends', 'POST')).map((r) => r.body)).toEqual([{ friend_id: 31 }, { friend_id: 36 }])
    await page.keyboard.press('Escape')
    await dialog.waitFor({ state: 'detached' })
    // The only suggestion was asked, so the section has gone.
    expect(await page.locator('.recommend').count()).toBe(0)
  })

  it('shows each failed list in its section, not as empty, and loads it again on "重试"', async () => {
    await failWith(h, 'GET', '/api/mobile/social/friends', '好友服务忙', 1)
    await failWith(h, 'GET', '/api/mobile/social/conversations', '会话服务忙', 1)
    const page = await authorPage('#/friends')
    const failure = (section: string) => page.locator(`.side-section.${section} .load-failure`)
    await failure('friends').locator('.load-failure-text', { hasText: '加载失败：好友服务忙' }).waitFor()
    await failure('conversations').locator('.load-failure-text', { hasText: '加载失败：会话服务忙' }).waitFor()
    expect(await page.locator('.side-empty').count()).toBe(0)
    await failure('friends').locator('.load-failure-retry').click()
    await failure('conversations').locator('.load-failure-retry').click()
    await failure('friends').waitFor({ state: 'detached' })
    await failure('conversations').waitFor({ state: 'detached' })
  })
})

describe('a conversation through a long outage', () => {
  it('shows every message sent while the socket was refused, more than a page of them, in sending order', async () => {
    // The reconnection's back-off runs on the page's clock, moved on until the channel is back.
    const page = await authorPage('#/friends')
    await openSeededConversation(page)
    await h.control('/__control/realtime', { refuseConnections: true })
    await h.control('/__control/realtime', { drop: {} })
    const sent: string[] = []
    for (let i = 1; i <= 30; i++) {
      sent.push(`掉线中第${i}条`)
      await postAs(33, 1, sent.at(-1)!)
    }
    await h.control('/__control/realtime', { refuseConnections: false })
    const subscribed = () => page.evaluate(() => (window as any).__echo?.pusher.channel('private-conversation.1')?.subscribed === true)
    await expect
      .poll(async () => (await subscribed()) || (await page.clock.fastForward(1_000), false), { timeout: 30_000, interval: 100 })
      .toBe(true)
    for (const text of ['恢复后第1条', '恢复后第2条']) {
      sent.push(text)
      await postAs(33, 1, text)
    }
    await page.locator('.chat-bubble', { hasText: '恢复后第2条' }).waitFor({ timeout: 15_000 }).catch(() => undefined)
    const shown = (await bubbles(page)).slice(3)
    await h.control('/__control/realtime', { reset: true })
    const lost = sent.filter((m) => !shown.includes(m)).length
    const misplaced = shown.filter((m, i) => sent[i] !== m).length
    faults.scenarios++
    faults.lost += lost
    faults.misplaced += misplaced
    expect({ lost, misplaced }).toEqual({ lost: 0, misplaced: 0 })
  }, 90_000)
})
