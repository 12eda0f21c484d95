import { describe, expect, it } from 'vitest'
import { colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'
import { inRoom } from './roomWaits'

// The room list in the authors' engine: filter, a new room, a room entered by its code typed
// into the four cells; the list paints in both themes.

let lane: Lane

useLane((l) => (lane = l))

const cardIds = () => lane.driver.executeScript(() => [...document.querySelectorAll<HTMLElement>('.room-card')].map((c) => Number(c.dataset.id)))

async function openList(): Promise<void> {
  await lane.signIn()
  await lane.open('#/room')
  await lane.find('.room-card')
}

describe('room list in the shell', () => {
  it('filters the rooms by theme and creates a room that it enters', async () => {
    await openList()
    expect(await cardIds()).toEqual([1, 2])
    await lane.driver.executeScript(() => [...document.querySelectorAll<HTMLElement>('.room-theme-bar .room-chip')].find((c) => c.textContent === '悬疑')!.click())
    await lane.waitFor(() => document.querySelectorAll('.room-card').length === 1)
    expect(await cardIds()).toEqual([2])

    await lane.click('.room-create-open')
    await lane.find('.room-create-dialog .room-name-input input')
    await lane.settled()
    await (await lane.find('.room-create-dialog .room-name-input input')).sendKeys('午后冲刺')
    await lane.click('.room-create-submit')
    await inRoom(lane, '午后冲刺')
    await lane.open('#/room')
    await lane.waitFor(() => [...document.querySelectorAll('.room-card-name')].some((n) => n.textContent === '午后冲刺'))
  })

  it('enters a room by the code typed into its cells', async () => {
    await openList()
    await lane.click('.room-join-open')
    await lane.find('.room-join-dialog .room-code-cell')
    await lane.settled()
    await lane.waitFor(() => document.activeElement?.classList.contains('room-code-cell') === true)
    await lane.driver.actions().sendKeys('晨光万字').perform()
    await lane.waitFor(() => [...document.querySelectorAll<HTMLInputElement>('.room-code-cell')].map((c) => c.value).join('') === '晨光万字')
    await lane.click('.room-join-submit')
    await inRoom(lane, '晨间冲刺')
  })

  it('paints the list in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await openList()
      const { png, rects, blank } = await paintedShot(lane, '.room-list-title, .room-code-badge, .room-card-name, .room-status-badge', `room-list-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBe(7)
      expect(blank).toEqual([])
    }
  })
})
