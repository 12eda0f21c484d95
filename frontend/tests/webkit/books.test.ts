import { describe, expect, it } from 'vitest'
import { By, colourCount, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The trash and the create hub in the authors' engine: their main roads and both themes.

let lane: Lane

useLane((l) => (lane = l))

const count = (css: string) => lane.driver.executeScript((s: string) => document.querySelectorAll(s).length, css) as Promise<number>
const button = (scope: string, label: string) =>
  lane.driver.findElement(By.xpath(`//*[contains(@class,'${scope}')]//button[normalize-space(.)='${label}']`))

async function openTrash(): Promise<void> {
  await lane.signIn()
  await lane.open('#/trash')
  await lane.find('.trash-row')
}

async function openHub(): Promise<void> {
  await lane.signIn()
  await lane.open('#/create')
  await lane.find('.recent-card')
}

describe('trash and create hub in the shell', () => {
  it('restores an item and purges another after the question', async () => {
    await openTrash()
    expect(await count('.trash-row')).toBe(5)
    await lane.click(By.css('.trash-tab[data-tab="notebook"]'))
    await lane.waitFor(() => document.querySelector('.trash-row')?.textContent?.includes('废弃设定'))
    const rowOf = (name: string) => `//div[contains(@class,'trash-row')][.//div[contains(@class,'trash-row-name')][normalize-space(.)='${name}']]`
    await lane.click(By.xpath(`${rowOf('旧灵感')}//button[normalize-space(.)='恢复']`))
    await lane.toastShown('已恢复')
    await lane.waitFor(() => document.querySelectorAll('.trash-row').length === 4)

    await lane.click(By.xpath(`${rowOf('读书摘录')}//button[normalize-space(.)='彻底删除']`))
    await lane.waitFor(() => document.querySelector('.n-dialog')?.textContent?.includes('彻底删除笔记本「读书摘录」？'))
    await lane.click(button('n-dialog', '彻底删除'))
    await lane.toastShown('已彻底删除')
    await lane.waitFor(() => document.querySelectorAll('.trash-row').length === 3)
  })

  it('saves a quick note by Ctrl+Enter and opens the essay notebook', async () => {
    await openHub()
    expect(await count('.recent-card')).toBe(6)
    await lane.click(By.css('.create-card[data-card="quick"]'))
    const input = await lane.find('.quick-note-dialog textarea')
    await input.sendKeys('雾里有一盏灯', Key.chord(Key.CONTROL, Key.ENTER))
    await lane.toastShown('已保存到闪念')
    await lane.waitFor(() => !document.querySelector('.quick-note-dialog'))
    const sent = await lane.control<{ body: unknown }[]>('/__control/log?path=/api/mobile/notes&method=POST')
    expect(sent.map((r) => r.body)).toEqual([{ content: '雾里有一盏灯' }])

    await lane.click(By.css('.create-card[data-card="essay"]'))
    await lane.waitFor(() => /^#\/custom-notebook\/\d+$/.test(location.hash))
  })

  it('paints both pages in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      for (const [page, open, css] of [
        ['trash', openTrash, '.trash-tab, .trash-row-name, .trash-retention'],
        ['create', openHub, '.create-title, .create-card-title, .recent-name'],
      ] as const) {
        await open()
        const { png, rects, blank } = await paintedShot(lane, css, `books-${page}-${theme}`)
        expect(colourCount(png)).toBeGreaterThan(20)
        expect(rects.length).toBeGreaterThan(4)
        expect(blank).toEqual([])
      }
    }
  })
})
