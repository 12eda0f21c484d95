import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { useBooksWorld } from '../booksWorld'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'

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

const card = (page: Page, key: string) => page.locator(`.create-card[data-card="${key}"]`)

async function openHub(): Promise<Page> {
  const page = await shared.at('#/create')
  await card(page, 'book').waitFor()
  return page
}

describe('create hub', () => {
  it('lists the latest chapters to continue and opens one in the editor', async () => {
    const page = await openHub()
    await page.locator('.create-recent-title', { hasText: '继续上次的写作' }).waitFor()
    await expect(page.locator('.recent-card').count()).resolves.toBe(6)
    const first = page.locator('.recent-card').first()
    expect((await first.locator('.recent-line').textContent())!.replace(/\s+/g, '')).toMatch(/^.+·\d+字·(刚刚|\d+(分钟|小时|天)前|\d+-\d+)$/)
    await screenshotBothThemes(h, page, 'create', () => page.locator('.recent-card').first().waitFor(), 'books')
    const name = await first.locator('.recent-name').innerText()
    await first.click()
    await page.waitForURL(/#\/editor\/\d+\/\d+$/)
    expect(name.length).toBeGreaterThan(0)
  })

  it('saves a quick note with Ctrl+Enter, and keeps it on a refusal', async () => {
    const page = await openHub()
    await card(page, 'quick').click()
    const input = page.locator('.quick-note-dialog textarea')
    await expect(input.getAttribute('placeholder')).resolves.toBe('一段灵感，30 秒内捕获…  Ctrl + Enter 保存')
    await input.fill('   ')
    await input.press('Control+Enter')
    await expect(page.locator('.quick-note-dialog').getByRole('button', { name: '保存' }).isDisabled()).resolves.toBe(true)

    await failWith(h, 'POST', '/api/mobile/notes', '闪念服务维护中', 1)
    await input.fill('雾里有一盏灯')
    await input.press('Control+Enter')
    await toast(page, '保存失败：闪念服务维护中')
    await expect(input.inputValue()).resolves.toBe('雾里有一盏灯')

    await input.press('Control+Enter')
    await toast(page, '已保存到闪念')
    await page.locator('.quick-note-dialog').waitFor({ state: 'detached' })
    const sent = await requests(h, '/api/mobile/notes', 'POST')
    expect(sent.map((r) => r.body)).toEqual([{ content: '雾里有一盏灯' }, { content: '雾里有一盏灯' }])
  })

  it('opens the same essay notebook every time, creating it once', async () => {
    const page = await openHub()
    await failWith(h, 'GET', '/api/mobile/custom-notebooks', '笔记本暂时打不开', 1)
    await card(page, 'essay').click()
    await toast(page, '打开失败：笔记本暂时打不开')

    await card(page, 'essay').dblclick()
    await page.waitForURL(/#\/custom-notebook\/\d+$/)
    const firstUrl = page.url()
    await shared.at('#/create')
    await card(page, 'essay').click()
    await page.waitForURL(/#\/custom-notebook\/\d+$/)
    expect(page.url()).toBe(firstUrl)
    const created = await requests(h, '/api/mobile/custom-notebooks', 'POST')
    expect(created.map((r) => r.body)).toEqual([{ name: '随笔', description: '短文 / 散文 / 不归属任何作品', color: '#FFA726' }])
  })

  it('starts a new book from the first card and opens its editor', async () => {
    const page = await openHub()
    await card(page, 'book').click()
    const wizard = page.locator('.book-wizard-modal')
    await wizard.locator('.wizard-name input').fill('海上书')
    for (let i = 0; i < 3; i++) await wizard.locator('.n-button', { hasText: '下一步' }).click()
    await wizard.locator('.n-button', { hasText: '立即创建' }).click()
    await page.waitForURL(/#\/editor\/\d+/)
    const books = await requests(h, '/api/mobile/notebook/books', 'POST')
    expect(books.filter((r) => r.path === '/api/mobile/notebook/books')).toHaveLength(1)
  })
})

const row = useBooksWorld()
const DISCARD = (page: Page) => page.locator('.n-dialog', { hasText: '放弃未保存的修改？' })

describe('create hub, typed text and late answers', () => {
  it('"新闪念" asks before Esc or a mask click drops the typed thought; 取消 closes without asking', async () => {
    const page = await openHub()
    await card(page, 'quick').click()
    const input = page.locator('.quick-note-dialog textarea')
    await input.fill('潮声里有人在喊')
    await page.keyboard.press('Escape')
    await DISCARD(page).locator('.n-button', { hasText: '继续编辑' }).click()
    await DISCARD(page).waitFor({ state: 'detached' })
    expect(await input.inputValue()).toBe('潮声里有人在喊')
    await page.mouse.click(5, 5)
    await DISCARD(page).locator('.n-button', { hasText: /^放弃$/ }).click()
    await page.locator('.quick-note-dialog').waitFor({ state: 'detached' })
    await card(page, 'quick').click()
    await page.locator('.quick-note-dialog').getByRole('button', { name: '取消' }).click()
    await page.locator('.quick-note-dialog').waitFor({ state: 'detached' })
    expect(await DISCARD(page).count()).toBe(0)
  })

  it('"随笔" answered after the hub was left opens nothing', async () => {
    await row('随笔 after leaving', async (found) => {
      const page = await openHub()
      // The notebooks answer only once the hub is left.
      const slow = await holdNext(page, 'GET', '/api/mobile/custom-notebooks')
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/mobile/custom-notebooks')
      await card(page, 'essay').click()
      await slow.arrived
      await page.evaluate(() => (location.hash = '#/workspace'))
      await page.waitForURL(/#\/workspace/)
      await page.locator('.workspace-page').waitFor()
      slow.release()
      await (await answered).finished()
      // The create, had it been sent, and the navigation after it would follow within a few frames.
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 300))))
      if (!page.url().includes('#/workspace')) found.misplaced.push(`the page moved to ${page.url()}`)
      if ((await requests(h, '/api/mobile/custom-notebooks', 'POST')).length) found.duplicated.push('a notebook was made after leaving')
      const toasts = await page.locator('.n-message').allInnerTexts()
      if (toasts.length) found.misplaced.push(`toasts after leaving: ${toasts.join(' / ')}`)
    })
  })
})
