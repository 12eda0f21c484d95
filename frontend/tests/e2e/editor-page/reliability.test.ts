import { describe, expect, it } from 'vitest'
import { CHAPTER, CONFLICT, DRAFT, chapterSaveScenarios, titleIs } from './chapterSave'
import { answer, asDevice, CHAPTER_PATH, commitAfterGivingUp, dialog, draftOf, fault, waitStatus } from './editorHelpers'

// The chapter's saves when the network fails or another device saved first; the author's own
// moves (reloads, switches, two pages) are in reliabilityEditing.test.ts.

const { scenario } = chapterSaveScenarios()

describe('chapter save under network faults and remote edits', () => {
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

  // The save is held in the browser while the page's clock jumps past the client's own limit (30 s);
  // only then does it go on to the service, which commits it after the client gave up.
  it('a time-out whose save still lands later: the next save builds on it without a false conflict', async () => {
    await scenario('time-out', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      const late = await commitAfterGivingUp(page, `/api/mobile/notebook/chapters/${CHAPTER}`, 'PATCH')
      await type(page, '超时的那一句。')
      await autosave(page)
      await late.asked()
      await page.clock.fastForward(31_000)
      await page.locator('.n-message', { hasText: '保存失败：请求超时，请稍后重试' }).waitFor()
      await late.commit()
      const log = await h.control<{ status: number | null }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`)
      expect(log.map((e) => e.status)).toEqual([200])
      await type(page, '超时之后的一句。')
      await autosave(page)
      await waitStatus(page, '已保存')
      expect(await dialog(page, CONFLICT).count()).toBe(0)
    })
  })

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

  it('409 from a remote edit, keeping the local text: it overwrites with force', async () => {
    await scenario('409 keep local', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await asDevice(h).save(CHAPTER, '第一章 起雾的早晨', '另一台设备上的版本。')
      await type(page, '本机坚持保留的句子。')
      await autosave(page)
      await dialog(page, CONFLICT).waitFor()
      await expect(dialog(page, CONFLICT).innerText()).resolves.toContain('这一章被另一台设备改过（10 字）。')
      await answer(page, CONFLICT, '保留本地（覆盖远端）')
      await page.locator('.n-message', { hasText: '已强制覆盖' }).waitFor()
      await waitStatus(page, '已保存')
      const log = await h.control<{ body: Record<string, unknown> }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`)
      const last = log.filter((e) => e.body && 'content' in e.body).at(-1)!.body
      expect(last.force).toBe(true)
      expect('if_unchanged_since' in last).toBe(false)
    })
  })

  it('409 from a remote edit, taking the remote text: editor and service agree and no draft is left', async () => {
    await scenario('409 use remote', async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await asDevice(h).save(CHAPTER, '远端改过的标题', '另一台设备上写的段落。')
      await type(page, '这句被作者放弃。')
      await autosave(page)
      await answer(page, CONFLICT, '使用远端')
      await page.locator('.n-message', { hasText: '已切换到远端版本' }).waitFor()
      await titleIs(page, '远端改过的标题')
      await expect(page.locator('.ProseMirror').innerText()).resolves.toBe('另一台设备上写的段落。')
      await expect(page.locator('.sync-status').innerText()).resolves.toBe('云同步 online')
      expect(await draftOf(page, CHAPTER)).toBeNull()
      // The author gave up the local sentence; the other device's text is theirs as well and must survive.
      return { survive: ['另一台设备上写的段落。'] }
    })
  })

  it.each([
    ['使用远端', '本机先放弃后又取回的句子。', '被放弃又取回前另一台设备的段落。', '云端版本在那之后又被保存过'],
    ['保留本地（覆盖远端）', '本机坚持保留的那一句。', '被覆盖后又取回的另一台设备的段落。', '被替换掉的一个云端版本还留在本机'],
  ])('409, "%s", then the side given up taken back at the next opening', async (choice, local, remote, question) => {
    await scenario(`409 ${choice}, given-up side taken back`, async ({ h, editorOn, type, autosave }) => {
      const page = await editorOn()
      await asDevice(h).save(CHAPTER, '第一章 起雾的早晨', remote)
      await type(page, local)
      await autosave(page)
      await answer(page, CONFLICT, choice)
      await page.locator('.n-message', { hasText: choice === '使用远端' ? '已切换到远端版本' : '已强制覆盖' }).waitFor()
      const givenUp = choice === '使用远端' ? local : remote
      // Later in the visit: another chapter, then back; the text given up is offered.
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await titleIs(page, '第二章 塔顶的信')
      await page.locator(`.chapter-row[data-ch-id="${CHAPTER}"]`).click()
      await expect(dialog(page, DRAFT).innerText()).resolves.toContain(question)
      await answer(page, DRAFT, '恢复本地')
      await autosave(page)
      await waitStatus(page, '已保存')
      expect((await asDevice(h).chapter(CHAPTER)).content).toContain(givenUp)
      // The side chosen first is set aside in its turn: neither text is lost.
      return { survive: [local, remote] }
    })
  })
})
