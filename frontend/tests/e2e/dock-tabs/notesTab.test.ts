import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { answer, clearFaults, fault, resetShared, serviceCaller } from '../editor-page/editorHelpers'
import { dockTabAt, editorText, panel, recordRoutes } from './dockTabsHelpers'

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

const NOTES = '/api/mobile/notes'
const noteTexts = (page: Page) => panel(page).locator('.note-card .note-text').allInnerTexts()
const noteCard = (page: Page, text: string) => panel(page).locator('.note-card', { has: page.locator('.note-text', { hasText: text }) })
const box = (page: Page) => panel(page).locator('.capture-box')

/** Three notes, the oldest first: two of the demo book, one of no book. */
async function seedNotes(): Promise<void> {
  const call = serviceCaller(h)
  const hour = 3_600_000
  await h.control('/__control/clock', { set: Date.now() - 3 * hour })
  await call('POST', NOTES, { content: '最早的一条：灯塔的台阶', book_id: 1 })
  await h.control('/__control/clock', { set: Date.now() - 2 * hour })
  await call('POST', NOTES, { content: '不属于任何书的闪念', book_id: null })
  await h.control('/__control/clock', { set: Date.now() - hour })
  await call('POST', NOTES, { content: '第二条：老周知道什么', book_id: 1 })
}

describe('notes tab', () => {
  it('lists the book or all notes, saves into the scope and pins an older note to the top', async () => {
    await seedNotes()
    const page = await dockTabAt(shared, '闪念')
    await noteCard(page, '第二条').waitFor()
    const ours = (await noteTexts(page)).filter((t) => t.includes('：'))
    expect(ours).toEqual(['第二条：老周知道什么', '最早的一条：灯塔的台阶'])
    expect(await noteTexts(page)).not.toContain('不属于任何书的闪念')

    await panel(page).locator('[data-scope="all"]').click()
    await noteCard(page, '不属于任何书的闪念').waitFor()
    const lists = (await requests(h, NOTES, 'GET')) as unknown as { query: Record<string, string> }[]
    expect(lists.map((r) => r.query)).toEqual([
      { book_id: '1', per_page: '50' },
      { per_page: '50' },
    ])
    await expect(box(page).getAttribute('placeholder')).resolves.toMatch(/^写一条闪念… {2}(Ctrl|⌘)/)
    await box(page).fill('全部里记下的')
    await panel(page).locator('.capture-save').click()
    await expect.poll(() => noteTexts(page).then((t) => t[0])).toBe('全部里记下的')
    await expect(box(page).inputValue()).resolves.toBe('')
    const posts = await requests(h, NOTES, 'POST')
    expect(posts.at(-1)!.body).toEqual({ content: '全部里记下的', book_id: null })

    await panel(page).locator('[data-scope="book"]').click()
    await noteCard(page, '最早的一条').waitFor()
    await box(page).fill('本书里用快捷键记下的')
    await box(page).press('Control+Enter')
    await expect.poll(() => noteTexts(page).then((t) => t[0])).toBe('本书里用快捷键记下的')
    expect((await requests(h, NOTES, 'POST')).at(-1)!.body).toEqual({ content: '本书里用快捷键记下的', book_id: 1 })

    await noteCard(page, '最早的一条').locator('.note-pin').click()
    await expect.poll(() => noteTexts(page).then((t) => t[0])).toBe('最早的一条：灯塔的台阶')
    await expect(noteCard(page, '最早的一条').getAttribute('class')).resolves.toContain('is-pinned')
    await expect(noteCard(page, '最早的一条').locator('.note-pin').getAttribute('title')).resolves.toBe('取消置顶')
    await screenshotBothThemes(h, page, 'notes-tab', () => noteCard(page, '最早的一条').waitFor(), 'editor')
    await noteCard(page, '最早的一条').locator('.note-pin').click()
    await expect.poll(() => noteTexts(page).then((t) => t.at(-1))).toBe('最早的一条：灯塔的台阶')
  })

  it('asks before deleting, inserts a note into the chapter and searches', async () => {
    await seedNotes()
    const page = await dockTabAt(shared, '闪念')
    await noteCard(page, '第二条').locator('.note-delete').click()
    await answer(page, '删除这条闪念？', '取消')
    await expect(noteCard(page, '第二条').count()).resolves.toBe(1)
    await noteCard(page, '第二条').locator('.note-delete').click()
    await answer(page, '删除这条闪念？', '删除')
    await noteCard(page, '第二条').waitFor({ state: 'detached' })
    expect((await requests(h, `${NOTES}/`, 'DELETE')).length).toBe(1)

    await noteCard(page, '最早的一条').locator('.note-text').click()
    await expect.poll(() => editorText(page)).toMatch(/最早的一条：灯塔的台阶\s*$/)

    await panel(page).locator('.notes-search input').fill('台阶')
    await expect(noteTexts(page)).resolves.toEqual(['最早的一条：灯塔的台阶'])
    await panel(page).locator('.notes-search input').fill('没有的')
    await panel(page).locator('.notes-line', { hasText: '没有匹配' }).waitFor()
  })

  it('keeps the text when saving fails and reports failed pins and deletions', async () => {
    await seedNotes()
    const page = await dockTabAt(shared, '闪念')
    await noteCard(page, '第二条').waitFor()
    await fault(h, { method: 'POST', path: NOTES, status: 500, message: '服务忙', times: 1 })
    await box(page).fill('保存不了的想法')
    await panel(page).locator('.capture-save').click()
    await toast(page, '保存失败：服务忙')
    await expect(box(page).inputValue()).resolves.toBe('保存不了的想法')
    await expect(panel(page).locator('.capture-save').isEnabled()).resolves.toBe(true)

    await fault(h, { method: 'PATCH', path: `${NOTES}/*/pin`, status: 500, message: '置顶太多了', times: 1 })
    await noteCard(page, '第二条').locator('.note-pin').click()
    await toast(page, '置顶失败：置顶太多了')
    await fault(h, { method: 'DELETE', path: `${NOTES}/*`, status: 404, message: '闪念不存在', times: 1 })
    await noteCard(page, '第二条').locator('.note-delete').click()
    await answer(page, '删除这条闪念？', '删除')
    await toast(page, '删除失败：闪念不存在')
    await expect(noteCard(page, '第二条').count()).resolves.toBe(1)
    await clearFaults(h)
  })
})

describe('world-building tab', () => {
  it('opens the world-building page filtered by a card, or whole from the bottom button', async () => {
    const page = await dockTabAt(shared, '设定')
    // The tab's header shows before its entries do.
    await expect.poll(() => panel(page).locator('.wb-entry .wb-title').allInnerTexts()).toEqual([
      '人物档案',
      '场景',
      '世界观',
      '功法 · 等级 · 体系',
      '组织势力',
      '道具器物',
      '时间线',
    ])
    const routes = await recordRoutes(page)
    await panel(page).locator('.wb-entry[data-type="faction"]').click()
    await page.locator('.wb-card').first().waitFor()
    expect(await routes()).toContain('#/worldbuild/1?type=faction')

    await page.goBack()
    await page.locator('.ProseMirror').waitFor()
    await page.locator('.rail-tab', { hasText: '设定' }).click()
    const more = await recordRoutes(page)
    await panel(page).locator('.wb-enter').click()
    await page.locator('.wb-card').first().waitFor()
    expect(await more()).toContain('#/worldbuild/1')
  })
})
