import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { requests, toast } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { card, SETTINGS, tabCount } from './worldbuildHelpers'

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

const GENERATE = `${SETTINGS}/books/1/ai-generate`

describe('AI extraction', () => {
  it('proposes five records, saves the chosen ones and retries only the failed one', async () => {
    const page = await openAt(h, '#/worldbuild/1?type=item')
    await card(page, '未寄出的信').waitFor()
    await page.locator('.wb-extract-button').click()
    const dialog = page.locator('.wb-extract')
    await dialog.locator('.wb-proposal').first().waitFor()
    expect((await requests(h, GENERATE, 'POST')).at(-1)!.body).toEqual({ type: 'item', count: 5 })
    const proposals = dialog.locator('.wb-proposal')
    const n = await proposals.count()
    expect(await dialog.locator('.wb-proposal.is-chosen').count()).toBe(n)
    await dialog.locator('.wb-extract-save', { hasText: `保存选中 ${n} 条` }).waitFor()

    // Deselecting all disables the button; one chosen again, then two.
    for (let i = 0; i < n; i++) await proposals.nth(i).click()
    expect(await dialog.locator('.wb-extract-save').isDisabled()).toBe(true)
    await proposals.nth(0).click()
    await proposals.nth(1).click()
    const names = await dialog.locator('.wb-proposal.is-chosen .wb-proposal-name').allInnerTexts()

    // One of the two creates fails: the other is stored, marked and not sent again. A 500 may hide a
    // stored record: the book is looked at, the record is not there, and the outcome is said to be unknown.
    await h.control('/__control/faults', { method: 'POST', path: `${SETTINGS}/books/1/settings`, status: 500, message: '存储忙', times: 1 })
    await dialog.locator('.wb-extract-save').click()
    await toast(page, '保存结果未知：存储忙')
    await dialog.locator('.wb-proposal-saved').first().waitFor()
    await dialog.locator('.wb-extract-save', { hasText: '保存选中 1 条' }).waitFor()
    await dialog.locator('.wb-extract-save').click()
    await toast(page, '已保存 1 条')
    await dialog.waitFor({ state: 'detached' })
    const created = (await requests(h, `${SETTINGS}/books/1/settings`, 'POST')).map((r) => (r.body as { name: string }).name)
    expect(created.length).toBe(3)
    expect([...new Set(created)].sort()).toEqual([...names].sort())
    for (const name of names) await card(page, name).waitFor()
    await expect(tabCount(page, 'item')).resolves.toBe('3')
  })

  it('warns on an empty answer and says when the request fails', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await card(page, '沈棠').waitFor()
    await h.control('/__control/faults', { method: 'POST', path: GENERATE, code: 200, message: 'ok', times: 1 })
    await page.locator('.wb-extract-button').click()
    await toast(page, 'AI 没有生成有效结果')
    expect(await page.locator('.wb-extract').count()).toBe(0)

    // Held while the busy button is looked at, then failing.
    await h.control('/__control/faults', { method: 'POST', path: GENERATE, status: 500, message: 'AI 忙', times: 1 })
    const held = await holdNext(page, 'POST', GENERATE)
    await page.locator('.wb-extract-button').click()
    await held.arrived
    await page.locator('.wb-extract-button:disabled', { hasText: 'AI 抽取中…' }).waitFor()
    held.release()
    await toast(page, 'AI 生成失败：AI 忙')
    await page.locator('.wb-extract-button:enabled', { hasText: 'AI 一键抽取' }).waitFor()
  })
})
