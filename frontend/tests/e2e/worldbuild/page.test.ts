import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { fault } from '../editor-page/editorHelpers'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { useSharedPage } from '../home/sharedPage'
import { holdNext } from '../suggestions/suggestHelpers'
import { clickSettled, motionEnded } from '../motion'
import { card, cardAction, SETTINGS, tabCount } from './worldbuildHelpers'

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
const openAt = (_h: Harness, hash: string) => shared.at(hash)

describe('world-building page', () => {
  it('picks a book, switches tabs, shows a record and its outline references, edits and creates records', async () => {
    const page = await openAt(h, '#/worldbuild')
    await page.locator('.wb-picker-heading', { hasText: '请选择一部作品来管理设定' }).waitFor()
    const book = page.locator('.wb-book[data-id="1"]')
    await book.waitFor()
    await expect(book.locator('.wb-book-name').innerText()).resolves.toBe('雾港灯塔')
    await screenshotBothThemes(h, page, 'picker', () => book.waitFor(), 'worldbuild')
    await book.click()
    await page.waitForURL(/#\/worldbuild\/1$/)

    await card(page, '沈棠').waitFor()
    await expect(tabCount(page, 'character')).resolves.toBe('3')
    await expect(tabCount(page, 'place')).resolves.toBe('1')
    expect(await card(page, '沈棠').evaluate((e) => e.classList.contains('imp-high'))).toBe(true)
    expect(await card(page, '梅秀兰').evaluate((e) => e.classList.contains('imp-mid'))).toBe(true)
    await screenshotBothThemes(h, page, 'list', () => card(page, '沈棠').waitFor(), 'worldbuild')

    // The place tab: its own heading, and the linked tag.
    await page.locator('.wb-tab[data-type="place"]').click()
    await page.locator('.wb-main-title', { hasText: '场景' }).waitFor()
    await card(page, '灯塔').locator('.wb-card-linked', { hasText: '已关联实体' }).waitFor()
    await page.locator('.wb-tab[data-type="character"]').click()

    // The detail view loads the whole record (content with its line breaks) and the references.
    await card(page, '沈棠').click()
    const detail = page.locator('.wb-detail')
    await detail.locator('.wb-detail-content', { hasText: '二十六岁' }).waitFor()
    expect(await detail.locator('.wb-detail-content').innerText()).toContain('\n')
    await expect(detail.locator('.wb-chip').first().innerText()).resolves.toBe('人物档案')
    await screenshotBothThemes(h, page, 'detail', () => detail.locator('.wb-detail-content').waitFor(), 'worldbuild')

    // Editing: an emptied summary is cleared on the service, aliases arrive normalised.
    await detail.locator('.wb-detail-edit').click()
    const form = page.locator('.wb-form')
    await form.locator('.wb-content textarea').waitFor()
    await expect(form.locator('.wb-content textarea').inputValue()).resolves.toContain('档案馆')
    await form.locator('.wb-summary input').fill('  ')
    await form.locator('.alias-draft').fill(' 阿棠 ')
    await form.locator('.alias-draft').press('Enter')
    await form.locator('.alias-draft').fill('小沈')
    await form.locator('.alias-draft').press('Enter')
    await form.locator('.wb-form-save').click()
    await toast(page, '已保存')
    const patch = (await requests(h, `${SETTINGS}/settings/1`, 'PATCH')).at(-1)!
    expect(patch.body).toMatchObject({ name: '沈棠', aliases: ['小沈', '沈姑娘', '阿棠'], summary: '' })
    await card(page, '沈棠').waitFor()
    expect(await card(page, '沈棠').locator('.wb-card-summary').count()).toBe(0)

    // Creating: a blank summary is left out, the type is the tab's.
    await page.locator('.wb-new').click()
    await page.locator('.wb-form .n-card-header', { hasText: '新建人物档案' }).waitFor()
    await form.locator('.wb-name input').fill('  林渡  ')
    await form.locator('.wb-form-save').click()
    await toast(page, '已创建')
    const post = (await requests(h, `${SETTINGS}/books/1/settings`, 'POST')).at(-1)!
    expect(post.body).toEqual({ type: 'character', name: '林渡', aliases: [], importance: 5 })
    await card(page, '林渡').waitFor()
    await expect(tabCount(page, 'character')).resolves.toBe('4')
  })

  it('moves records to the recycle bin, restores and purges them', async () => {
    const page = await openAt(h, '#/worldbuild/1?type=timeline')
    await card(page, '停灯之夜').waitFor()
    await cardAction(page, '停灯之夜', '移到回收站')
    await clickSettled(page.locator('.n-dialog', { hasText: '把「停灯之夜」移到回收站？' }).getByRole('button', { name: '移到回收站' }))
    await toast(page, '已移到回收站')
    await page.locator('.wb-list-empty', { hasText: '还没有时间线' }).waitFor()
    await expect(tabCount(page, 'timeline')).resolves.toBe('0')

    // A record of another type, moved from its detail view.
    await page.locator('.wb-tab[data-type="item"]').click()
    await card(page, '未寄出的信').click()
    await page.locator('.wb-detail-remove').click()
    await page.locator('.wb-list-empty', { hasText: '还没有道具器物' }).waitFor()
    await page.locator('.wb-tab[data-type="timeline"]').click()
    await page.locator('.wb-list-empty', { hasText: '还没有时间线' }).waitFor()

    await page.locator('.wb-open-trash').click()
    const trash = page.locator('.wb-trash')
    const row = trash.locator('.wb-trash-row', { hasText: '未寄出的信' })
    await row.waitFor()
    await expect(row.locator('.wb-trash-type').innerText()).resolves.toBe('道具')
    await motionEnded(page)
    await row.locator('.wb-trash-restore').click()
    await toast(page, '已恢复')
    // The reload after a restore brings the counts of every type.
    await page.locator('.wb-tab[data-type="item"] .wb-tab-count', { hasText: /^1$/ }).waitFor()
    const timeline = trash.locator('.wb-trash-row', { hasText: '停灯之夜' })
    await timeline.locator('.wb-trash-purge').click()
    await clickSettled(page.locator('.n-dialog', { hasText: '该设定将永久消失，无法恢复。' }).getByRole('button', { name: '彻底删除' }))
    await toast(page, '已彻底删除')
    await timeline.waitFor({ state: 'detached' })
    expect((await requests(h, `${SETTINGS}/settings/9/purge`, 'DELETE')).length).toBe(1)
  })

  it('acts on the query ids once the list is there and keeps only the type', async () => {
    // A place highlighted from the character tab: its detail view with its own label, the list stays.
    const page = await openAt(h, '#/worldbuild/1?highlight=4')
    await page.locator('.wb-detail .wb-chip', { hasText: '场景' }).waitFor()
    await page.waitForURL((u) => u.hash === '#/worldbuild/1')
    await page.locator('.wb-tab.is-active[data-type="character"]').waitFor()
    await page.keyboard.press('Escape')

    await shared.at('#/worldbuild/1?type=place&setting=4')
    await page.locator('.wb-form .wb-name input').waitFor()
    await expect(page.locator('.wb-form .wb-name input').inputValue()).resolves.toBe('灯塔')
    await page.waitForURL((u) => u.hash === '#/worldbuild/1?type=place')
    await page.locator('.wb-tab.is-active[data-type="place"]').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.wb-form').waitFor({ state: 'detached' })

    // An id that matches nothing leaves the query and opens nothing.
    await shared.at('#/worldbuild/1?type=character&setting=999')
    await card(page, '沈棠').waitFor()
    expect(page.url()).toContain('setting=999')
    expect(await page.locator('.wb-form').count()).toBe(0)
  })

  it('says what failed and keeps what it showed', async () => {
    await failWith(h, 'GET', '/api/mobile/notebook/my/books', '作品服务忙', 1)
    const page = await openAt(h, '#/worldbuild')
    await page.locator('.wb-picker .load-failure-text', { hasText: '加载失败：作品服务忙' }).waitFor()
    expect(await page.locator('.wb-picker .wb-empty').count()).toBe(0)

    await shared.at('#/worldbuild/1')
    await card(page, '沈棠').waitFor()
    await failWith(h, 'PATCH', `${SETTINGS}/settings/*`, '名称重复', 1)
    await cardAction(page, '沈棠', '编辑')
    await page.locator('.wb-form .wb-name input').fill('沈棠二')
    await page.locator('.wb-form-save').click()
    await toast(page, '保存失败：名称重复')
    await expect(page.locator('.wb-form .wb-name input').inputValue()).resolves.toBe('沈棠二')
    await page.locator('.wb-form .wb-name input').fill('  ')
    await page.locator('.wb-form-save').click()
    await toast(page, '请填写名称')
    await page.keyboard.press('Escape')
    await clickSettled(page.locator('.n-dialog', { hasText: '放弃未保存的修改？' }).locator('.n-button', { hasText: /^放弃$/ }))
    await page.locator('.wb-form').waitFor({ state: 'detached' })

    await failWith(h, 'DELETE', `${SETTINGS}/settings/*`, '删不掉', 1)
    await cardAction(page, '周海生', '移到回收站')
    await clickSettled(page.locator('.n-dialog').getByRole('button', { name: '移到回收站' }))
    await toast(page, '删除失败：删不掉')
    await card(page, '周海生').waitFor()

    await failWith(h, 'GET', `${SETTINGS}/books/1/settings-trash`, '回收站忙', 1)
    await page.locator('.wb-open-trash').click()
    await toast(page, '加载回收站失败：回收站忙')
  })
})

const row = useBooksWorld()
const discard = (page: Page) => page.locator('.n-dialog', { hasText: '放弃未保存的修改？' })

describe('typed text and the book it belongs to', () => {
  const closers: [string, (page: Page) => Promise<void>][] = [
    ['a mask click', (page) => page.mouse.click(5, 5)],
    ['Esc', (page) => page.keyboard.press('Escape')],
    ['×', (page) => page.locator('.wb-form .n-card-header__close').click()],
    ['a route change', (page) => page.evaluate(() => void (location.hash = '#/workspace'))],
  ]
  it.each(closers)('the setting form asks before %s drops what was typed; "继续编辑" keeps every field', async (how, close) => {
    await row(`setting form by ${how}`, async (found) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      await page.locator('.wb-new').click()
      const form = page.locator('.wb-form')
      await form.locator('.wb-name input').fill('林渡')
      await form.locator('.wb-content textarea').fill('潮水退去时他来了。')
      await close(page)
      await clickSettled(discard(page).locator('.n-button', { hasText: '继续编辑' }))
      await discard(page).waitFor({ state: 'detached' })
      if (!page.url().includes('#/worldbuild/1')) found.lost.push(`the page moved to ${page.url()}`)
      if (!(await form.count())) found.lost.push('the form closed')
      else {
        const kept = [await form.locator('.wb-name input').inputValue(), await form.locator('.wb-content textarea').inputValue()]
        if (kept.join('|') !== '林渡|潮水退去时他来了。') found.lost.push(`the form holds ${kept.join(' / ')}`)
        await form.locator('.wb-form-save').click()
        await toast(page, '已创建')
      }
      const posts = await requests(h, `${SETTINGS}/books/1/settings`, 'POST')
      if (posts.length !== 1) found.duplicated.push(`${posts.length} creates`)
      })
  })

  it('an untouched form closes by Esc without asking', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await card(page, '沈棠').waitFor()
    await page.locator('.wb-new').click()
    await page.locator('.wb-form .wb-name input').waitFor()
    await page.keyboard.press('Escape')
    await page.locator('.wb-form').waitFor({ state: 'detached' })
    expect(await discard(page).count()).toBe(0)
  })

  it('proposals asked in one book never open over another', async () => {
    await row('extraction across a book switch', async (found) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      // The proposals are held until the page shows book 3.
      const slow = await holdNext(page, 'POST', '/books/1/ai-generate')
      const answered = page.waitForResponse((r) => r.url().includes('/books/1/ai-generate'))
      await page.locator('.wb-extract-button').click()
      await slow.arrived
      await page.evaluate(() => void (location.hash = '#/worldbuild/3'))
      await page.waitForURL(/#\/worldbuild\/3$/)
      await page.locator('.wb-main-title').waitFor()
      slow.release()
      await (await answered).finished()
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50))))
      if (await page.locator('.wb-extract').isVisible()) found.misplaced.push("book 1's proposals opened over book 3")
      if ((await requests(h, `${SETTINGS}/books/3/settings`, 'POST')).length) found.misplaced.push('a record was made in book 3')
      })
  })

  /** How many live records of the type book 1 holds under that name. */
  async function recordsNamed(type: string, name: string): Promise<number> {
    const { token } = await h.control<{ token: string }>('/__control/token', { userId: 1 })
    const res = await fetch(`${h.origin}${SETTINGS}/books/1/settings?type=${type}`, { headers: { Authorization: `Bearer ${token}` } })
    const { items } = ((await res.json()) as { data: { items: { name: string }[] } }).data
    return items.filter((s) => s.name === name).length
  }

  it('a create committed but answered 504 is found in the book: one record, and the form closes', async () => {
    await row('setting form create committed+504', async (found) => {
      await fault(h, { method: 'POST', path: `${SETTINGS}/books/1/settings`, mode: 'commit', status: 504, times: 1 })
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      await page.locator('.wb-new').click()
      const form = page.locator('.wb-form')
      await form.locator('.wb-name input').fill('林渡')
      await form.locator('.wb-form-save').click()
      await toast(page, '已创建')
      await form.waitFor({ state: 'detached' })
      await card(page, '林渡').waitFor()
      const made = await recordsNamed('character', '林渡')
      if (made !== 1) found.duplicated.push(`${made} records named 林渡`)
      const posts = (await requests(h, `${SETTINGS}/books/1/settings`, 'POST')).length
      if (posts !== 1) found.duplicated.push(`${posts} creates`)
    })
  })

  it('"保存选中" answered with garbled records finds them in the book and saves each once', async () => {
    await row('extraction creates answered with a garbled record', async (found) => {
      const page = await openAt(h, '#/worldbuild/1?type=item')
      await card(page, '未寄出的信').waitFor()
      await page.route(`**${SETTINGS}/books/1/settings`, async (route) => {
        if (route.request().method() !== 'POST') return route.fallback()
        const response = await route.fetch()
        await route.fulfill({ response, json: { code: 200, message: 'ok', data: { setting: { name: 7 } } } })
      })
      await page.locator('.wb-extract-button').click()
      const dialog = page.locator('.wb-extract')
      await dialog.locator('.wb-proposal').first().waitFor()
      const names = await dialog.locator('.wb-proposal.is-chosen .wb-proposal-name').allInnerTexts()
      await dialog.locator('.wb-extract-save').click()
      await toast(page, `已保存 ${names.length} 条`)
      await dialog.waitFor({ state: 'detached' })
      if (await page.locator('.n-message', { hasText: /无法识别|失败|未知/ }).count()) found.lost.push('a failure was said for stored records')
      for (const name of names) {
        const made = await recordsNamed('item', name)
        if (made !== 1) found.duplicated.push(`${made} records named ${name}`)
      }
      const posts = (await requests(h, `${SETTINGS}/books/1/settings`, 'POST')).length
      if (posts !== names.length) found.duplicated.push(`${posts} creates for ${names.length} proposals`)
    })
  })
})
