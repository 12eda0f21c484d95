import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { asDevice, editorAt, fault, resetShared } from '../editor-page/editorHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { autosaveOnClock, caretAfter, editorText, popup, selectText, sentBodies, toast } from './aiHelpers'

let h: Harness
// The page's clock is installed before the app's first script, so a row can jump over the autosave;
// it flows on its own otherwise.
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

const INLINE = '/api/mobile/notebook/chapters/101/inline-edit'

describe('inline AI', () => {
  it('rewrites a selection from the hint: preview in place, typing elsewhere, Enter accepts exactly the passage', async () => {
    const page = await editorAt(shared, '#/editor/1/101')

    await selectText(page, '雾')
    await page.waitForTimeout(0)
    expect(await page.locator('.selection-hint').count()).toBe(0)
    await selectText(page, '雾大得')
    await page.locator('.selection-hint').click()
    await expect(popup(page).locator('.inline-ai-mode').innerText()).resolves.toBe('✎ 改写选段（3 字）')
    await expect(page.evaluate(() => document.activeElement?.className)).resolves.toContain('inline-ai-input')

    await page.keyboard.type('更紧张')
    await page.keyboard.press('Enter')
    await page.locator('.ai-diff-new').waitFor()
    const shown = await page.locator('.ai-diff-new').innerText()
    expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
    expect((await sentBodies(h, INLINE))[0]).toMatchObject({ prompt: '更紧张', selection: '雾大得' })

    await screenshotBothThemes(h, page, 'inline-ai-preview', () => popup(page).locator('.inline-ai-accept').waitFor(), 'editor')

    // Typing before the passage moves it; the preview still covers exactly it.
    await caretAfter(page, '沈棠到')
    await page.keyboard.insertText('【前】')
    // Enter in the editor accepts; it splits no paragraph.
    await page.keyboard.press('Enter')
    await toast(page, '已替换').waitFor()
    const text = await editorText(page)
    expect(text).toContain(`沈棠到【前】雾港的那天，${shown}连码头的缆绳都看不清。`)
    expect(text).not.toContain('雾大得连码头')
    await popup(page).waitFor({ state: 'detached' })

    await autosaveOnClock(page)
    const stored = await asDevice(h).chapter(101)
    expect(stored.content).toContain(`${shown}连码头`)
  })

  it('inserts at the caret with Ctrl+K, counting the inserted characters; a scene chip rewrites and Esc rejects', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await caretAfter(page, '都看不清。')
    await page.keyboard.press('Control+k')
    await expect(popup(page).locator('.inline-ai-mode').innerText()).resolves.toBe('+ 在光标处生成')
    await page.keyboard.type('加一句环境')
    await popup(page).locator('.inline-ai-send').click()
    await page.locator('.ai-diff-new').waitFor()
    const added = await page.locator('.ai-diff-new').innerText()
    await popup(page).locator('.inline-ai-accept').click()
    await toast(page, `已插入 ${[...added].length} 字`).waitFor()
    expect(await editorText(page)).toContain(`都看不清。${added}`)

    await selectText(page, '船老大')
    await page.keyboard.press('Control+k')
    await popup(page).locator('.inline-ai-scene', { hasText: '加强紧张感' }).click()
    await page.locator('.ai-diff-new').waitFor()
    await page.keyboard.press('Escape')
    await popup(page).waitFor({ state: 'detached' })
    expect(await page.locator('.ai-diff-new').count()).toBe(0)
    expect(await editorText(page)).toContain('船老大把她的箱子')
  })

  it('keeps the prompt after a failure, works without scenes, and drops an answer that comes after Esc', async () => {
    await fault(h, { method: 'GET', path: '/api/mobile/notebook/ai-scenes', status: 500 })
    await fault(h, { method: 'POST', path: INLINE, code: 500, message: '额度用完了', times: 1 })
    const page = await editorAt(shared, '#/editor/1/101')
    await selectText(page, '船老大')
    await page.keyboard.press('Control+k')
    await page.keyboard.type('改短')
    await page.keyboard.press('Enter')
    await toast(page, 'AI 处理失败：额度用完了').waitFor()
    expect(await popup(page).locator('.inline-ai-input').inputValue()).toBe('改短')
    expect(await popup(page).locator('.inline-ai-scene').count()).toBe(0)

    // A late answer: the popup was closed while it was on its way (held until then).
    const held = await holdNext(page, 'POST', '/inline-edit')
    await page.keyboard.press('Enter')
    await held.arrived
    await popup(page).locator('.inline-ai-loading').waitFor()
    await page.keyboard.press('Escape')
    await popup(page).waitFor({ state: 'detached' })
    const answered = page.waitForResponse((r) => r.url().endsWith('/inline-edit'))
    held.release()
    await answered
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    expect(await page.locator('.ai-diff-new').count()).toBe(0)
    expect(await popup(page).count()).toBe(0)
  })

  it('Esc in the input closes the popup; dragging stops 320 px before the right edge', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await caretAfter(page, '都看不清。')
    await page.keyboard.press('Control+k')
    const head = await popup(page).locator('.inline-ai-head').boundingBox()
    const width = page.viewportSize()!.width
    await page.mouse.move(head!.x + 10, head!.y + 10)
    await page.mouse.down()
    await page.mouse.move(width + 200, head!.y + 10, { steps: 4 })
    await page.mouse.up()
    expect((await popup(page).boundingBox())!.x).toBe(width - 320)
    await popup(page).locator('.inline-ai-input').focus()
    await page.keyboard.press('Escape')
    await popup(page).waitFor({ state: 'detached' })
  })
})
