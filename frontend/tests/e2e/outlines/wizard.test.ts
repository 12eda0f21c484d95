import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { asAuthor, generation, GENERATE, openAt } from './outlineHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
  // Answered at once; a row that looks at the page while it generates holds the request instead.
  await generation(h, { delayMs: 0 })
})

const foot = (page: Page, label: string) => page.locator('.wizard-foot button', { hasText: label })
const pane = (page: Page, step: number) => page.locator(`.wizard-pane[data-pane="${step}"]`)
const card = (page: Page, kind: 'character' | 'archetype', id: string) => page.locator(`.recipe-grid[data-kind="${kind}"] .recipe-card[data-id="${id}"]`)
const chip = (page: Page, group: string, label: string) => page.locator(`.chips[data-chips="${group}"] .chip`, { hasText: label })

async function openWizard(hash = '#/ai-open-book'): Promise<Page> {
  const page = await openAt(h, hash)
  await pane(page, 0).waitFor()
  // The genre chips come from the catalogue.
  await chip(page, 'genre', '古言').waitFor({ state: 'attached' })
  return page
}

/** From step 0 to step 2 with a title (and the mode card clicked when given). */
async function toRecipes(page: Page, title: string, mode?: 'event'): Promise<void> {
  if (mode) await page.locator(`.mode-card[data-mode="${mode}"]`).click()
  await foot(page, '下一步').click()
  await pane(page, 1).locator('input').fill(title)
  await foot(page, '下一步').click()
  await pane(page, 2).waitFor()
}

async function sentBodies(): Promise<any[]> {
  return (await requests(h, GENERATE, 'POST')).map((r) => r.body)
}

