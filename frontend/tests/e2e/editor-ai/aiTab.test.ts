import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { answer, editorAt, resetShared } from '../editor-page/editorHelpers'
import { ASK_PATH, CONTINUE_PATH, editorText, quickStreams, release, streamLog, toast } from './aiHelpers'

let h: Harness
const shared = useSharedPage(() => h)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

const panel = (page: Page) => page.locator('.tool-dock-panel .ai-tab')
async function openAiTab(hash = '#/editor/1/101'): Promise<Page> {
  const page = await editorAt(shared, hash)
  await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
  await panel(page).waitFor()
  return page
}
const bubbles = (page: Page) => panel(page).locator('.ai-bubble').allInnerTexts()

// Streams come at the stand-in's own pace in the first test (an Ask); the others' come 2 ms apart.
describe('the AI tab', () => {
  it('asks with a chip, keeping the typed question, and keeps the chapter’s history', async () => {
    const page = await openAiTab()
    await panel(page).locator('.ai-input').fill('我自己的问题')
    await panel(page).locator('.ai-chip', { hasText: '伏笔有哪些？' }).click()
    await expect.poll(() => bubbles(page)).toHaveLength(2)
    await panel(page).locator('.ai-ask-send', { hasText: '问' }).waitFor()
    const [q, a] = await bubbles(page)
    expect(q).toBe('伏笔有哪些？')
    expect(a).toContain('关于「伏笔有哪些？」')
    expect(await panel(page).locator('.ai-input').inputValue()).toBe('我自己的问题')

    await screenshotBothThemes(h, page, 'tool-dock', () => panel(page).locator('.ai-bubble.is-assistant').waitFor(), 'editor')

    // Another tab and back: the conversation and the typed question stay.
    await page.locator('.rail-tab', { hasText: '闪念' }).click()
    await page.locator('.rail-tab', { hasText: 'AI 助手' }).click()
    expect(await bubbles(page)).toEqual([q, a])
    expect(await panel(page).locator('.ai-input').inputValue()).toBe('我自己的问题')
  })

  it('an answer still streaming for a chapter left never shows in the next one', async () => {
    await h.control('/__control/streams', { path: ASK_PATH, gate: true, chunkDelayMs: 0, times: 1 })
    const page = await openAiTab()
    await panel(page).locator('.ai-chip').first().click()
    await release(h, 1, 1)
    await expect.poll(() => bubbles(page)).toHaveLength(2)
    await page.locator('.chapter-row', { hasText: '第二章' }).first().click()
    await expect.poll(() => page.locator('.chapter-title-input').inputValue()).toBe('第二章 塔顶的信')
    await h.control('/__control/streams/release', { count: 1000 })
    await expect.poll(async () => (await streamLog(h)).at(-1)!.end).toBe('done')
    expect(await bubbles(page)).toEqual([])
  })

  it('Edit: shows a failure without an insert button, then inserts a continuation at the chapter’s end', async () => {
    await h.control('/__control/streams', { path: CONTINUE_PATH, errorAfter: 0, errorMessage: '模型累了', chunkDelayMs: 0, times: 1 })
    await quickStreams(h, CONTINUE_PATH)
    const page = await openAiTab()
    await panel(page).locator('.ai-mode', { hasText: 'Edit' }).click()
    await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
    await toast(page, 'AI 续写失败：模型累了').waitFor()
    expect(await panel(page).locator('.ai-edit-result').innerText()).toBe('（错误：模型累了）')
    expect(await panel(page).locator('.ai-insert').count()).toBe(0)

    await panel(page).locator('.ai-btn', { hasText: '长续 500 字' }).click()
    await panel(page).locator('.ai-insert').click()
    await toast(page, '已插入到章末（500 字）').waitFor()
    const body = (await streamLog(h)).at(-1)!.body
    expect(body.length).toBe(500)
    expect(String(body.cursor_text).endsWith('天亮以前别下楼。”')).toBe(true)
    expect((await editorText(page)).replace(/\s/g, '')).toMatch(/天亮以前别下楼。”.+/)
  })

  it('Agent: advance, adopt into the chapter, the next advance carries the adopted text, rewrite and reset', async () => {
    await quickStreams(h, CONTINUE_PATH)
    const page = await openAiTab()
    await panel(page).locator('.ai-mode', { hasText: 'Agent' }).click()
    await panel(page).locator('.ai-goal').fill('识破阴谋')
    await panel(page).locator('.ai-advance', { hasText: 'AI 推进一段' }).click()
    await panel(page).locator('.ai-adopt').click()
    const adopted = (await panel(page).locator('.ai-adopted').innerText()).trim()
    expect(adopted.startsWith('【目标：识破阴谋】')).toBe(true)
    await toast(page, '已插入到章末').waitFor()

    await panel(page).locator('.ai-advance', { hasText: 'AI 推进下一段' }).click()
    await panel(page).locator('.ai-rewrite').click()
    await panel(page).locator('.ai-rewrite').waitFor()
    const bodies = (await streamLog(h)).map((e) => e.body)
    expect(bodies).toHaveLength(3)
    expect(bodies.every((b) => b.length === 500 && b.style === '识破阴谋')).toBe(true)
    expect(String(bodies[1]!.cursor_text).replace(/\s/g, '').endsWith(adopted.replace(/\s/g, ''))).toBe(true)
    await panel(page).locator('.ai-reset').click()
    expect(await panel(page).locator('.ai-goal').inputValue()).toBe('')
    await panel(page).locator('.ai-empty', { hasText: '写好总目标后点「AI 推进一段」' }).waitFor()
  })

  it('an Edit result made for another chapter goes in only after a confirmation', async () => {
    await quickStreams(h, CONTINUE_PATH)
    const page = await openAiTab()
    await panel(page).locator('.ai-mode', { hasText: 'Edit' }).click()
    await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
    await panel(page).locator('.ai-insert').waitFor()
    await page.locator('.chapter-row', { hasText: '第二章' }).first().click()
    await expect.poll(() => page.locator('.chapter-title-input').inputValue()).toBe('第二章 塔顶的信')
    const before = await editorText(page)
    await panel(page).locator('.ai-insert').click()
    await answer(page, '插入到另一章？', '取消')
    expect(await editorText(page)).toBe(before)
    await panel(page).locator('.ai-insert').click()
    await answer(page, '插入到另一章？', '插入')
    await toast(page, '已插入到章末（200 字）').waitFor()
  })
})
