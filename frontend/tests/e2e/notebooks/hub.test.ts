import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { answer } from '../editor-page/editorHelpers'
import { sharedPage } from '../sharedPage'
import { closingAsks, pagesTextMatrix } from '../pagesText'
import { holdNext } from '../suggestions/suggestHelpers'
import { EMPTY_NOTEBOOK, NOTEBOOK } from './notebookHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

const card = (page: Page, id: number) => page.locator(`.notebook-card[data-id="${id}"]`)
const headerButtons = (page: Page) => page.locator('.hub-new, .hub-bin')

/** The file's shared signed-in page at the notebook hub. */
const openHub = (query = ''): Promise<Page> => sharedPage(h, `#/notebook${query}`)

async function fillDialog(page: Page, name: string, description = ''): Promise<void> {
  const d = page.locator('.notebook-dialog')
  await d.waitFor()
  await d.locator('.notebook-name input').fill(name)
  await d.locator('.notebook-description-input input').fill(description)
}

describe('notebook hub', () => {
  it('a late save closes only its own dialog: one opened after it keeps its text', () =>
    matrix.row('notebooks: a late dialog save and a newer dialog', 'lost', async () => {
      const page = await openHub('?tab=custom')
      await card(page, NOTEBOOK).waitFor()
      const held = await holdNext(page, 'POST', '/api/mobile/custom-notebooks')
      await page.locator('.hub-new').click()
      await fillDialog(page, '灵感簿')
      await page.locator('.notebook-save').click()
      await held.arrived
      await page.locator('.notebook-dialog').getByRole('button', { name: '取消' }).click()
      await page.locator('.notebook-dialog').waitFor({ state: 'hidden' })
      await page.locator('.hub-new').click()
      await fillDialog(page, '读书笔记', '第二个对话框里写的')
      const answered = page.waitForEvent('requestfinished', (r) => r.method() === 'POST' && r.url().endsWith('/custom-notebooks'))
      held.release()
      await answered
      await toast(page, '已创建')
      expect(await page.locator('.notebook-dialog .notebook-name input').inputValue()).toBe('读书笔记')
      expect(await page.locator('.notebook-dialog .notebook-description-input input').inputValue()).toBe('第二个对话框里写的')
    }))

  it('asks before a mask click or Esc drops a typed notebook', () =>
    matrix.row('notebooks: the notebook dialog closed by its mask', 'lost', async () => {
      const page = await openHub('?tab=custom')
      await card(page, NOTEBOOK).waitFor()
      await page.locator('.hub-new').click()
      await fillDialog(page, '修仙世界观')
      await closingAsks(page, page.locator('.notebook-dialog'), page.locator('.notebook-dialog .notebook-name input'), '修仙世界观')
      expect(await requests(h, '/api/mobile/custom-notebooks', 'POST')).toEqual([])
    }))

  it('the query picks the tab once; the book tab has no header buttons and its card opens world-building', async () => {
    const page = await openHub('?tab=custom')
    await card(page, NOTEBOOK).waitFor()
    await expect(headerButtons(page).count()).resolves.toBe(2)
    await expect(page.locator('.hub-tab[data-tab="custom"] .hub-pill').innerText()).resolves.toBe('2')
    await expect(card(page, NOTEBOOK).innerText()).resolves.toContain('3 条笔记')
    await screenshotBothThemes(h, page, 'hub', () => card(page, NOTEBOOK).waitFor(), 'notebooks')

    await page.locator('.hub-tab[data-tab="books"]').click()
    await page.locator('.book-card').first().waitFor()
    await expect(headerButtons(page).count()).resolves.toBe(0)
    expect(page.url()).toContain('tab=custom')
    const first = page.locator('.book-card').first()
    const bookId = await first.getAttribute('data-id')
    await expect(first.locator('.stat-pill').count()).resolves.toBe(3)
    await first.click()
    await page.waitForURL(new RegExp(`#/worldbuild/${bookId}$`))
  })

  it('creates, edits and deletes notebooks; the last one gone shows the first-notebook button', async () => {
    const page = await openHub('?tab=custom')
    await card(page, NOTEBOOK).waitFor()
    await page.locator('.hub-new').click()
    await fillDialog(page, '  ')
    await expect(page.locator('.notebook-save').isDisabled()).resolves.toBe(true)
    await fillDialog(page, ' 灵感簿 ', ' 随手记 ')
    await page.locator('.swatch[data-color="#9B5DE5"]').click()
    await page.locator('.notebook-save').click()
    await toast(page, '已创建')
    await expect(page.locator('.notebook-card').first().innerText()).resolves.toContain('灵感簿')
    const created = await requests(h, '/api/mobile/custom-notebooks', 'POST')
    expect(created.map((r) => r.body)).toEqual([{ name: '灵感簿', description: '随手记', color: '#9B5DE5' }])

    await card(page, EMPTY_NOTEBOOK).hover()
    await card(page, EMPTY_NOTEBOOK).locator('.notebook-edit').click()
    await expect(page.locator('.notebook-dialog .n-card-header').innerText()).resolves.toContain('编辑笔记本')
    await fillDialog(page, '空白本二')
    await page.locator('.notebook-save').click()
    await toast(page, '已保存')
    await expect(card(page, EMPTY_NOTEBOOK).innerText()).resolves.toContain('空白本二')
    expect(page.url()).toContain('#/notebook')

    for (const id of [NOTEBOOK, EMPTY_NOTEBOOK]) {
      await card(page, id).hover()
      await card(page, id).locator('.notebook-delete').click()
      await answer(page, '移到回收站？', '移到回收站')
      await card(page, id).waitFor({ state: 'detached' })
    }
    const left = page.locator('.notebook-card').first()
    await left.hover()
    await left.locator('.notebook-delete').click()
    await answer(page, '移到回收站？', '移到回收站')
    await page.locator('.hub-first', { hasText: '+ 新建第一个' }).click()
    await page.locator('.notebook-dialog').waitFor()
  })

  it('the recycle bin is fetched at every opening; restoring a notebook brings it back, purging asks first', async () => {
    const page = await openHub('?tab=custom')
    await card(page, NOTEBOOK).hover()
    await card(page, NOTEBOOK).locator('.notebook-delete').click()
    await answer(page, '移到回收站？', '移到回收站')
    await card(page, NOTEBOOK).waitFor({ state: 'detached' })

    await page.locator('.hub-bin').click()
    const bin = page.locator('.notebook-bin')
    const row = bin.locator(`.bin-notebook[data-id="${NOTEBOOK}"]`)
    await row.waitFor()
    await expect(row.innerText()).resolves.toContain('3 条 · 0 小时前')
    await row.getByRole('button', { name: '恢复' }).click()
    await toast(page, '已恢复')
    await row.waitFor({ state: 'detached' })
    await card(page, NOTEBOOK).waitFor()

    const note = bin.locator('.bin-note').first()
    const noteId = await note.getAttribute('data-id')
    await note.getByRole('button', { name: '彻底删除' }).click()
    await answer(page, '彻底删除？', '确认彻底删除')
    await toast(page, '已彻底删除')
    expect(await requests(h, `/api/mobile/custom-notebooks/trash/note/${noteId}`, 'DELETE')).toHaveLength(1)
    await page.keyboard.press('Escape')
    await page.locator('.hub-bin').click()
    await bin.locator('.bin-heading').first().waitFor()
    expect(await requests(h, '/api/mobile/custom-notebooks/trash', 'GET')).toHaveLength(2)
  })

  it('a failed list says "加载失败：" with the service message, not that there are none', async () => {
    await failWith(h, 'GET', '/api/mobile/custom-notebooks', '笔记本暂时打不开', 1)
    const page = await openHub('?tab=custom')
    await page.locator('.load-failure-text', { hasText: '加载失败：笔记本暂时打不开' }).waitFor()
    expect(await page.locator('.hub-empty').count()).toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator('.notebook-card').first().waitFor()
  })
})
