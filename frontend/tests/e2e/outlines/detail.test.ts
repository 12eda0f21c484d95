import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { pagesTextMatrix } from '../pagesText'
import { clickSettled } from '../motion'
import { leaveShared, ROW_TOAST } from '../sharedPage'
import { holdNext } from '../suggestions/suggestHelpers'
import { asAuthor, openAt } from './outlineHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  // The last row's page (an editor of a book the reset forgets) is left before the data goes.
  await leaveShared(h)
  await h.control('/__control/reset', {})
})

interface SettingRow {
  id: number
  type: string
  name: string
}

const beat = (page: Page, position: number) => page.locator(`.beat-card[data-position="${position}"]`)
const top = (page: Page, label: string) => page.locator('.detail-top .n-button', { hasText: label })
const question = (page: Page) => page.locator('.n-dialog', { hasText: '放弃未保存的修改？' })
const settingsOf = (bookId: number) => asAuthor<{ items: SettingRow[] }>(h, 'GET', `/api/mobile/worldbuild/books/${bookId}/settings`)

/** The file's page at `hash`; the last row's toasts are taken away, as they lie over the buttons below them. */
async function routeTo(hash: string): Promise<Page> {
  const page = await openAt(h, hash)
  await page.evaluate(() => document.querySelectorAll('.n-message[data-earlier-row]').forEach((m) => (m.closest('.n-message-wrapper') ?? m).remove()))
  return page
}

async function openOutline(id: number | string): Promise<Page> {
  const page = await routeTo(`#/outline/${id}`)
  await page.locator('.detail-columns, .detail-failed').first().waitFor()
  return page
}

