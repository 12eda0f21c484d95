import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import { readFile } from 'node:fs/promises'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { editorAt, resetShared, typeAtEnd } from '../editor-page/editorHelpers'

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

const toast = (page: Page, text: string) => page.locator('.n-message', { hasText: text })
const chapterCount = (page: Page) => page.locator('.status-chapter').innerText()
const treeWords = (page: Page, id: number) => page.locator(`.chapter-row[data-ch-id="${id}"] .chapter-words`).innerText()

/** A paragraph of its own at the end of the chapter, selected as a whole. */
async function selectNewParagraph(page: Page, text: string): Promise<void> {
  await typeAtEnd(page, '')
  await page.keyboard.press('Enter')
  await page.keyboard.insertText(text)
  await page.locator('.ProseMirror p', { hasText: text }).click({ clickCount: 3 })
}

describe('counts and focus mode', () => {
  it('shows the opened chapter’s count at once and follows typing 1.5 s after the last change', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    const opened = await chapterCount(page)
    const n = Number(/(\d+) 字/.exec(opened)![1])
    expect(n).toBeGreaterThan(0)
    expect(await treeWords(page, 101)).toBe(`${n}字`)

    await typeAtEnd(page, '雾里传来钟声')
    await page.waitForTimeout(300)
    expect(await chapterCount(page)).toBe(`本章 ${n} 字`)
    await page.locator('.status-chapter', { hasText: `本章 ${n + 6} 字` }).waitFor({ timeout: 5_000 })
    expect(await treeWords(page, 101)).toBe(`${n + 6}字`)

    // Ctrl+\ drops the tree and the dock, and brings them back.
    await page.keyboard.press('Control+\\')
    await page.locator('.chapter-tree').waitFor({ state: 'detached' })
    await expect(page.locator('.tool-dock').count()).resolves.toBe(0)
    await page.keyboard.press('Control+\\')
    await page.locator('.chapter-tree').waitFor()
  })
})

describe('minimal mode', () => {
  it('shows the overlay with its count and slider, dims the editor and leaves on Escape', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await page.locator('.action-minimal').click()
    await page.locator('.minimal-overlay').waitFor()
    await expect(page.locator('.minimal-drag-bar').getAttribute('title')).resolves.toBe('拖动窗口')
    await expect(page.locator('.minimal-corner-tl').innerText()).resolves.toMatch(/^\d+ 字$/)
    for (const hidden of ['.chapter-tree', '.status-bar', '.chapter-title-row']) {
      expect(await page.locator(hidden).isVisible(), hidden).toBe(false)
    }

    await page.locator('.minimal-op-slider').fill('40')
    await expect(page.locator('.minimal-op-label').innerText()).resolves.toBe('40%')
    // The opacity eases in, so it is read until it settles.
    await expect.poll(() => page.locator('.editor-body').evaluate((el) => getComputedStyle(el).opacity)).toBe('0.4')
    await page.locator('.minimal-op-slider').fill('85')
    await screenshotBothThemes(h, page, 'minimal', () => page.locator('.minimal-overlay').waitFor(), 'editor')

    await page.locator('.ProseMirror').click()
    await page.keyboard.press('Escape')
    await page.locator('.minimal-overlay').waitFor({ state: 'detached' })
    await page.locator('.status-bar').waitFor()
    await expect.poll(() => page.locator('.editor-body').evaluate((el) => getComputedStyle(el).opacity)).toBe('1')
  })
})

describe('context menu and export', () => {
  it('offers the share card from 100 characters, not 99, copies and pastes, and warns on a refused paste', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    const hundred = '潮'.repeat(100)
    await selectNewParagraph(page, hundred)
    await page.locator('.ProseMirror p', { hasText: hundred }).click({ button: 'right' })
    const menu = page.locator('.editor-context-menu')
    await menu.waitFor()
    await expect(menu.locator('.ecm-share-card').innerText()).resolves.toContain('100 字')
    await expect(menu.locator('.ecm-copy').isEnabled()).resolves.toBe(true)
    await expect(menu.locator('.ecm-note').isEnabled()).resolves.toBe(false)
    // The theme switch is a click elsewhere, which closes the menu: it opens again for each picture.
    await screenshotBothThemes(
      h,
      page,
      'context-menu',
      async () => {
        if (await menu.count()) return
        await page.locator('.ProseMirror p', { hasText: hundred }).click({ clickCount: 3 })
        await page.locator('.ProseMirror p', { hasText: hundred }).click({ button: 'right' })
        await menu.waitFor()
      },
      'editor',
    )

    // A click elsewhere closes it.
    await page.locator('.status-bar').click()
    await menu.waitFor({ state: 'detached' })

    const ninetyNine = '汐'.repeat(99)
    await selectNewParagraph(page, ninetyNine)
    await page.locator('.ProseMirror p', { hasText: ninetyNine }).click({ button: 'right' })
    await menu.waitFor()
    await expect(menu.locator('.ecm-share-card').count()).resolves.toBe(0)

    // Without permission to read the clipboard, paste says how to paste instead.
    await menu.locator('.ecm-paste').click()
    await toast(page, '粘贴（浏览器不允许 JS 读剪贴板）').waitFor()
    await menu.waitFor({ state: 'detached' })

    // With it, copy then paste round-trips the selection.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.origin })
    await page.locator('.ProseMirror p', { hasText: ninetyNine }).click({ clickCount: 3 })
    await page.locator('.ProseMirror p', { hasText: ninetyNine }).click({ button: 'right' })
    await menu.locator('.ecm-copy').click()
    await typeAtEnd(page, '')
    // Near the bottom the right-click scrolls the caret into view; the menu stays.
    await page.locator('.ProseMirror p').last().click({ button: 'right' })
    await menu.waitFor()
    await menu.locator('.ecm-paste').click()
    await expect.poll(async () => [...((await page.locator('.ProseMirror').textContent()) ?? '')].filter((c) => c === '汐').length).toBe(198)
    // The page is shared with the next rows, which start without the permission.
    await page.context().clearPermissions()
  })

  it('adds a selection to the quick notes', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await selectNewParagraph(page, '一句闪念')
    await page.locator('.ProseMirror p', { hasText: '一句闪念' }).click({ button: 'right' })
    await page.locator('.ecm-quick-note').click()
    await toast(page, '已加入闪念（4 字）').waitFor()
    const log = await h.control<{ body: unknown }[]>('/__control/log?path=/api/mobile/notes&method=POST')
    expect(log.map((e) => e.body)).toEqual([{ content: '一句闪念', book_id: 1, source: 'editor_selection' }])
  })

  it('downloads the chapter as text under its safe name, and as a long image', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await page.locator('.chapter-title-input').fill('雾:港?')
    const [text] = await Promise.all([page.waitForEvent('download'), page.locator('.action-export').click()])
    expect(text.suggestedFilename()).toBe('雾_港_.txt')
    const body = await readFile((await text.path())!, 'utf8')
    expect(body).toContain('雾')
    expect(body).not.toMatch(/[*#>]/)

    const [image] = await Promise.all([page.waitForEvent('download', { timeout: 30_000 }), page.locator('.action-share').click()])
    expect(image.suggestedFilename()).toBe('雾_港_-长图.png')
    const png = await readFile((await image.path())!)
    expect(png.subarray(1, 4).toString()).toBe('PNG')
    await page.locator('.action-share:not([disabled])').waitFor()
  })
})
