import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import { startHarness, type Harness } from '../harness'
import { answer, asDevice, autosaveNow, dialog, draftOf, editorAt, fault, recordStatuses, resetShared, typeAtEnd, waitStatus } from './editorHelpers'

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

describe('editor page', () => {
  // The chapter autosave's one row on the page's real clock, for its 2.5 s of quiet and for
  // "已保存" going back to idle after 5 s; other rows that wait for them jump on Playwright's clock.
  it('opens a book, autosaves typed Chinese with its stamp and shows the status texts in order', async () => {
    const page = await editorAt(shared, '#/editor/1')
    // The book's first chapter in display order is the one outside every volume; the route stays as it was.
    await expect(page.locator('.chapter-title-input').inputValue()).resolves.toBe('番外：守灯人的日记')
    expect(page.url()).toMatch(/#\/editor\/1$/)
    await expect(page.locator('.status-book').innerText()).resolves.toMatch(/^全书 雾港灯塔 · \d+ 字$/)
    const before = await asDevice(h).chapter(190)
    const statuses = await recordStatuses(page)

    await typeAtEnd(page, '潮水退去，礁石上的刻痕又多了一道。')
    await expect(page.locator('.chapter-tab.is-active .tab-dirty-dot').count()).resolves.toBe(1)
    expect((await draftOf(page, 190))!.content).toContain('潮水退去')
    await page.locator('.n-message', { hasText: '已保存' }).waitFor({ timeout: 10_000 })
    await waitStatus(page, '云同步 online', 10_000)
    expect(await statuses()).toEqual(['云同步 online', '未保存', '保存中…', '已保存', '云同步 online'])

    const log = await h.control<{ body: { if_unchanged_since?: string; content: string } }[]>(
      '/__control/log?path=/api/mobile/notebook/chapters/190&method=PATCH',
    )
    expect(log).toHaveLength(1)
    expect(log[0]!.body.if_unchanged_since).toBe(before.updated_at)
    expect((await asDevice(h).chapter(190)).content).toContain('潮水退去，礁石上的刻痕又多了一道。')
    expect(await draftOf(page, 190)).toBeNull()
    await expect(page.locator('.chapter-tab.is-active .tab-dirty-dot').count()).resolves.toBe(0)
  })

  it('a chapter of another book opens the first chapter and rewrites the route; another book saves, empties the tabs and waits for a pick', async () => {
    const page = await editorAt(shared, '#/editor/1/301')
    await page.waitForURL(/#\/editor\/1\/190$/)
    await expect(page.locator('.chapter-row.is-active').innerText()).resolves.toContain('番外')

    // Another book in the route: the tabs empty and the centre waits for a pick.
    await typeAtEnd(page, '换书前的一句。')
    await h.open(page, '#/editor/3')
    await page.locator('.editor-empty', { hasText: '从左侧选一章开始写' }).waitFor()
    await expect(page.locator('.chapter-tab').count()).resolves.toBe(0)
    await page.locator('.chapter-row', { hasText: '第一章 锈剑' }).waitFor()
    expect((await asDevice(h).chapter(190)).content).toContain('换书前的一句。')
  })

  it('tabs: clicking the tree adds tabs, closing the open one saves it and opens the first remaining', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
    await page.waitForFunction(() => (document.querySelector('.chapter-title-input') as HTMLInputElement).value === '第二章 塔顶的信')
    await typeAtEnd(page, '关掉标签前的字。')
    await page.locator('.chapter-tab.is-active .tab-close').click()
    await page.waitForFunction(() => (document.querySelector('.chapter-title-input') as HTMLInputElement)?.value === '第一章 起雾的早晨')
    expect((await asDevice(h).chapter(102)).content).toContain('关掉标签前的字。')
    await page.locator('.chapter-tab.is-active .tab-close').click()
    await page.locator('.editor-empty').waitFor()
    await expect(page.locator('.chapter-row').count()).resolves.toBeGreaterThan(3)
  })

  it('Ctrl+S saves at once, also from the title field; Ctrl+Shift+S does not', async () => {
    const page = await editorAt(shared, '#/editor/1/103')
    const patches = async () =>
      (await h.control<unknown[]>('/__control/log?path=/api/mobile/notebook/chapters/103&method=PATCH')).length
    await page.locator('.chapter-title-input').fill('第三章 码头')
    const statuses = await recordStatuses(page)
    // A key's handlers have run by the time the page answers the next call: a save would show.
    await page.keyboard.press('Control+Shift+S')
    expect(await statuses()).toEqual(['未保存'])
    expect(await patches()).toBe(0)
    await page.keyboard.press('Control+s')
    await page.locator('.n-message', { hasText: '已保存' }).waitFor({ timeout: 2_000 })
    expect(await patches()).toBe(1)
    expect((await asDevice(h).chapter(103)).name).toBe('第三章 码头')
    await expect(page.locator('.chapter-tab.is-active .tab-name').innerText()).resolves.toBe('第三章 码头')
    await expect(page.locator('.chapter-row.is-active .chapter-name').innerText()).resolves.toBe('第三章 码头')
  })

  it('a chapter answer that is no chapter is a failure that keeps the open chapter; a missing book shows a failed tree', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    for (const [rule, toast] of [
      [{ code: 200 }, '打开章节失败：服务返回了无法识别的数据'],
      [{ code: 500, message: '数据库忙' }, '打开章节失败：数据库忙'],
    ] as const) {
      await fault(h, { method: 'GET', path: '/api/mobile/notebook/chapters/102', times: 1, ...rule })
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await page.locator('.n-message', { hasText: toast }).waitFor()
      await expect(page.locator('.chapter-title-input').inputValue()).resolves.toBe('第一章 起雾的早晨')
      expect(page.url()).toMatch(/#\/editor\/1\/101$/)
    }

    await h.open(page, '#/editor/999')
    await page.locator('.n-message', { hasText: '加载结构失败：' }).waitFor()
    await page.locator('.tree-failed .load-failure-text', { hasText: '加载失败：作品不存在' }).waitFor()
  })

  it('keeps a long title whole and shows the mascot above the status bar', async () => {
    const page = await editorAt(shared, '#/editor/1/103')
    const long = '长'.repeat(120)
    await page.locator('.chapter-title-input').fill(long)
    await page.keyboard.press('Control+s')
    await page.locator('.n-message', { hasText: '已保存' }).waitFor()
    expect((await asDevice(h).chapter(103)).name).toBe(long)

    const mascot = (await page.locator('.mascot-bubble').boundingBox())!
    const bar = (await page.locator('.status-bar').boundingBox())!
    expect(mascot.y + mascot.height).toBeLessThanOrEqual(bar.y)
  })

  // Last, as it leaves the page's clock installed in the shared page's profile.
  it('keeps the draft over a reload and offers it back; restoring saves it', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await page.clock.install()
    await typeAtEnd(page, '重新载入之前写下的字。')
    await page.reload()
    await dialog(page, '发现未上传的本地草稿').waitFor()
    await expect(dialog(page, '发现未上传的本地草稿').innerText()).resolves.toContain('这一章在 1 分钟前有一份本地修改没成功上传到云端。要恢复吗？')
    await answer(page, '发现未上传的本地草稿', '恢复本地')
    await autosaveNow(page)
    await waitStatus(page, '已保存')
    expect((await asDevice(h).chapter(101)).content).toContain('重新载入之前写下的字。')
    expect(await draftOf(page, 101)).toBeNull()
    await shared.discard()
  })
})
