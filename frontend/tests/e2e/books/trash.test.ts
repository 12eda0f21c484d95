import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'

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

const DAY = 24 * 3600_000
const rows = (page: Page) => page.locator('.trash-row')
const row = (page: Page, name: string) => page.locator('.trash-row', { hasText: name })
const tab = (page: Page, key: string) => page.locator(`.trash-tab[data-tab="${key}"]`)

async function openTrash(): Promise<Page> {
  const page = await shared.at('#/trash')
  await rows(page).first().waitFor()
  return page
}

/** A call of the service API as the demo author, outside the page. */
async function asAuthor<T = unknown>(method: string, path: string): Promise<T> {
  const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(h.origin + path, { method, headers: { Authorization: `Bearer ${token}` } })
  expect(res.status).toBe(200)
  return ((await res.json()) as { data: T }).data
}

describe('trash page', () => {
  it('lists every type with its count, the days left in red near the end, and paints both themes', async () => {
    const page = await openTrash()
    for (const key of ['book', 'chapter', 'note', 'notebook', 'setting']) {
      await expect(tab(page, key).locator('.trash-pill').innerText()).resolves.toBe('5')
    }
    await expect(page.locator('.trash-tab.is-active').innerText()).resolves.toContain('作品')
    const retention = await rows(page).locator('.trash-retention').allInnerTexts()
    expect(retention).toEqual(['还剩 15 天自动清理', '还剩 3 天自动清理', '还剩 2 天自动清理', '还剩 1 天自动清理', '即将清理'])
    const red = await rows(page).locator('.trash-retention').evaluateAll((els) => els.map((e) => e.classList.contains('is-urgent')))
    expect(red).toEqual([false, false, true, true, true])
    await expect(row(page, '北境来信').locator('.trash-row-meta').innerText()).resolves.toContain('1 章')

    await tab(page, 'setting').click()
    await row(page, '沈青（旧版）').waitFor()
    await tab(page, 'book').click()
    await screenshotBothThemes(h, page, 'trash', () => row(page, '北境来信').waitFor(), 'books')

    // The stand-in's clock clears what is 16 days old; the next load shows it gone.
    await h.control('/__control/clock', { advanceMs: DAY })
    await page.reload()
    await row(page, '北境来信').waitFor()
    await expect(rows(page).count()).resolves.toBe(4)
    await expect(tab(page, 'book').locator('.trash-pill').innerText()).resolves.toBe('4')
    await expect(row(page, '未完的夏天').count()).resolves.toBe(0)

    await h.control('/__control/clock', { advanceMs: 15 * DAY })
    await page.reload()
    await page.locator('.trash-empty', { hasText: '没有已删除的作品' }).waitFor()
    await tab(page, 'setting').click()
    await page.locator('.trash-empty', { hasText: '没有已删除的世界观设定' }).waitFor()
    await expect(page.locator('.trash-pill').count()).resolves.toBe(0)
  })

  it('restores and purges with one request per action, keeping the tab', async () => {
    const page = await openTrash()
    await tab(page, 'notebook').click()
    await row(page, '旧灵感').waitFor()
    await row(page, '旧灵感').getByRole('button', { name: '恢复' }).dblclick()
    await toast(page, '已恢复')
    await expect(row(page, '旧灵感').count()).resolves.toBe(0)
    await expect(page.locator('.trash-tab.is-active').innerText()).resolves.toContain('笔记本')
    expect(await requests(h, '/api/mobile/trash/restore', 'POST')).toHaveLength(1)
    const notebooks = await asAuthor<{ items: { name: string }[] }>('GET', '/api/mobile/custom-notebooks')
    expect(notebooks.items.map((n) => n.name)).toContain('旧灵感')

    await row(page, '读书摘录').getByRole('button', { name: '彻底删除' }).click()
    const dialog = page.locator('.n-dialog', { hasText: '彻底删除笔记本「读书摘录」？' })
    await dialog.waitFor()
    await expect(dialog.innerText()).resolves.toContain('此笔记本及其所有笔记将永久消失。')
    await dialog.getByRole('button', { name: '取消' }).click()
    await dialog.waitFor({ state: 'detached' })
    expect(await requests(h, '/api/mobile/trash/notebook', 'DELETE')).toHaveLength(0)

    await tab(page, 'book').click()
    await row(page, '灯下黑').getByRole('button', { name: '彻底删除' }).click()
    const bookDialog = page.locator('.n-dialog', { hasText: '彻底删除作品「灯下黑」？' })
    await expect(bookDialog.innerText()).resolves.toContain('此作品及其所有章节将永久消失，无法恢复。')
    await bookDialog.getByRole('button', { name: '彻底删除' }).click()
    await toast(page, '已彻底删除')
    await expect(row(page, '灯下黑').count()).resolves.toBe(0)
    expect((await requests(h, '/api/mobile/trash/book/', 'DELETE')).map((r) => r.path)).toEqual(['/api/mobile/trash/book/94'])
  })

  it('shows the service reason when a chapter of a trashed book cannot come back', async () => {
    await asAuthor('DELETE', '/api/mobile/notebook/chapters/301')
    await asAuthor('DELETE', '/api/mobile/notebook/books/3')
    const page = await openTrash()
    await tab(page, 'chapter').click()
    await row(page, '第一章 锈剑').getByRole('button', { name: '恢复' }).click()
    await toast(page, '恢复失败：所属作品已删除，请先恢复作品')
    await expect(row(page, '第一章 锈剑').count()).resolves.toBe(1)
    const sent = await requests(h, '/api/mobile/trash/restore', 'POST')
    expect(sent.map((r) => r.body)).toEqual([{ type: 'chapter', id: 301 }])
  })
})
