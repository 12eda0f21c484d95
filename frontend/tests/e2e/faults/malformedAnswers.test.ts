import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { answerWith, LIST_PAGES } from './answerShapes'
import { CLEAN, endRow, faultsMatrix, RAW_TEXT, tablePage, visit } from './matrix'

let h: Harness
let page: Page
const matrix = faultsMatrix()

beforeAll(async () => {
  h = await startHarness()
  page = await tablePage(h)
})
afterAll(async () => {
  matrix.record()
  await h?.close()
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
    const t = await matrix.scenario(`malformed, ${name}`, async (t) => {
      await answerWith(page, p.path, body(p.data(3)))
      await visit(page, p.hash)
      const failure = page.getByText('加载失败：服务返回了无法识别的数据').first()
      const said = await failure.waitFor({ timeout: 10_000 }).then(() => true, () => false)
      if (!said) t.silent++
      else if (!(await page.getByRole('button', { name: '重试' }).count())) t.silent++
      if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
      await endRow(page)
    })
    expect(t).toEqual(CLEAN)
  })

  it('an outline with beats of the wrong type and statistics with figures as text say so instead of "[object Object]" and "NaN"', async () => {
    const t = await matrix.scenario('malformed, outline detail and statistics', async (t) => {
      await answerWith(page, '/api/mobile/outline/1', { code: 200, data: { id: 1, title: '雾港', status: 'done', chapters: [{ title: { zh: '开端' }, summary: 3 }] } })
      await answerWith(page, '/api/mobile/me/writing-activity', { code: 200, data: { total_words: '1200', active_days: {}, series: [{ date: '2026-12-01', words: 'x' }] } })
      for (const [hash, failed] of [['#/outline/1', '.detail-failed'], ['#/stats', '.load-failure']] as const) {
        await visit(page, hash)
        const said = await page.locator(failed).first().waitFor({ timeout: 10_000 }).then(() => true, () => false)
        if (!said) t.silent++
        if (RAW_TEXT.test(await page.locator('body').innerText())) t.misplaced++
      }
      await endRow(page)
    })
    expect(t).toEqual(CLEAN)
  })
})
