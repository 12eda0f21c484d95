import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { editorAt, resetShared } from '../editor-page/editorHelpers'

let h: Harness
const shared = useSharedPage(() => h)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

const rail = (page: Page, label: string) => page.locator('.rail-tab', { hasText: label })
const lit = (page: Page) => page.locator('.rail-tab.is-active').allInnerTexts()
const panelHeader = (page: Page) => page.locator('.tool-dock-panel .panel-header')
const flyout = (page: Page) => page.locator('.tool-dock-flyout')
const collapseButton = (page: Page) => page.locator('.rail-collapse')

async function dockWidth(page: Page, width: number): Promise<void> {
  await page.waitForFunction((w) => document.querySelector('.tool-dock')?.getBoundingClientRect().width === w, width)
}

describe('tool dock', () => {
  it('switches tabs expanded, collapses to the rail, and opens and closes flyouts', async () => {
    const page = await editorAt(shared, '#/editor/1/101')

    await dockWidth(page, 340)
    expect(await lit(page)).toEqual(['统计'])
    await page.locator('.tool-dock-panel .stats-panel').waitFor()
    await rail(page, 'AI 助手').click()
    await expect(panelHeader(page).innerText()).resolves.toBe('AI 助手')

    await collapseButton(page).click()
    await dockWidth(page, 56)
    expect(await collapseButton(page).getAttribute('title')).toBe('展开工具')
    expect(await page.locator('.tool-dock-panel').count()).toBe(0)
    expect(await lit(page)).toEqual([])

    // Its own button again closes the flyout; so do Esc and a click on the writing pane.
    await rail(page, 'AI 助手').click()
    await flyout(page).locator('.ai-tab').waitFor()
    expect(await lit(page)).toEqual(['AI 助手'])
    await rail(page, 'AI 助手').click()
    await flyout(page).waitFor({ state: 'detached' })

    await rail(page, 'AI 助手').click()
    await flyout(page).waitFor()
    await page.keyboard.press('Escape')
    await flyout(page).waitFor({ state: 'detached' })

    await rail(page, 'AI 助手').click()
    await flyout(page).waitFor()
    await flyout(page).locator('.panel-body').click()
    await expect(flyout(page).isVisible()).resolves.toBe(true)
    const pane = await page.locator('.center-pane').boundingBox()
    await page.mouse.click(pane!.x + 40, pane!.y + pane!.height / 2)
    await flyout(page).waitFor({ state: 'detached' })

    await screenshotBothThemes(h, page, 'dock-collapsed', () => dockWidth(page, 56), 'editor')
  })

  it('shows a flyout beside the collapsed rail in both themes', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await collapseButton(page).click()
    await dockWidth(page, 56)
    await rail(page, '人物').click()
    await screenshotBothThemes(h, page, 'dock-flyout', () => flyout(page).locator('.entity-tab').waitFor(), 'editor')
  })

  it('the collapse button expands the dock while a flyout is open', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await collapseButton(page).click()
    await dockWidth(page, 56)
    await rail(page, '闪念').click()
    await flyout(page).waitFor()
    await collapseButton(page).click({ timeout: 10_000 })
    await dockWidth(page, 340)
    // The flyout slides out; it must go, not only start going.
    await flyout(page).waitFor({ state: 'detached', timeout: 5_000 })
    expect(await lit(page)).toEqual(['闪念'])
  })

  it('focus mode removes the dock and brings it back on the statistics tab', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await rail(page, '闪念').click()
    expect(await lit(page)).toEqual(['闪念'])
    await page.keyboard.press('Control+\\')
    await page.locator('.tool-dock').waitFor({ state: 'detached' })
    await page.keyboard.press('Control+\\')
    await page.locator('.tool-dock').waitFor()
    expect(await lit(page)).toEqual(['统计'])
  })
})
