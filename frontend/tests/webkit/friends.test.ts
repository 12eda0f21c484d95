import { describe, expect, it } from 'vitest'
import { By, colourCount, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// Friends and direct messages in the authors' engine: a conversation opens, a message with a line
// break goes out with Ctrl+Enter, another author's reply arrives live, a request is accepted.

let lane: Lane

useLane((l) => (lane = l))

const bubbles = () => lane.driver.executeScript<string[]>(() => [...document.querySelectorAll<HTMLElement>('.chat-bubble')].map((b) => b.innerText))

/** Another author writes into the seeded conversation through the service. */
async function replyAs(userId: number, content: string): Promise<void> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId })
  const res = await fetch(`${lane.origin}/api/mobile/social/conversations/1/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, type: 'text' }),
  })
  expect(res.ok).toBe(true)
}

async function openConversation(): Promise<void> {
  await lane.signIn()
  // The build's realtime endpoint is the stand-in's default port; this lane's stand-in has its own.
  await lane.driver.executeScript((ws: string) => localStorage.setItem('quillora_realtime_endpoint', ws), lane.origin.replace(/^http:/, 'ws:'))
  await lane.open('#/friends')
  await lane.click('.conversation-row[data-id="1"]')
  await lane.waitFor(() => document.querySelectorAll('.chat-message').length === 3)
  await lane.waitFor(() => (window as any).__echo?.pusher.channel('private-conversation.1')?.subscribed === true)
}

describe('friends in the shell', () => {
  it('sends a message with a line break, receives a reply live and accepts a request', async () => {
    await openConversation()
    const input = await lane.find('.chat-input')
    await lane.click(input)
    await lane.driver.actions().sendKeys('今晚八点', Key.ENTER, '老地方').perform()
    await lane.driver.actions().keyDown(Key.CONTROL).sendKeys(Key.ENTER).keyUp(Key.CONTROL).perform()
    await lane.waitFor(() => document.querySelectorAll('.chat-message.mine').length === 2)
    expect((await bubbles()).at(-1)).toBe('今晚八点\n老地方')
    expect(await input.getAttribute('value')).toBe('')

    await replyAs(33, '收到，\n不见不散')
    await lane.waitFor(() => document.querySelectorAll('.chat-message.theirs').length === 3)
    expect((await bubbles()).at(-1)).toBe('收到，\n不见不散')
    await lane.waitFor(() => document.querySelector('.conversation-row[data-id="1"] .conversation-preview')?.textContent === '收到，\n不见不散')

    await lane.click(By.css('.request-row[data-id="3"] .request-accept'))
    await lane.waitFor(() => !!document.querySelector('.friend-row[data-user-id="31"]'))
    await lane.waitFor(() => document.querySelectorAll('.request-row').length === 1)
  })

  it('paints the page in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await openConversation()
      const { png, rects, blank } = await paintedShot(lane, '.page-top-title, .assistant-name, .request-name, .conversation-name, .friend-name, .chat-title, .chat-bubble', `friends-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(10)
      expect(blank).toEqual([])
    }
  })
})
