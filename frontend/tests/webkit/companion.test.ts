import { describe, expect, it } from 'vitest'
import { colourCount, eventually, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The companion's main roads in the authors' engine: the drawer converses on a page, the assistant
// page sends with an attachment and stops a reply, and the page paints in both themes.

let lane: Lane

useLane((l) => (lane = l))

const lastText = (css: string) => lane.driver.executeScript<string>((c: string) => [...document.querySelectorAll(c)].at(-1)?.textContent ?? '', css)
const CHAT_PATH = '/api/mobile/ai-bot/conversations/*/chat'

describe('the companion in the shell', () => {
  it('the drawer on a book’s world-building page answers with the book attached', async () => {
    await lane.signIn()
    await lane.open('#/worldbuild/1')
    await lane.click('.ai-fab')
    await lane.waitFor(() => document.querySelector('.ai-drawer-title')?.textContent?.includes('《雾港灯塔》设定') && !document.querySelector('.ai-drawer-loading'))
    await lane.settled()
    await (await lane.find('.ai-drawer-input')).sendKeys('主角的动机？', Key.ENTER)
    await lane.waitFor(() => !!document.querySelector('.ai-drawer-send.is-stop'))
    await lane.waitFor(() => !document.querySelector('.ai-drawer-send.is-stop'))
    expect(await lastText('.ai-drawer-msg.is-assistant')).toContain('作品《雾港灯塔》')
    const sent = await lane.control<{ body: unknown }[]>('/__control/log?path=/api/mobile/ai-bot/conversations/702/chat&method=POST')
    expect(sent.at(-1)!.body).toEqual({ message: '主角的动机？', attachments: [{ type: 'book', id: 1 }] })
  })

  it('the page sends with a chapter attached, shows the reply, and stops a slow one', async () => {
    await lane.signIn()
    await lane.open('#/ai-bot')
    await lane.find('.bot-row.is-open[data-id="701"]')
    await lane.click('.bot-at')
    await lane.find('.bot-picker .bot-picker-row')
    await lane.settled()
    await lane.click('.bot-picker-tab[data-kind="chapter"]')
    await lane.waitFor(() => [...document.querySelectorAll('.bot-picker-row')].some((r) => r.textContent?.includes('第三章 码头失踪案')))
    await lane.driver.executeScript(() => ([...document.querySelectorAll('.bot-picker-row')].find((r) => r.textContent?.includes('第三章 码头失踪案')) as HTMLElement).click())
    await lane.waitFor(() => document.querySelector('.bot-picker-picked')?.textContent?.includes('已选 1 / 6'))
    await lane.driver.executeScript(() => ([...document.querySelectorAll('.bot-picker button')].find((b) => b.textContent?.includes('完成')) as HTMLElement).click())
    await lane.waitFor(() => !document.querySelector('.bot-picker'))
    await (await lane.find('.bot-input')).sendKeys('帮我看看', Key.chord(Key.CONTROL, Key.ENTER))
    await lane.waitFor(() => [...document.querySelectorAll('.bot-msg.is-user blockquote')].some((q) => q.textContent?.includes('章节「第三章 码头失踪案」')))
    await lane.waitFor(() => !document.querySelector('.bot-send.is-stop') && !document.querySelector('.bot-msg.is-writing'))
    expect(await lastText('.bot-msg.is-assistant .bot-bubble')).toContain('章节《第三章 码头失踪案》')

    await lane.control('/__control/streams', { path: CHAT_PATH, chunkDelayMs: 400, times: 1 })
    await (await lane.find('.bot-input')).sendKeys('慢慢说', Key.chord(Key.CONTROL, Key.ENTER))
    await lane.find('.bot-msg.is-writing .bot-caret')
    await lane.click('.bot-send.is-stop')
    await lane.waitFor(() => [...document.querySelectorAll('.n-message')].some((m) => m.textContent?.includes('已中止')))
    await eventually('the stream closed on the service', async () => (await lane.control<{ end: string | null }[]>('/__control/streams/log')).at(-1)!.end === 'aborted')
  })

  it('only a typed "@" opens the picker: one a deletion leaves behind stays in the text', async () => {
    await lane.signIn()
    await lane.open('#/ai-bot')
    await lane.find('.bot-row.is-open[data-id="701"]')
    const input = await lane.find('.bot-input')
    await input.click()
    // Text put in as a whole (a paste's way) ending "@b", then one real Backspace.
    await lane.driver.executeScript(() => document.execCommand('insertText', false, '邮箱 a@b'))
    await input.sendKeys(Key.BACK_SPACE)
    await lane.waitFor(() => (document.querySelector('.bot-input') as HTMLTextAreaElement).value === '邮箱 a@')
    await lane.settled()
    expect(await lane.driver.executeScript<boolean>(() => !!document.querySelector('.bot-picker'))).toBe(false)
    await input.sendKeys('@')
    await lane.find('.bot-picker')
    expect(await lane.driver.executeScript<string>(() => (document.querySelector('.bot-input') as HTMLTextAreaElement).value)).toBe('邮箱 a@')
  })

  it('paints in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.signIn()
      await lane.open('#/ai-bot')
      await lane.find('.bot-row.is-open')
      await lane.find('.bot-msg.is-assistant .bot-bubble')
      const { png, rects, blank } = await paintedShot(lane, '.bot-row-title, .bot-top-title, .bot-bubble, .bot-name', `companion-page-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(6)
      expect(blank).toEqual([])
    }
  })
})
