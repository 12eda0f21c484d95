import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { signedInPage } from '../editor-page/editorHelpers'
import { answerWith, LIST_PAGES } from './answerShapes'

// Every scenario counts what the author would be misled by: lost (something the service sent that the
// page never shows), misplaced (raw technical text such as "[object Object]" or "NaN"), silent (a failure
// the page does not mention) and frozen (a page that stops answering, or renders far more than it shows).

let h: Harness
const results: { name: string; lost: number; misplaced: number; silent: number; frozen: number }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  const sum = (k: 'lost' | 'misplaced' | 'silent' | 'frozen') => results.reduce((n, r) => n + r[k], 0)
  for (const r of results.filter((x) => x.lost + x.misplaced + x.silent + x.frozen)) console.log(`  faults in "${r.name}": ${JSON.stringify(r)}`)
  recordSummary(`RELIABILITY faults_and_answers scenarios=${results.length} lost=${sum('lost')} misplaced=${sum('misplaced')} silent=${sum('silent')} frozen=${sum('frozen')}`)
  await h?.close()
})

type Tally = { lost: number; misplaced: number; silent: number; frozen: number }
async function scenario(name: string, body: (t: Tally) => Promise<void>): Promise<Tally> {
  const t: Tally = { lost: 0, misplaced: 0, silent: 0, frozen: 0 }
  await body(t)
  results.push({ name, ...t })
  return t
}

/** A page that renders ten thousand rows holds far more elements than any window of them does. */
const ELEMENTS_OF_A_WINDOW = 6_000
/** Generous beside the 1 s the author allows, so a busy machine never fails a page that keeps answering. */
const ANSWER_WATCHDOG_MS = 5_000

/** The page's element count once it answers a frame again, or null when it did not within the watchdog. */
async function answeringSize(page: Page): Promise<number | null> {
  const answered = page.evaluate(
    () => new Promise<number>((resolve) => requestAnimationFrame(() => setTimeout(() => resolve(document.querySelectorAll('*').length)))),
  )
  const late = new Promise<null>((resolve) => setTimeout(() => resolve(null), ANSWER_WATCHDOG_MS))
  return Promise.race([answered, late])
}

const RAW_TEXT = /\[object Object\]|\bNaN\b|undefined|no route for/

describe('list pages under a 10,000-record answer', () => {
  it.each(LIST_PAGES.map((p) => [p.name, p] as const))('%s keeps answering and renders a window, not every row', async (name, p) => {
    const t = await scenario(`10,000 records: ${name}`, async (t) => {
      const page = await signedInPage(h)
      await answerWith(page, p.path, { code: 200, message: 'ok', data: p.data(10_000) })
      const answered = page.waitForResponse((r) => new URL(r.url()).pathname === p.path)
      await h.open(page, p.hash)
      await answered
      const size = await answeringSize(page)
      if (size === null || size > ELEMENTS_OF_A_WINDOW) {
        t.frozen++
        console.log(`  ${name}: ${size === null ? 'no answer' : `${size} elements`}`)
      } else if (!(await page.locator('body').innerText()).includes('第1条')) t.lost++
      await page.context().close()
    })
    expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
  })
})

