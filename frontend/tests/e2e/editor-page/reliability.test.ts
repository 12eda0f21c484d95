import { describe, expect, it } from 'vitest'
import { CHAPTER, CONFLICT, chapterSaveScenarios } from './chapterSave'
import { CHAPTER_PATH, dialog, draftOf, fault, waitStatus } from './editorHelpers'

// The chapter's saves when the network fails; the author's own moves (conflicts, reloads, switches)
// are in reliabilityEditing.test.ts.

const { scenario } = chapterSaveScenarios()

describe('chapter save under network faults', () => {
  it('the service down: saves fail, the draft holds the text', async () => {
    await scenario('service down', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'reset' })
      await type(page, '断网时写下的第一句。')
      await autosave(page)
      await waitStatus(page, '保存失败 ✗')
      await page.locator('.n-message', { hasText: '保存失败：网络连接失败，请检查网络' }).waitFor()
      await type(page, '断网时写下的第二句。')
      expect((await draftOf(page, CHAPTER))!.content).toContain('断网时写下的第二句。')
    })
  })

  it('HTTP 500: the failure is shown, the tab stays dirty, the draft holds the text', async () => {
    await scenario('HTTP 500', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, status: 500, message: '服务器开小差了' })
      await type(page, '五百错误前的句子。')
      await autosave(page)
      await page.locator('.n-message', { hasText: '保存失败：服务器开小差了' }).waitFor()
      await expect(page.locator('.chapter-tab.is-active .tab-dirty-dot').count()).resolves.toBe(1)
    })
  })

  // The one row that waits out the request's real time limit (30 s, the browser's own timer, which
  // no page clock moves); the note's time-out row shortens it.
  it('a time-out whose save still lands later: the next save builds on it without a false conflict', async () => {
    await scenario('time-out', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, delayMs: 31_000, times: 1 })
      await type(page, '超时的那一句。')
      await autosave(page)
      await page.locator('.n-message', { hasText: '保存失败：请求超时，请稍后重试' }).waitFor({ timeout: 40_000 })
      // The service commits the slow save a moment after the client gave up.
      await expect
        .poll(async () => (await h.control<{ status: number | null }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`))[0]?.status, {
          timeout: 10_000,
        })
        .toBe(200)
      await type(page, '超时之后的一句。')
      await autosave(page)
      await waitStatus(page, '已保存')
      expect(await dialog(page, CONFLICT).count()).toBe(0)
    })
  }, 90_000)

  it('commit then drop the answer: the next save sees its own text and goes on', async () => {
    await scenario('commit-then-drop', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'drop', times: 1 })
      await type(page, '答复丢了的一句。')
      await autosave(page)
      // The browser may resend on a fresh connection by itself; either way the stamp it holds is stale now.
      await page.locator('.sync-status.sync-error, .sync-status.sync-saved').waitFor({ timeout: 15_000 })
      const log = await h.control<{ status: number | null }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`)
      expect(log.map((e) => e.status)).toContain(0)
      await type(page, '丢答复之后的一句。')
      await autosave(page)
      await waitStatus(page, '已保存')
      expect(await dialog(page, CONFLICT).count()).toBe(0)
      expect(await draftOf(page, CHAPTER)).toBeNull()
    })
  })
})
