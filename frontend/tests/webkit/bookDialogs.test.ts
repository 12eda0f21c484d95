import { describe, expect, it } from 'vitest'
import { By, colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The workspace's three book dialogs in the authors' engine: a new book, an imported manuscript,
// the settings with a deletion into the trash; and the import preview in both themes.

let lane: Lane

useLane((l) => (lane = l))

const MANUSCRIPT = ['第一卷 雾起', '第一章 码头', '潮水退去，码头上只剩一盏灯。', '第二章 旧信', '信封上没有落款。'].join('\n')

const buttonIn = (scope: string, label: string) =>
  lane.driver.findElement(By.xpath(`//*[contains(@class,'${scope}')]//button[normalize-space(.)='${label}']`))

async function openWorkspace(): Promise<void> {
  await lane.signIn()
  await lane.open('#/workspace')
  await lane.find('.book-grid .book-card:not(.add-card)')
}

/** Opens the import wizard and parses a manuscript put into its file picker. */
async function parseManuscript(): Promise<void> {
  await lane.click('.add-import')
  await lane.find('.import-wizard-modal .drop-zone')
  await lane.settled()
  await lane.driver.executeScript((text: string) => {
    const input = document.querySelector('.import-file') as HTMLInputElement
    const transfer = new DataTransfer()
    transfer.items.add(new File([text], '雾港夜航.txt', { type: 'text/plain' }))
    input.files = transfer.files
    input.dispatchEvent(new Event('change', { bubbles: true }))
  }, MANUSCRIPT)
  await lane.waitFor(() => document.querySelector('.file-name')?.textContent === '雾港夜航.txt')
  await lane.click('.import-parse')
  await lane.find('.pane-preview')
}

describe('book dialogs in the shell', () => {
  it('creates a book with the wizard and opens it on "我自己写"', async () => {
    await openWorkspace()
    await lane.click('.add-create')
    await (await lane.find('.wizard-name input')).sendKeys('长安春雨')
    await lane.settled()
    for (let i = 0; i < 3; i++) await lane.click(buttonIn('book-wizard-modal', '下一步'))
    await lane.find('.confirm-card')
    await lane.click(buttonIn('book-wizard-modal', '立即创建'))
    await lane.waitFor(() => document.querySelector('.n-dialog')?.textContent?.includes('《长安春雨》已创建'))
    await lane.settled()
    await lane.click(buttonIn('n-dialog', '我自己写'))
    await lane.waitFor(() => /^#\/editor\/\d+/.test(location.hash))
    // The log matches by prefix: the editor's first chapter for the new book is posted under the same path.
    const sent = await lane.control<{ path: string; body: unknown }[]>('/__control/log?path=/api/mobile/notebook/books&method=POST')
    expect(sent.filter((r) => r.path === '/api/mobile/notebook/books').map((r) => r.body)).toEqual([{ name: '长安春雨', type: 1, station: 'desktop' }])
  })

  it('imports a manuscript and opens its chapters in the editor', async () => {
    await openWorkspace()
    await parseManuscript()
    const names = await lane.driver.executeScript(() => [...document.querySelectorAll<HTMLInputElement>('.chapter-name')].map((e) => e.value))
    expect(names).toEqual(['第一章 码头', '第二章 旧信'])
    await lane.click('.import-next')
    await lane.waitFor(() => (document.querySelector('.import-name input') as HTMLInputElement | null)?.value === '雾港夜航')
    await lane.click('.import-create')
    await lane.toastShown('已导入：2 章')
    await lane.waitFor(() => /^#\/editor\/\d+/.test(location.hash))
    await lane.waitFor(() => [...document.querySelectorAll('.chapter-row .chapter-name')].some((e) => e.textContent?.includes('第二章 旧信')))
  })

  it('renames a book in its settings, then moves it to the trash', async () => {
    await openWorkspace()
    const openSettings = () => lane.driver.executeScript(() => (document.querySelector('.book-grid .book-card:not(.add-card) .book-settings') as HTMLElement).click())
    await openSettings()
    const name = await lane.find('.settings-name input')
    await lane.settled()
    const old = await name.getAttribute('value')
    await name.sendKeys('·修订')
    await lane.click('.settings-save')
    await lane.toastShown('已保存')
    await lane.waitFor((n: string) => document.querySelector('.book-grid .book-name')?.textContent === n, undefined, `${old}·修订`)

    await lane.waitFor(() => !document.querySelector('.book-settings-modal'))
    await openSettings()
    await lane.find('.settings-name input')
    await lane.settled()
    await lane.click('.book-settings-modal .tab-danger')
    await lane.click('.settings-delete')
    await lane.waitFor(() => document.querySelector('.n-dialog')?.textContent?.includes('确认移到回收站？'))
    await lane.settled()
    await lane.click(buttonIn('n-dialog', '确认删除'))
    await lane.toastShown('已移到回收站')
    await lane.open('#/trash')
    await lane.waitFor((n: string) => [...document.querySelectorAll('.trash-row-name')].some((e) => e.textContent === n), undefined, `${old}·修订`)
  })

  it('paints the import preview in both themes', async () => {
    await lane.setTheme('light')
    await openWorkspace()
    await parseManuscript()
    for (const theme of ['light', 'dark'] as const) {
      // The sidebar's toggle lies under the dialog's mask: switched by script, as the page would.
      const current = await lane.driver.executeScript(() => document.documentElement.dataset.theme)
      if (current !== theme) await lane.driver.executeScript(() => (document.querySelector('.theme-toggle') as HTMLElement).click())
      await lane.waitFor((t: string) => document.documentElement.dataset.theme === t, undefined, theme)
      const { png, rects, blank } = await paintedShot(lane, '.import-step, .preview-summary, .volume-count, .chapter-words', `books-import-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(6)
      expect(blank).toEqual([])
    }
  })
})
