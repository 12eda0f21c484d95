import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { openEditor, waitStatus } from '../editor-page/editorHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

describe('the @-mention in the editor page', () => {
  it("offers the open book's settings, and the chosen one saves as a reference of that book", async () => {
    const page = await h.newPage({ signedIn: true })
    await openEditor(h, page, '#/editor/1/101')
    await page.locator('.ProseMirror').click()
    await page.keyboard.press('Control+End')
    await page.keyboard.type('她想起@沈')
    await expect.poll(() => page.locator('.mention-dropdown .mention-item').allInnerTexts()).toEqual(['人\n沈棠'])
    await page.keyboard.press('Enter')
    await page.keyboard.insertText('说过的话。')
    await page.keyboard.press('Control+s')
    await waitStatus(page, '已保存')
    const saved = await page.evaluate(async (origin) => {
      const res = await fetch(`${origin}/api/mobile/notebook/chapters/101`, { headers: { Authorization: `Bearer ${localStorage.getItem('quillora_token')}` } })
      return ((await res.json()) as { data: { content: string } }).data.content
    }, h.origin)
    expect(saved).toContain('她想起<setting-ref data-id="1" data-type="character" data-name="沈棠" data-book-id="1">沈棠</setting-ref>说过的话。')
    await page.context().close()
  })
})
