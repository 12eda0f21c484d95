import { describe, expect, it } from 'vitest'
import { By, eventually, Key, type Lane } from './harness'
import { useLane } from './useLane'

// The @-mention's main road in the authors' engine: "@" after Chinese text, a query, Enter, and
// the chosen setting saved as a reference of the book.

let lane: Lane

useLane((l) => (lane = l))

async function serviceChapter(id: number): Promise<{ content: string }> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${lane.origin}/api/mobile/notebook/chapters/${id}`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { content: string } }).data
}

const rowTexts = () =>
  lane.driver.executeScript(() => [...document.querySelectorAll('.mention-dropdown .mention-item')].map((r) => r.textContent)) as Promise<string[]>

describe('the @-mention in the shell', () => {
  it('lists the book\'s settings after "@", inserts the chosen one as a chip and saves it as a reference', async () => {
    await lane.signIn()
    await lane.open('#/editor/1/101')
    await lane.find('.ProseMirror')
    await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
    const last = await lane.driver.findElement(By.css('.ProseMirror > :last-child'))
    await lane.driver.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
    await lane.driver.actions().sendKeys('她想起@').perform()
    await lane.waitFor(() => document.querySelectorAll('.mention-dropdown .mention-item').length > 0)
    expect((await rowTexts())[0]).toBe('地灯塔')
    for (const theme of ['light', 'dark'] as const) {
      await lane.driver.executeScript((t: string) => document.documentElement.setAttribute('data-theme', t), theme)
      await lane.nextFrames()
      await lane.screenshot(`mention-dropdown-${theme}`)
    }
    await lane.driver.actions().sendKeys('沈').perform()
    await lane.waitFor(() => document.querySelector('.mention-dropdown .mention-item')?.textContent === '人沈棠')
    await lane.driver.actions().sendKeys(Key.ENTER).perform()
    await lane.waitFor(() => !document.querySelector('.mention-dropdown') && document.querySelector('.ProseMirror setting-ref'))
    await lane.driver.actions().sendKeys('说过的话').perform()
    const wanted = '她想起<setting-ref data-id="1" data-type="character" data-name="沈棠" data-book-id="1">沈棠</setting-ref>说过的话'
    // The autosave goes after its 2.5 s; the service then holds the reference.
    const saved = await eventually('the reference saved on the service', async () => {
      const { content } = await serviceChapter(101)
      return content.includes(wanted) && content
    })
    expect(saved).toContain(wanted)
  })
})
