import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { sharedWorkspace, useSharedPage } from '../home/sharedPage'
import { fault } from '../editor-page/editorHelpers'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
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
const openWorkspace = (_h: Harness, userId = 1) => sharedWorkspace(shared, userId)

const GENERATE = '/api/mobile/notebook/books/*/cover/generate'
// The request log matches by substring.
const GENERATE_LOGGED = '/cover/generate'
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
const modal = (page: Page) => page.locator('.book-settings-modal')
const firstCard = (page: Page) => page.locator('.book-grid .book-card:not(.add-card)').first()

/** The dialog has finished fading in. */
const settled = (page: Page) => page.waitForFunction(() => document.getAnimations().length === 0)

async function openSettings(page: Page): Promise<string> {
  const name = await firstCard(page).locator('.book-name').innerText()
  await firstCard(page).hover()
  await firstCard(page).locator('.book-settings').click()
  await modal(page).locator('.settings-name input').waitFor()
  await settled(page)
  return name
}

describe('book settings', () => {
  it('renames the card and sends all seven details without reloading the shelf', async () => {
    const page = await openWorkspace(h)
    const before = (await requests(h, '/api/mobile/notebook/my/books', 'GET')).length
    const name = await openSettings(page)
    expect(await modal(page).locator('.settings-name input').inputValue()).toBe(name)
    await screenshotBothThemes(h, page, 'settings', () => settled(page), 'books')
    await modal(page).locator('.settings-name input').fill(`${name}·修订`)
    await modal(page).locator('.settings-save').click()
    await toast(page, '已保存')
    await modal(page).waitFor({ state: 'detached' })
    expect(await firstCard(page).locator('.book-name').innerText()).toBe(`${name}·修订`)
    const [sent] = await requests(h, '/api/mobile/notebook/books/', 'PATCH')
    expect(Object.keys(sent!.body as object).sort()).toEqual(['category_id', 'intro', 'name', 'one_liner', 'serial_status', 'target_words', 'type'])
    expect((await requests(h, '/api/mobile/notebook/my/books', 'GET')).length).toBe(before)
  })

  it('uploads a cover and applies an AI cover into the card at once', async () => {
    const page = await openWorkspace(h)
    await openSettings(page)
    await modal(page).locator('.tab-cover').click()
    expect(await modal(page).locator('.settings-save').count()).toBe(0)
    await modal(page).locator('.cover-file').setInputFiles({ name: 'c.png', mimeType: 'image/png', buffer: PNG })
    await toast(page, '封面已更新')
    const uploaded = await modal(page).locator('.cover-picture').getAttribute('src')
    expect(await firstCard(page).locator('.cover-image').getAttribute('src')).toBe(uploaded)

    await modal(page).locator('.cover-ai').click()
    await modal(page).locator('.cover-preview img[alt="AI 预览"]').waitFor()
    await modal(page).locator('.cover-styles .choice-chip', { hasText: '水墨' }).click()
    await modal(page).locator('.preview-again').click()
    await modal(page).locator('.cover-preview img').waitFor()
    const styles = (await requests(h, GENERATE_LOGGED, 'POST')).map((r) => r.body)
    expect(styles).toEqual([
      { style: 'realistic', apply: false },
      { style: 'ink', apply: false },
    ])
    const preview = await modal(page).locator('.cover-preview img').getAttribute('src')
    await modal(page).locator('.preview-apply').click()
    await toast(page, '封面已应用')
    expect(await firstCard(page).locator('.cover-image').getAttribute('src')).toBe(preview)
  })

  it('shows a 402 in the service words as a warning, other failures with the prefix', async () => {
    await fault(h, { method: 'POST', path: GENERATE, status: 402, message: '今日 AI 封面次数已用完', times: 1 })
    await fault(h, { method: 'POST', path: GENERATE, status: 500, message: '出图服务忙', times: 1 })
    const page = await openWorkspace(h)
    await openSettings(page)
    await modal(page).locator('.tab-cover').click()
    const held = await holdNext(page, 'POST', '/cover/generate')
    await modal(page).locator('.cover-ai').click()
    await held.arrived
    expect(await modal(page).locator('.cover-ai').innerText()).toContain('AI 出图中…')
    // Busy: neither the close button nor "取消" is offered.
    expect(await modal(page).locator('.n-card-header__close').count()).toBe(0)
    held.release()
    const warning = page.locator('.n-message', { hasText: '今日 AI 封面次数已用完' })
    await warning.waitFor()
    expect(await warning.innerText()).not.toContain('生成失败：')
    expect(await warning.locator('.n-message__icon--warning-type').count()).toBe(1)
    await modal(page).locator('.cover-ai').click()
    await toast(page, '生成失败：出图服务忙')
  })

  it('moves the book to the trash after the question, and the trash lists it', async () => {
    const page = await openWorkspace(h)
    const name = await openSettings(page)
    await modal(page).locator('.tab-danger').click()
    await modal(page).locator('.settings-delete').click()
    const question = page.locator('.n-dialog', { hasText: '确认移到回收站？' })
    expect(await question.innerText()).toContain(`《${name}》会被隐藏，30 天内可在「回收站」还原。`)
    await question.locator('.n-button', { hasText: '取消' }).click()
    await question.waitFor({ state: 'detached' })
    expect(await requests(h, '/api/mobile/notebook/books/', 'DELETE')).toHaveLength(0)

    await modal(page).locator('.settings-delete').click()
    await question.locator('.n-button', { hasText: '确认删除' }).click()
    await toast(page, '已移到回收站')
    await modal(page).waitFor({ state: 'detached' })
    expect(await page.locator('.book-grid .book-name', { hasText: name }).count()).toBe(0)
    await shared.at('#/trash')
    await page.locator('.trash-row .trash-row-name', { hasText: name }).waitFor()
  })
})
