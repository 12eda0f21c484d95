import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { answerWith } from './answerShapes'
import { CLEAN, endRow, faultsMatrix, RAW_TEXT, tablePage, visit } from './matrix'

let h: Harness
let page: Page
const matrix = faultsMatrix()
/** Pages the app opened in the profile during the current row. */
let popups: string[] = []

beforeAll(async () => {
  h = await startHarness()
  page = await tablePage(h)
  const context = page.context()
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
  context.on('page', (p) => popups.push(p.url()))
  // Toasts come and go; every one shown is kept, so a row reads only those that came after its click.
  await page.evaluate(() => {
    const said: string[] = ((window as unknown as { __toasts: string[] }).__toasts = [])
    new MutationObserver(() => {
      for (const el of document.querySelectorAll<HTMLElement>('.n-message')) {
        if (el.dataset.seen) continue
        el.dataset.seen = '1'
        said.push(el.textContent ?? '')
      }
    }).observe(document, { subtree: true, childList: true, characterData: true })
  })
})
afterAll(async () => {
  matrix.record()
  await h?.close()
})

const toastMark = () => page.evaluate(() => (window as unknown as { __toasts: string[] }).__toasts.length)
const toastSince = (mark: number, text: string) =>
  page
    .waitForFunction(([from, t]) => (window as unknown as { __toasts: string[] }).__toasts.slice(from as number).some((s) => s.includes(t as string)), [mark, text] as const, {
      timeout: 10_000,
    })
    .then(() => true, () => false)

/** The clipboard holds a mark before a row; anything else after it was copied by the row. */
const UNTOUCHED = '未动'
const markClipboard = () => page.evaluate((m) => navigator.clipboard?.writeText(m), UNTOUCHED).catch(() => undefined)
const clipboardTouched = async () => {
  const clip = await page.evaluate(() => navigator.clipboard?.readText()).catch(() => UNTOUCHED)
  return !!clip && clip !== UNTOUCHED
}

describe('route values are checked before any page asks', () => {
  it.each([
    ['#/practice/types/..', '/api/mobile/practices/active'],
    ['#/practice/types/%2E%2E', '/api/mobile/practices/active'],
    ['#/room/1e3', '/api/mobile/rooms/1000'],
    ['#/room/..', '/api/mobile/rooms'],
    ['#/custom-notebook/abc', '/api/mobile/custom-notebooks/0/notes'],
    ['#/outline/0x10', '/api/mobile/outline/16'],
    ['#/practice/topics/<img src=x onerror=alert(1)>', '/api/mobile/practices/topics/'],
  ])('%s shows the not-found state and never asks for %s', async (hash, wrongPath) => {
    const t = await matrix.scenario(`route ${hash}`, async (t) => {
      const asked: string[] = []
      const onRequest = (r: { url(): string }) => {
        const path = new URL(r.url()).pathname
        if (path.startsWith(wrongPath) && path !== '/api/mobile/rooms') asked.push(path)
      }
      page.on('request', onRequest)
      await visit(page, hash)
      const said = await page.locator('.route-not-found').waitFor({ timeout: 10_000 }).then(() => true, () => false)
      page.off('request', onRequest)
      if (!said) t.silent++
      if (asked.length) t.misplaced++
      if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
    })
    expect(t).toEqual(CLEAN)
  })
})

describe('links that are no web address are refused and said', () => {
  let row = 0
  /** One notification, titled apart from every other row's, so a list left from the row before is never clicked. */
  const notifications = (title: string, link: string | null, payload: Record<string, unknown> = {}) => ({
    code: 200,
    data: { items: [{ id: 1, type: 'system', title, body: '正文', read: true, link, payload, created_at_relative: '刚刚' }], unread_count: 0 },
  })

  it.each([
    ['mailto:someone@example.com'],
    ['quillora-evil://steal'],
    ['javascript:alert(1)'],
    ['https://javascript:alert(1)'],
    ['noSuchPage:3'],
  ])('the bell says "链接无法跳转" for %s and opens nothing', async (link) => {
    const t = await matrix.scenario(`bell link ${link}`, async (t) => {
      const title = `一条通知${++row}`
      await answerWith(page, '/api/mobile/notifications', notifications(title, link))
      await visit(page, '#/workspace')
      await markClipboard()
      popups = []
      // The row before closed the panel by its click; it may still be on its way out.
      await page.locator('.bell-panel').waitFor({ state: 'hidden' })
      await page.locator('.bell-button').click()
      const mark = await toastMark()
      await page.getByText(title).first().click()
      if (!(await toastSince(mark, '链接无法跳转'))) t.silent++
      if (popups.length) t.misplaced++
      if (await clipboardTouched()) t.misplaced++
      await endRow(page)
    })
    expect(t).toEqual(CLEAN)
  })

  it.each([['mailto:someone@example.com'], ['javascript:alert(1)'], ['data:text/html,<b>x</b>'], ['vbscript:msgbox(1)']])(
    'the notifications page says "链接无法打开" for the address %s and copies nothing',
    async (url) => {
      const t = await matrix.scenario(`notification address ${url}`, async (t) => {
        const title = `一条通知${++row}`
        await answerWith(page, '/api/mobile/notifications', notifications(title, 'friends', { url }))
        await markClipboard()
        await visit(page, '#/notifications')
        await page.getByText(title).first().click()
        const mark = await toastMark()
        await page.getByRole('button', { name: '跳转处理' }).click()
        if (!(await toastSince(mark, '链接无法打开'))) t.silent++
        if (await clipboardTouched()) t.misplaced++
        await endRow(page)
      })
      expect(t).toEqual(CLEAN)
    },
  )
})
