import { describe, expect, it } from 'vitest'
import { By, colourCount, eventually, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The notebook hub and a custom notebook in the authors' engine: their main roads and both themes.

const NOTEBOOK = 601
const FIRST_NOTE = 6001

let lane: Lane

useLane((l) => (lane = l))

async function serviceNote(id: number): Promise<{ title: string; content_html: string }> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${lane.origin}/api/mobile/custom-notebooks/notes/${id}`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { note: { title: string; content_html: string } } }).data.note
}

async function openHub(): Promise<void> {
  await lane.signIn()
  await lane.open('#/notebook?tab=custom')
  await lane.find('.notebook-card')
}

async function openNotebook(): Promise<void> {
  await lane.signIn()
  await lane.open(`#/custom-notebook/${NOTEBOOK}`)
  await lane.find('.note-row.is-open')
  await lane.waitFor(() => document.querySelector('.note-column .ProseMirror')?.textContent?.length)
}

describe('notebooks in the shell', () => {
  it('creates a notebook from the hub and opens it', async () => {
    await openHub()
    await lane.click(By.css('.hub-new'))
    const name = await lane.find('.notebook-dialog .notebook-name input')
    await name.sendKeys('灵感簿')
    await lane.click(By.css('.notebook-save'))
    await lane.toastShown('已创建')
    await lane.waitFor(() => document.querySelector('.notebook-card .hub-card-name')?.textContent === '灵感簿')
    // The dialog's mask fades out over the cards first.
    await lane.waitFor(() => !document.querySelector('.n-modal-mask') && document.getAnimations().length === 0)
    await lane.click(By.css('.notebook-card'))
    await lane.waitFor(() => /^#\/custom-notebook\/\d+$/.test(location.hash))
    await lane.find('.main-empty')
  })

  it('writes in a note, saves a second after the last key, and keeps the text through a switch', async () => {
    await openNotebook()
    const last = await lane.driver.findElement(By.css('.note-column .ProseMirror > :last-child'))
    await lane.driver.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
    await lane.driver.actions().sendKeys('灯下的一句').perform()
    await lane.waitFor(() => /^已保存 · \d\d:\d\d$/.test(document.querySelector('.note-status')?.textContent ?? ''))
    expect((await serviceNote(FIRST_NOTE)).content_html).toContain('灯下的一句')

    await lane.driver.actions().sendKeys('再添一句').perform()
    await lane.click(By.css('.note-row[data-id="6002"]'))
    await lane.find('.note-row.is-open[data-id="6002"]')
    const saved = await eventually('the note saved on the service through the switch', async () => {
      const { content_html } = await serviceNote(FIRST_NOTE)
      return content_html.includes('灯下的一句再添一句') && content_html
    })
    expect(saved).toContain('灯下的一句再添一句')
  })

  it('paints both pages in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      for (const [page, open, css] of [
        ['hub', openHub, '.hub-tab, .hub-card-name, .notes-pill'],
        ['page', openNotebook, '.note-row-title, .note-title, .note-column .ProseMirror > p'],
      ] as const) {
        await open()
        const { png, rects, blank } = await paintedShot(lane, css, `notebooks-${page}-${theme}`)
        expect(colourCount(png)).toBeGreaterThan(20)
        expect(rects.length).toBeGreaterThan(3)
        expect(blank).toEqual([])
      }
    }
  })
})