describe('outline detail', () => {
  it('shows an unbound outline without import or pens, with inert chips, and binds it to a new book', async () => {
    await h.control('/__control/fixtures', { set: 'hostile' })
    const page = await openOutline(2)
    await expect(page.locator('.detail-title').innerText()).resolves.toBe('长安春雨')
    await expect(page.locator('[data-column="characters"] .panel-title').innerText()).resolves.toBe('角色卡（2）')
    await expect(page.locator('.import-button').count()).resolves.toBe(0)
    await expect(page.locator('.pen-button').count()).resolves.toBe(0)
    // A citation is drawn as a chip; one whose id is not digits stays text.
    await expect(beat(page, 0).locator('.summary-text').innerText()).resolves.toContain('@[旧案](setting:abc)')
    const chip = beat(page, 1).locator('.setting-chip')
    await expect(chip.innerText()).resolves.toBe('@长安县衙')
    await chip.click()
    expect(page.url()).toMatch(/#\/outline\/2$/)
    await expect(page.locator('[data-column="background"]').innerText()).resolves.toContain('世界规则')

    await top(page, '立即开书').click()
    const dialog = page.locator('.bind-dialog')
    await dialog.locator('.bind-book').first().waitFor()
    await clickSettled(dialog.locator('.bind-create'))
    await toast(page, '已创建《长安春雨》')
    await page.waitForURL(/#\/editor\/\d+/)
    const bookId = Number(/#\/editor\/(\d+)/.exec(page.url())![1])
    expect(await asAuthor<{ book: { id: number } }>(h, 'GET', '/api/mobile/outline/2')).toMatchObject({ book: { id: bookId } })
  })

  it('binds to an existing book after a failed book list is retried', async () => {
    await h.control('/__control/faults', { method: 'GET', path: '/api/mobile/notebook/my/books', status: 500, message: '书架忙', times: 1 })
    const page = await openOutline(5)
    await top(page, '立即开书').click()
    const dialog = page.locator('.bind-dialog')
    await dialog.locator('.bind-empty', { hasText: '加载失败：书架忙' }).waitFor()
    await clickSettled(dialog.getByRole('button', { name: '重试' }))
    await dialog.locator('.bind-book', { hasText: '剑起云州' }).click()
    await toast(page, '已绑定到《剑起云州》')
    await page.waitForURL(/#\/editor\/3/)
    expect(await requests(h, '/bind-book', 'POST')).toMatchObject([{ body: { mode: 'existing', book_id: 3 } }])
  })

  it('imports the cards and background into world-building once, with labels that follow', async () => {
    const page = await openOutline(1)
    await screenshotBothThemes(h, page, 'detail', () => beat(page, 0).waitFor(), 'outlines')
    const importButton = page.locator('.import-button')
    await expect(importButton.innerText()).resolves.toContain('继续导入（5 项待入）')
    await importButton.click()
    await toast(page, '已导入 2 个人物、3 条背景设定')
    await page.locator('.import-button', { hasText: '已全部导入 ✓' }).waitFor()
    const records = (await settingsOf(1)).items
    for (const [type, name] of [['character', '老周'], ['character', '林秋'], ['world', '时空背景'], ['system', '力量体系'], ['faction', '势力格局']]) {
      expect(records.filter((r) => r.type === type && r.name === name), name).toHaveLength(1)
    }
    await importButton.click()
    await toast(page, '没有新的内容需要导入')
    expect((await settingsOf(1)).items).toHaveLength(records.length)
    const power = records.find((r) => r.name === '力量体系')!
    const refs = await asAuthor<{ items: { kind: string; outline_id: number }[] }>(h, 'GET', `/api/mobile/worldbuild/settings/${power.id}/outline-refs`)
    expect(refs.items).toContainEqual(expect.objectContaining({ kind: 'background_root', outline_id: 1 }))
  })

  it('edits a beat with the picker and saves it by its position', async () => {
    const page = await openOutline(1)
    await beat(page, 0).locator('.pen-button').click()
    const box = beat(page, 0).locator('textarea')
    await box.fill('沈棠登塔。\n  ')
    await beat(page, 0).getByRole('button', { name: '引用设定' }).click()
    const picker = page.locator('.picker-panel')
    await picker.locator('.picker-row').first().waitFor()
    await expect(picker.locator('.picker-tab[data-tab="all"] .picker-count').innerText()).resolves.toBe(String((await settingsOf(1)).items.length))
    await picker.locator('.picker-tab[data-tab="place"]').click()
    await expect(picker.locator('.picker-row').allInnerTexts()).resolves.toEqual([expect.stringContaining('灯塔')])
    await picker.locator('.picker-tab[data-tab="all"]').click()
    await picker.locator('input').fill('  不存在的 ')
    await picker.locator('.picker-empty', { hasText: '没有匹配的设定' }).waitFor()
    await picker.locator('input').fill('周海')
    await picker.locator('.picker-row', { hasText: '周海生' }).click()
    const zhou = (await settingsOf(1)).items.find((r) => r.name === '周海生')!
    await expect(box.inputValue()).resolves.toBe(`沈棠登塔。 @[周海生](setting:${zhou.id}) `)

    await beat(page, 0).getByRole('button', { name: '保存' }).click()
    await toast(page, '已保存（1 个设定引用）')
    await expect(beat(page, 0).locator('.setting-chip').innerText()).resolves.toBe('@周海生')
    const patches = await requests(h, '/api/mobile/outline/1/chapters/', 'PATCH')
    expect(patches).toMatchObject([{ path: '/api/mobile/outline/1/chapters/0', body: { summary: `沈棠登塔。 @[周海生](setting:${zhou.id}) `, key_events: ['接手灯塔', '发现旧信'] } }])

    // The saved chip opens the record in world-building.
    await beat(page, 0).locator('.setting-chip').click()
    await page.waitForURL(new RegExp(`#/worldbuild/1\\?highlight=${zhou.id}$`))
  })

  it('asks before an unsaved beat edit is dropped by another beat or by leaving', async () => {
    const page = await openOutline(1)
    await beat(page, 0).locator('.pen-button').click()
    await beat(page, 0).locator('textarea').fill('改了一半')
    await beat(page, 1).locator('.pen-button').click()
    await clickSettled(question(page).getByRole('button', { name: '继续编辑' }))
    await expect(beat(page, 0).locator('textarea').inputValue()).resolves.toBe('改了一半')
    await beat(page, 1).locator('.pen-button').click()
    await clickSettled(question(page).getByRole('button', { name: '放弃' }))
    await beat(page, 1).locator('textarea').waitFor()
    await expect(beat(page, 0).locator('.summary-text').innerText()).resolves.toContain('沈棠接手灯塔')

    await beat(page, 1).locator('textarea').fill('又改了')
    await page.locator('.back-button').click()
    await clickSettled(question(page).getByRole('button', { name: '继续编辑' }))
    expect(page.url()).toMatch(/#\/outline\/1$/)
    await page.locator('.back-button').click()
    await clickSettled(question(page).getByRole('button', { name: '放弃' }))
    await page.waitForURL(/#\/outline$/)
    expect(await requests(h, '/chapters/', 'PATCH')).toEqual([])
  })

  it.each(['cut', 'drop'] as const)('"新开一本作品" whose answer is lost (%s) opens the one book it made', (mode) =>
    matrix.row(`outline: a bind-create under ${mode}`, 'duplicated', async () => {
      await h.control('/__control/faults', { method: 'POST', path: '/api/mobile/outline/2/bind-book', mode, times: 1 })
      const page = await openOutline(2)
      await top(page, '立即开书').click()
      const dialog = page.locator('.bind-dialog')
      await dialog.locator('.bind-book').first().waitFor()
      await clickSettled(dialog.locator('.bind-create'))
      await page.waitForURL(/#\/editor\/\d+/)
      const texts = await page.locator(ROW_TOAST).allInnerTexts()
      expect(texts.filter((t) => t.includes('失败'))).toEqual([])
      const books = await asAuthor<{ id: number; name: string }[] | { items: { id: number; name: string }[] }>(h, 'GET', '/api/mobile/notebook/my/books')
      const list = Array.isArray(books) ? books : books.items
      expect(list.filter((b) => b.name === '长安春雨')).toHaveLength(1)
    }))

  it('keeps text typed into a beat while its save runs, open and unsaved', () =>
    matrix.row('outline: a beat typed into during its save', 'lost', async () => {
      const page = await openOutline(1)
      await beat(page, 0).locator('.pen-button').click()
      const box = beat(page, 0).locator('textarea')
      await box.fill('沈棠登塔。')
      const held = await holdNext(page, 'PATCH', '/api/mobile/outline/1/chapters/0')
      await beat(page, 0).getByRole('button', { name: '保存' }).click()
      await held.arrived
      await box.press('End')
      await box.pressSequentially('又看见一盏灯。')
      held.release()
      await toast(page, '已保存')
      await expect(box.inputValue()).resolves.toBe('沈棠登塔。又看见一盏灯。')
      await page.locator('.back-button').click()
      await question(page).waitFor()
      await clickSettled(question(page).getByRole('button', { name: '继续编辑' }))
      expect((await asAuthor<{ chapters: { summary: string }[] }>(h, 'GET', '/api/mobile/outline/1')).chapters[0]!.summary).toBe('沈棠登塔。')
    }))

  it('copies the outline as Markdown to the clipboard', async () => {
    const page = await openOutline(1)
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
    await top(page, '复制').click()
    await toast(page, '已复制 Markdown 到剪贴板')
    const text = await page.evaluate(() => navigator.clipboard.readText())
    expect(text.startsWith('# 雾港守灯人\n\n> 守灯人沈棠在塔顶的旧信里，读到了下一个将要消失的人。\n\n## 角色卡\n\n### 沈棠 （主角）\n- 构型：冰山\n')).toBe(true)
    expect(text).toContain('### 林秋 \n- 构型：宿敌\n')
    expect(text).toContain('### 第 1 章 · 起雾的早晨\n\n沈棠接手灯塔，在塔顶发现@[未寄出的信](setting:')
  })

  it('refuses the id abc before asking the service, with a way back', async () => {
    const page = await routeTo('#/outline/abc')
    await page.locator('.route-not-found', { hasText: '页面不存在' }).waitFor()
    await expect(requests(h, '/api/mobile/outline/abc').then((r) => r.length)).resolves.toBe(0)
    await page.locator('.route-not-found').getByRole('button', { name: '返回' }).click()
    await page.waitForURL((url) => !url.hash.includes('/outline/abc'))
  })

  it.each([['8', '加载失败：大纲不存在']])('shows the failure for the id %s with a way back', async (id, text) => {
    const page = await openOutline(id)
    await page.locator('.detail-failed', { hasText: text }).waitFor()
    await expect(page.locator('.detail-loading').count()).resolves.toBe(0)
    await page.getByRole('button', { name: '返回我的大纲' }).click()
    await page.waitForURL(/#\/outline$/)
  })
})
