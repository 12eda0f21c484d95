import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { requests, screenshotBothThemes } from '../home/homeHelpers'
import { card } from './worldbuildHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h)
beforeEach(async () => {
  await shared.reset()
})
const openAt = (_h: Harness, hash: string) => shared.at(hash)

// The reply comes at the stand-in's own pace here; elsewhere replies come 2 ms a piece.
describe('character chat', () => {
  it('talks with a character: the message is sent, the reply streams in and stays', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await card(page, '沈棠').waitFor()
    await card(page, '沈棠').hover()
    await card(page, '沈棠').locator('.wb-act.is-chat').click()
    const dialog = page.locator('.wb-chat')
    await dialog.locator('.wb-chat-name', { hasText: '沈棠' }).waitFor()
    const input = dialog.locator('textarea')
    await input.fill('你为什么来雾港？')
    await input.press('Enter')
    await dialog.locator('.wb-bubble.is-user', { hasText: '你为什么来雾港？' }).waitFor()
    await dialog.locator('.wb-bubble.is-assistant:not(.is-writing)').first().waitFor()
    await dialog.locator('.wb-chat-send').waitFor()
    const sent = (await requests(h, '/messages/stream', 'POST')).at(-1)!
    expect(sent.body).toEqual({ content: '你为什么来雾港？' })
    expect(await dialog.locator('.wb-chat-error').count()).toBe(0)
    await screenshotBothThemes(h, page, 'chat', () => dialog.locator('.wb-bubble.is-assistant').first().waitFor(), 'worldbuild')
  })
})
