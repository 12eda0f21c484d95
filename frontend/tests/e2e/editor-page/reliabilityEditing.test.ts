import { describe, expect, it } from 'vitest'
import { CHAPTER, CONFLICT, DRAFT, chapterSaveScenarios, titleIs } from './chapterSave'
import { answer, asDevice, CHAPTER_PATH, clearFaults, dialog, draftOf, fault, holdRequests, waitStatus } from './editorHelpers'

// The chapter's saves while the author reloads, switches chapters or writes in two pages; the
// network faults and the conflicts with another device are in reliability.test.ts.

const { scenario } = chapterSaveScenarios()

describe('chapter save while the author moves on', () => {
  it('a reload while typing, before the autosave fired: the draft is offered back', async () => {
    await scenario('reload before autosave', async ({ editorOn, type, autosave }) => {
      const page = await editorOn()
      await type(page, '刷新前没来得及保存。')
      await page.reload()
      await answer(page, DRAFT, '恢复本地')
      await autosave(page)
      await waitStatus(page, '已保存')
    })
  })

  it('a chapter switch while a save is in flight with newer text: both reach the old chapter', async () => {
    await scenario('switch during save', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      // The first save is held in the browser until the author has typed on and clicked away.
      const slow = await holdRequests(page, `/api/mobile/notebook/chapters/${CHAPTER}`, { method: 'PATCH' })
      await type(page, '慢保存里的一句。')
      await autosave(page)
      await waitStatus(page, '保存中…')
      await type(page, '保存途中又写的一句。')
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await slow.release()
      await titleIs(page, '第二章 塔顶的信')
      await expect(page.locator('.ProseMirror').innerText()).resolves.not.toContain('慢保存')
      const old = await asDevice(h).chapter(CHAPTER)
      expect(old.content).toContain('保存途中又写的一句。')
      expect(await draftOf(page, CHAPTER)).toBeNull()
    })
  })

  it('two pages on the same chapter: the later save asks instead of overwriting', async () => {
    await scenario('two pages', async ({ h, editorOn, type, autosave }) => {
      const a = await editorOn()
      const b = await editorOn()
      await type(a, '甲页写的句子。')
      await autosave(a)
      await waitStatus(a, '已保存', 10_000)
      await type(b, '乙页写的句子。')
      await autosave(b)
      await dialog(b, CONFLICT).waitFor()
      // Until the author answers, the first page's save stands.
      expect((await asDevice(h).chapter(CHAPTER)).content).toContain('甲页写的句子。')
      await answer(b, CONFLICT, '保留本地（覆盖远端）')
      await waitStatus(b, '已保存')
      // The first page's sentence was given up by the author's answer.
      return { survive: ['乙页写的句子。'] }
    })
  })

  it('a failed save, then another chapter, then back: the draft is offered and saved', async () => {
    await scenario('failed save then reopen', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, status: 503 })
      await type(page, '失败后重开的一句。')
      await autosave(page)
      await waitStatus(page, '保存失败 ✗')
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await titleIs(page, '第二章 塔顶的信')
      await expect(page.locator(`.chapter-tab[data-ch-id="${CHAPTER}"] .tab-dirty-dot`).count()).resolves.toBe(1)
      await clearFaults(h)
      await page.locator(`.chapter-tab[data-ch-id="${CHAPTER}"]`).click()
      await answer(page, DRAFT, '恢复本地')
      await autosave(page)
      await waitStatus(page, '已保存')
    })
  })

  // The one row on the page's real clock: the retry back-off (2 s, then doubling) has to carry the
  // sentence by itself, and the autosave before it runs its own 2.5 s as well.
  it('storage full and the service down, then a reload: the page asks first, and the save goes out once the service answers', async () => {
    await scenario(
      'storage full, failing save, reload',
      async ({ h, editorOn, type }) => {
        const page = await editorOn()
        await page.evaluate(() => {
          Storage.prototype.setItem = () => {
            throw new DOMException('full', 'QuotaExceededError')
          }
        })
        await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'reset' })
        await type(page, '存储满时写下的一句。')
        await waitStatus(page, '保存失败 ✗')
        expect(await draftOf(page, CHAPTER)).toBeNull()

        // A reload now would lose the sentence: the page asks, and the author stays (the reload
        // asked for never happens, so nothing waits for it).
        let asked = 0
        page.on('dialog', (d) => {
          asked += d.type() === 'beforeunload' ? 1 : 0
          void d.dismiss()
        })
        const question = page.waitForEvent('dialog')
        void page.reload().catch(() => undefined)
        await question
        // The service comes back: the retry carries the sentence there without another keystroke.
        await clearFaults(h)
        await waitStatus(page, '已保存', 20_000)
        await expect(page.locator('.ProseMirror').innerText()).resolves.toContain('存储满时写下的一句。')
        expect(asked).toBe(1)
      },
      { realTime: true },
    )
  })

  it('the draft question closed without an answer, then typing: the unanswered draft is offered again, and what it replaces stays', async () => {
    await scenario('draft question closed, then typing', async ({ editorOn, type, autosave }) => {
      const page = await editorOn()
      await type(page, '没来得及保存的旧段落。')
      await page.reload()
      await dialog(page, DRAFT).waitFor()
      await page.keyboard.press('Escape')
      await dialog(page, DRAFT).waitFor({ state: 'detached' })
      await page.locator('.ProseMirror').waitFor()
      await type(page, '关掉提问后写的。')
      await autosave(page)
      await waitStatus(page, '已保存')
      // The older paragraph is in no saved version yet; it must still be there to be offered.
      await page.reload()
      await expect(dialog(page, DRAFT).innerText()).resolves.toContain('云端版本在那之后又被保存过')
      await answer(page, DRAFT, '恢复本地')
      await autosave(page)
      await waitStatus(page, '已保存')
      // The restored draft replaced the later sentence on the service; the next opening offers it back.
      await page.reload()
      await expect(dialog(page, DRAFT).innerText()).resolves.toContain('被替换掉的一个云端版本还留在本机')
    })
  })

  it('a failed save, then a second page writes on after closing the draft question: restoring in the first keeps the second page\'s text', async () => {
    await scenario('draft question closed, newer text from a second page', async ({ h, editorOn, type, autosave }) => {
      const first = await editorOn()
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, status: 503 })
      await type(first, '第一页保存失败的段落。')
      await autosave(first)
      await waitStatus(first, '保存失败 ✗')
      await clearFaults(h)
      const second = await editorOn()
      await dialog(second, DRAFT).waitFor()
      await second.keyboard.press('Escape')
      await dialog(second, DRAFT).waitFor({ state: 'detached' })
      await type(second, '第二页后来写下的句子。')
      await autosave(second)
      await waitStatus(second, '已保存')
      await second.close()
      await first.reload()
      await expect(dialog(first, DRAFT).innerText()).resolves.toContain('云端版本在那之后又被保存过')
      await answer(first, DRAFT, '恢复本地')
      await autosave(first)
      await waitStatus(first, '已保存')
      expect((await asDevice(h).chapter(CHAPTER)).content).not.toContain('第二页后来写下的句子。')
    })
  })
})
