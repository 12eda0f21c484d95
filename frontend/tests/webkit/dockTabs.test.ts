import { describe, expect, it } from 'vitest'
import { By, colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The tool dock's tabs in the authors' engine: the statistics with the royalty terms, a reference
// from the character tab, a quick note, and the dock painting in both themes.

let lane: Lane

useLane((l) => (lane = l))

const textOf = (css: string) => lane.driver.executeScript<string | undefined>((c: string) => document.querySelector(c)?.textContent?.trim(), css)

async function openEditor(): Promise<void> {
  // The service was reset: a chapter draft left by the test before would be offered back over the page.
  await lane.driver.executeScript(() => {
    for (const key of Object.keys(localStorage)) if (key.startsWith('quillora_draft_')) localStorage.removeItem(key)
  })
  await lane.signIn()
  await lane.open('#/editor/1/101')
  await lane.find('.ProseMirror')
  await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
}

async function railTab(label: string): Promise<void> {
  await lane.click(By.xpath(`//button[contains(@class,'rail-tab')][.//span[normalize-space(.)='${label}']]`))
  await lane.waitFor((l: string) => document.querySelector('.tool-dock-panel .panel-header')?.textContent?.trim() === l, undefined, label)
}

describe('tool dock tabs in the shell', () => {
  it('shows the chapter progress and saves other royalty terms', async () => {
    await openEditor()
    await lane.find('.stats-panel .ring-percent')
    expect(await textOf('.stats-panel .target-value')).toBe('3000 字')
    await lane.waitFor(() => /^\d+%$/.test(document.querySelector('.stats-panel .ring-percent')?.textContent ?? ''))

    await lane.click('.stats-panel .revenue-settings')
    await lane.find('.revenue-dialog')
    await lane.settled()
    await lane.click('.revenue-dialog [data-mode="flat"]')
    await lane.waitFor(() => document.querySelectorAll('.revenue-dialog .revenue-field').length === 1)
    await lane.click('.revenue-dialog .revenue-save')
    await lane.toastShown('已保存稿酬配置')
    await lane.waitFor(() => document.querySelector('.stats-panel .revenue-mode-pill')?.textContent?.trim() === '千字买断')
    const put = await lane.control<{ body: { mode: string } }[]>('/__control/log?path=/api/mobile/notebook/books/1/revenue-config&method=PUT')
    expect(put.at(-1)!.body.mode).toBe('flat')

    await lane.click('.stats-panel .edit-target')
    await lane.find('.chapter-target-dialog')
  })

  it('inserts a character reference and saves a quick note', async () => {
    await openEditor()
    await railTab('人物')
    await lane.find('.entity-tab .setting-card')
    const card = await lane.driver.findElement(
      By.xpath("//article[contains(@class,'setting-card')][.//span[contains(@class,'card-name')][normalize-space(.)='沈棠']]"),
    )
    await lane.click(card.findElement(By.css('.card-ref')))
    await lane.waitFor(() => [...document.querySelectorAll('.ProseMirror setting-ref')].some((r) => r.textContent?.includes('沈棠')))

    await railTab('闪念')
    const box = await lane.find('.notes-tab .capture-box')
    await box.sendKeys('塔顶的信要再看一遍')
    await lane.click('.notes-tab .capture-save')
    await lane.waitFor(() => document.querySelector('.notes-tab .note-card .note-text')?.textContent === '塔顶的信要再看一遍')
    const posts = await lane.control<{ body: { content: string; book_id: number | null } }[]>('/__control/log?path=/api/mobile/notes&method=POST')
    expect(posts.at(-1)!.body).toEqual({ content: '塔顶的信要再看一遍', book_id: 1 })
  })

  it('paints in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await openEditor()
      await lane.find('.stats-panel .ring-percent')
      const { png, rects, blank } = await paintedShot(lane, '.stats-panel .ring-percent, .stats-panel .figure-value, .stats-panel .revenue-amount, .stats-panel .book-words', `dock-tabs-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(5)
      expect(blank).toEqual([])
    }
  })
})
