import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { useSharedPage } from '../home/sharedPage'
import { asDevice, editorAt, resetShared } from '../editor-page/editorHelpers'
import { autosaveOnClock, chunkTexts, CONTINUE_PATH, editorText, release, streamLog, toast } from './aiHelpers'

let h: Harness
// One page for the file, its clock installed before the app's first script so the rows jump over the
// autosave's idle time; the autosave's real-time row is in the editor page's files.
const shared = useSharedPage(() => h, { prepare: (context) => context.clock.install() })

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

const continueButton = '.action-continue'
const progress = '.continue-toast'

describe('continue writing', () => {
  it('streams at the end, follows the cursor, and Esc stops it with nothing after', async () => {
    await h.control('/__control/streams', { path: CONTINUE_PATH, gate: true, chunkDelayMs: 0, times: 1 })
    const page = await editorAt(shared, '#/editor/1/101')
    const before = await editorText(page)

    await page.locator(continueButton).click()
    await page.locator(progress, { hasText: 'AI 续写中... 已生成 0 字' }).waitFor()
    expect(await page.locator(continueButton).isDisabled()).toBe(true)
    const body = (await streamLog(h)).at(-1)!.body
    expect(body).toMatchObject({ length: 200 })
    expect(String(body.cursor_text).endsWith('天亮以前别下楼。”')).toBe(true)

    const [first] = await release(h, 1, 1)
    await page.locator(progress, { hasText: `已生成 ${[...first!].length} 字` }).waitFor()
    expect((await editorText(page)).endsWith(first!)).toBe(true)
    await screenshotBothThemes(h, page, 'continue-toast', () => page.locator(progress).waitFor(), 'editor')

    // The author moves to the start: the next piece lands there.
    await page.locator('.ProseMirror').focus()
    await page.keyboard.press('Control+Home')
    const second = (await release(h, 1, 2))[1]!
    await expect.poll(() => editorText(page)).toMatch(new RegExp(`^${second.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`))

    await page.keyboard.press('Escape')
    const count = [...first!].length + [...second].length
    await toast(page, `已中断（已生成 ${count} 字）`).waitFor()
    await page.locator(progress).waitFor({ state: 'detached' })
    await h.control('/__control/streams/release', { count: 1000 })
    await expect.poll(async () => (await streamLog(h)).at(-1)!.end).not.toBeNull()
    const after = await editorText(page)
    expect(after.replace(/\n/g, '')).toBe((second + before + first).replace(/\n/g, ''))
    expect(await page.locator('.n-message', { hasText: 'AI 续写失败' }).count()).toBe(0)

    await autosaveOnClock(page)
    expect((await asDevice(h).chapter(101)).content).toContain(first!.trim())
  })

  it('keeps the pieces before a stream error and says it failed', async () => {
    await h.control('/__control/streams', { path: CONTINUE_PATH, errorAfter: 2, errorMessage: '', chunkDelayMs: 0, times: 1 })
    const page = await editorAt(shared, '#/editor/1/101')
    const before = await editorText(page)
    await page.locator(continueButton).click()
    await toast(page, 'AI 续写失败：请求失败').waitFor()
    const [a, b] = chunkTexts((await streamLog(h)).at(-1)!)
    expect((await editorText(page)).replace(/\n/g, '')).toBe((before + a + b).replace(/\n/g, ''))
    await autosaveOnClock(page)
    expect((await asDevice(h).chapter(101)).content).toContain(a!.trim())
  })

  it('warns on a chapter too short to go on from', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await page.locator('.ProseMirror').focus()
    await page.keyboard.press('Control+a')
    await page.keyboard.insertText('一二三四五六七八九十一二三四五六七八九')
    await page.locator(continueButton).click()
    await toast(page, '当前章节内容太少，先写几句让 AI 有上下文').waitFor()
    expect((await streamLog(h)).length).toBe(0)
  })
})