describe('malformed answers are failures the page says, with a retry', () => {
  const SHAPES: [string, (data: unknown) => unknown][] = [
    ['a bare list', (data) => (data as { items?: unknown[] }).items ?? [data]],
    ['an envelope without data', () => ({ code: 200, message: 'ok' })],
    ['records of the wrong type', (data) => ({ code: 200, message: 'ok', data: wrongTypes(data) })],
  ]
  /** The same answer with every record's name or title as an object and its figures as text. */
  function wrongTypes(data: unknown): unknown {
    const spoil = (r: Record<string, unknown>) => ({ ...r, ...('name' in r ? { name: { zh: r.name } } : { title: { zh: r.title ?? '' } }), id: String(r.id) })
    const d = data as Record<string, unknown>
    return Object.fromEntries(Object.entries(d).map(([k, v]) => [k, Array.isArray(v) ? v.map((r) => spoil(r as Record<string, unknown>)) : v]))
  }
  const rows = LIST_PAGES.flatMap((p) => SHAPES.map(([shape, body]) => [`${p.name}: ${shape}`, p, body] as const))

  it.each(rows)('%s', async (name, p, body) => {
    const t = await scenario(`malformed, ${name}`, async (t) => {
      const page = await signedInPage(h)
      await answerWith(page, p.path, body(p.data(3)))
      await h.open(page, p.hash)
      const failure = page.getByText('加载失败：服务返回了无法识别的数据').first()
      const said = await failure.waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!said) t.silent++
      else if (!(await page.getByRole('button', { name: '重试' }).count())) t.silent++
      if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
      await page.context().close()
    })
    expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
  })

  it('an outline with beats of the wrong type and statistics with figures as text say so instead of "[object Object]" and "NaN"', async () => {
    const t = await scenario('malformed, outline detail and statistics', async (t) => {
      const page = await signedInPage(h)
      await answerWith(page, '/api/mobile/outline/1', { code: 200, data: { id: 1, title: '雾港', status: 'done', chapters: [{ title: { zh: '开端' }, summary: 3 }] } })
      await answerWith(page, '/api/mobile/me/writing-activity', { code: 200, data: { total_words: '1200', active_days: {}, series: [{ date: '2026-12-01', words: 'x' }] } })
      for (const [hash, failed] of [['#/outline/1', '.detail-failed'], ['#/stats', '.load-failure']] as const) {
        await h.open(page, hash)
        const said = await page.locator(failed).first().waitFor({ timeout: 10_000 }).then(() => true, () => false)
        if (!said) t.silent++
        if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
      }
      await page.context().close()
    })
    expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
  })
})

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
    const t = await scenario(`route ${hash}`, async (t) => {
      const page = await signedInPage(h)
      const asked: string[] = []
      page.on('request', (r) => {
        const path = new URL(r.url()).pathname
        if (path.startsWith(wrongPath) && path !== '/api/mobile/rooms') asked.push(path)
      })
      await h.open(page, hash)
      const said = await page.locator('.route-not-found').waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!said) t.silent++
      if (asked.length) t.misplaced++
      if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
      await page.context().close()
    })
    expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
  })
})

describe('links that are no web address are refused and said', () => {
  const notifications = (link: string | null, payload: Record<string, unknown> = {}) => ({
    code: 200,
    data: { items: [{ id: 1, type: 'system', title: '一条通知', body: '正文', read: true, link, payload, created_at_relative: '刚刚' }], unread_count: 0 },
  })

  it.each([
    ['mailto:someone@example.com'],
    ['quillora-evil://steal'],
    ['javascript:alert(1)'],
    ['https://javascript:alert(1)'],
    ['noSuchPage:3'],
  ])('the bell says "链接无法跳转" for %s and opens nothing', async (link) => {
    const t = await scenario(`bell link ${link}`, async (t) => {
      const page = await signedInPage(h)
      await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
      await answerWith(page, '/api/mobile/notifications', notifications(link))
      await page.evaluate(() => navigator.clipboard?.writeText('未动')).catch(() => undefined)
      const popups: string[] = []
      page.context().on('page', (p) => popups.push(p.url()))
      await h.open(page, '#/workspace')
      await page.locator('.bell-button').click()
      await page.getByText('一条通知').first().click()
      const said = await page.locator('.n-message', { hasText: '链接无法跳转' }).waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!said) t.silent++
      if (popups.length) t.misplaced++
      const clip = await page.evaluate(() => navigator.clipboard?.readText()).catch(() => '未动')
      if (clip && clip !== '未动') t.misplaced++
      await page.context().close()
    })
    expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
  })

  it.each([['mailto:someone@example.com'], ['javascript:alert(1)'], ['data:text/html,<b>x</b>'], ['vbscript:msgbox(1)']])(
    'the notifications page says "链接无法打开" for the address %s and copies nothing',
    async (url) => {
      const t = await scenario(`notification address ${url}`, async (t) => {
        const page = await signedInPage(h)
        await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
        await answerWith(page, '/api/mobile/notifications', notifications('friends', { url }))
        await page.evaluate(() => navigator.clipboard?.writeText('未动')).catch(() => undefined)
        await h.open(page, '#/notifications')
        await page.getByText('一条通知').first().click()
        await page.getByRole('button', { name: '跳转处理' }).click()
        const said = await page.locator('.n-message', { hasText: '链接无法打开' }).waitFor({ timeout: 10_000 }).then(() => true, () => false)
        if (!said) t.silent++
        const clip = await page.evaluate(() => navigator.clipboard?.readText()).catch(() => '未动')
        if (clip && clip !== '未动') t.misplaced++
        await page.context().close()
      })
      expect(t).toEqual({ lost: 0, misplaced: 0, silent: 0, frozen: 0 })
    },
  )
})