describe('AI book-opening wizard', () => {
  it('builds a character-mode outline for the book it came from and opens it', async () => {
    const page = await openWizard('#/ai-open-book?from_book=1')
    await foot(page, '下一步').click()
    // A title of blanks keeps the first step's next disabled.
    await pane(page, 1).locator('input').fill('  ')
    expect(await foot(page, '下一步').isDisabled()).toBe(true)
    await pane(page, 1).locator('input').fill('  长夜 ')
    await chip(page, 'channel', '男频').click()
    await chip(page, 'genre', '古言').click()
    await chip(page, 'target', '30 万字').click()
    await foot(page, '下一步').click()

    // Readership 男频 hides female-only types and names the count of all.
    await expect(page.locator('.filter-note').innerText()).resolves.toContain('正按 男频 视角筛选 — 切到「不限」可看全部 9 种构型')
    await expect(card(page, 'character', 'tsundere').count()).resolves.toBe(0)
    await expect(card(page, 'character', 'genius').locator('.recipe-lens').count()).resolves.toBe(0)
    await expect(card(page, 'character', 'underdog').locator('.recipe-lens').innerText()).resolves.toBe('男频')
    expect(await foot(page, '让 AI 开书').isDisabled()).toBe(true)
    await card(page, 'character', 'underdog').click()
    await card(page, 'character', 'iceberg').click()
    await card(page, 'archetype', 'revenge').click()
    await card(page, 'archetype', 'contest').click()
    await screenshotBothThemes(h, page, 'wizard', () => card(page, 'archetype', 'contest').locator('.recipe-check').waitFor(), 'outlines')

    const held = await holdNext(page, 'POST', GENERATE)
    await foot(page, '让 AI 开书').click()
    await held.arrived
    await pane(page, 3).waitFor()
    await expect(pane(page, 3).locator('.is-lit').count()).resolves.toBe(1)
    held.release()
    await page.waitForURL(/#\/outline\/\d+$/)
    await toast(page, '大纲已生成')
    expect(await sentBodies()).toEqual([
      {
        genre: 'guyan',
        archetype_ids: ['revenge', 'contest'],
        character_ids: ['underdog', 'iceberg'],
        book_id: 1,
        extra: { title_hint: '长夜', channel: 1, target_words: 300000, mode: 'character' },
      },
    ])
    const id = Number(page.url().split('/').pop())
    const made = await asAuthor<{ title: string; book: { id: number } }>(h, 'GET', `/api/mobile/outline/${id}`)
    expect(made).toMatchObject({ title: '长夜', book: { id: 1 } })
  })

  it('in event mode sends the main line and no character types, keeps hidden choices, and goes back by the step bar', async () => {
    const page = await openWizard('#/ai-open-book?from_book=12a')
    await foot(page, '下一步').click()
    await pane(page, 1).locator('input').fill('县令')
    await chip(page, 'channel', '不限').click()
    await foot(page, '下一步').click()
    await card(page, 'character', 'tsundere').click()

    // Back to the first step through the bar: the inputs are still there.
    await page.locator('.wizard-step[data-step="0"] button').click()
    await pane(page, 0).waitFor()
    await page.locator('.mode-card[data-mode="event"]').click()
    await page.locator('.wizard-step[data-step="1"] button').isDisabled().then((d) => expect(d).toBe(true))
    await foot(page, '下一步').click()
    await expect(pane(page, 1).locator('input').inputValue()).resolves.toBe('县令')
    await foot(page, '下一步').click()
    await pane(page, 2).locator('textarea').fill(' 穿越成县令的刑警 ')
    await card(page, 'archetype', 'healing').click()
    // Chosen under 不限, a female-only archetype stays chosen and is sent after switching to 男频.
    await foot(page, '上一步').click()
    await chip(page, 'channel', '男频').click()
    await foot(page, '下一步').click()
    await expect(card(page, 'archetype', 'healing').count()).resolves.toBe(0)
    await card(page, 'archetype', 'mystery').click()

    await foot(page, '让 AI 开书').click()
    await page.waitForURL(/#\/outline\/\d+$/)
    expect(await sentBodies()).toEqual([
      {
        main_line: '穿越成县令的刑警',
        archetype_ids: ['healing', 'mystery'],
        character_ids: [],
        extra: { title_hint: '县令', channel: 1, target_words: 0, mode: 'event' },
      },
    ])
  })

  it.each([
    ['a refusal', () => h.control('/__control/faults', { method: 'POST', path: GENERATE, status: 422, message: '请选择 1-3 个故事原型' }), '生成失败：请选择 1-3 个故事原型'],
    ['an unfinished outline', () => generation(h, { status: 'pending' }), '生成失败：生成未完成'],
  ])('shows %s and returns to the recipes with the choices kept', async (_name, arrange, text) => {
    await arrange()
    const page = await openWizard()
    await toRecipes(page, '长夜')
    await card(page, 'character', 'genius').click()
    await card(page, 'archetype', 'growth').click()
    await card(page, 'archetype', 'mystery').click()
    await card(page, 'archetype', 'rebirth').click()
    await card(page, 'archetype', 'revenge').click()
    await toast(page, '最多选 3 个')
    await foot(page, '让 AI 开书').click()
    await toast(page, text)
    await pane(page, 2).waitFor()
    await expect(page.locator('.recipe-card.is-chosen').count()).resolves.toBe(4)
    expect(page.url()).toContain('#/ai-open-book')
  })

  it('opens the outline made when the answer was lost on the way', async () => {
    // Every answer is lost: the browser itself sends a POST again when a reused connection drops.
    await h.control('/__control/faults', { method: 'POST', path: GENERATE, mode: 'drop' })
    const page = await openWizard()
    await toRecipes(page, '雾中信')
    await card(page, 'character', 'genius').click()
    await card(page, 'archetype', 'growth').click()
    await foot(page, '让 AI 开书').click()
    await page.waitForURL(/#\/outline\/\d+$/)
    const mine = await asAuthor<{ items: { id: number; title: string }[] }>(h, 'GET', '/api/mobile/outline/my?per_page=50')
    const made = mine.items.filter((o) => o.title === '雾中信').map((o) => o.id)
    expect(made.length).toBeGreaterThan(0)
    expect(made).toContain(Number(page.url().split('/').pop()))
    await toast(page, '大纲已生成')
  })

  it('leaving while it generates moves nobody when the answer comes', async () => {
    const page = await openWizard()
    await toRecipes(page, '离开')
    await card(page, 'character', 'genius').click()
    await card(page, 'archetype', 'growth').click()
    const held = await holdNext(page, 'POST', GENERATE)
    await foot(page, '让 AI 开书').click()
    await held.arrived
    await pane(page, 3).waitFor()
    await page.locator('.nav-item', { hasText: '书架' }).first().click()
    await page.waitForURL(/#\/workspace$/)
    held.release()
    await toast(page, '大纲已生成')
    expect(page.url()).toMatch(/#\/workspace$/)
  })
})
