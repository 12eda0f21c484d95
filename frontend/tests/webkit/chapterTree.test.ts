import { describe, expect, it } from 'vitest'
import { By, colourCount, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The chapter tree and the editor's modes in the authors' engine: add and delete a chapter, counts
// that follow typing, minimal mode in and out, and the tree painted in both themes.

let lane: Lane

useLane((l) => (lane = l))

async function openEditor(id = 101): Promise<void> {
  await lane.open(`#/editor/1/${id}`)
  await lane.find('.ProseMirror')
  await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
  await lane.find('.chapter-row.is-active')
}

const text = (css: string): Promise<string> => lane.driver.executeScript((c: string) => document.querySelector(c)?.textContent?.trim() ?? '', css)

describe('chapter tree and modes in the shell', () => {
  it('adds a chapter into the last volume and opens it, then deletes it after asking', async () => {
    await lane.signIn()
    await openEditor()
    await lane.click('.tree-add-chapter')
    await lane.waitFor(() => /^#\/editor\/1\/\d+$/.test(location.hash) && !location.hash.endsWith('/101'))
    const id: string = await lane.driver.executeScript(() => location.hash.split('/').pop())
    await lane.waitFor((i: string) => document.querySelector(`.tree-volume[data-vol-id="12"] .chapter-row.is-active[data-ch-id="${i}"]`), undefined, id)

    await lane.driver.executeScript((i: string) => {
      document.querySelector<HTMLElement>(`.chapter-row[data-ch-id="${i}"] .ch-delete`)!.click()
    }, id)
    const confirm = await lane.driver.findElement(By.xpath("//*[contains(@class,'n-dialog')]//button[contains(.,'删除')]"))
    await lane.click(confirm)
    await lane.waitFor(() => location.hash === '#/editor/1/190')
    expect(await lane.driver.executeScript((i: string) => !!document.querySelector(`.chapter-row[data-ch-id="${i}"]`), id)).toBe(false)
  })

  it('counts follow typing, and minimal mode shows its overlay and leaves on Escape', async () => {
    await lane.signIn()
    await openEditor()
    const before = Number(/(\d+) 字/.exec(await text('.status-chapter'))![1])
    expect(before).toBeGreaterThan(0)
    const last = await lane.driver.findElement(By.css('.ProseMirror > :last-child'))
    await lane.driver.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
    await lane.driver.actions().sendKeys('灯亮了').perform()
    await lane.waitFor((n: number) => document.querySelector('.status-chapter')?.textContent?.includes(`本章 ${n} 字`), undefined, before + 3)
    expect(await text('.chapter-row[data-ch-id="101"] .chapter-words')).toBe(`${before + 3}字`)

    await lane.click('.action-minimal')
    await lane.find('.minimal-overlay')
    expect(await text('.minimal-corner-tl')).toBe(`${before + 3} 字`)
    await lane.driver.actions().sendKeys(Key.ESCAPE).perform()
    await lane.waitFor(() => !document.querySelector('.minimal-overlay'))
    await lane.find('.chapter-tree')
  })

  it('paints the tree in both themes', async () => {
    await lane.signIn()
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      // Another chapter than the one typed into above, whose draft may still wait for its save.
      await openEditor(102)
      const { png, rects, blank } = await paintedShot(lane, '.volume-name, .chapter-name, .chapter-words, .tree-title', `chapter-tree-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(8)
      expect(blank).toEqual([])
    }
  })
})
