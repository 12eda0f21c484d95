import { describe, expect, it } from 'vitest'
import { By, colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The workspace's main road in the authors' engine: the figures arrive, the goal is saved and kept,
// the continue card opens the editor, and the page paints in both themes.

let lane: Lane

useLane((l) => (lane = l))

const textOf = (css: string) => lane.driver.executeScript((s: string) => document.querySelector(s)?.textContent?.trim() ?? null, css)
const hasText = (css: string, text: string) =>
  lane.waitFor((s: string, t: string) => document.querySelector(s)?.textContent?.trim() === t, undefined, css, text)

/** The words the seeded author wrote today, as the service counts them. */
async function writtenToday(): Promise<number> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${lane.origin}/api/mobile/me/writing-activity?days=1`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { series: { words: number }[] } }).data.series[0]!.words
}

const percentOf = (words: number, goal: number) => `${Math.min(100, Math.round((words / goal) * 100))}%`

async function openWorkspace(): Promise<number> {
  const today = await writtenToday()
  await lane.signIn()
  await lane.open('#/workspace')
  await lane.find('.add-create')
  // The seeded author's words today against a goal of 2,000.
  await hasText('.ring-percent', percentOf(today, 2000))
  return today
}

describe('workspace in the shell', () => {
  it('shows the figures, saves the goal and keeps it after a reload, and opens the latest book', async () => {
    const today = await openWorkspace()
    expect(await textOf('.hero-title')).toMatch(/，林墨$/)
    expect(await textOf('.goal-today')).toBe(String(today))
    expect(await textOf('.continue-name')).toBe('雾港灯塔')

    await lane.click(By.css('.goal-settings'))
    await lane.find('.goal-dialog')
    await lane.click(By.xpath("//button[contains(@class,'goal-preset')][normalize-space(.)='1000']"))
    await lane.click(By.css('.goal-save'))
    await lane.waitFor(() => document.querySelector('.n-message')?.textContent?.includes('已更新今日目标'))
    await hasText('.ring-percent', percentOf(today, 1000))

    await lane.driver.navigate().refresh()
    await hasText('.goal-value', '1000')

    await lane.click('.continue-card')
    await lane.waitFor(() => /^#\/editor\/1(\/|$)/.test(location.hash))
    await lane.find('.ProseMirror')
  })

  it('paints in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await openWorkspace()
      const { png, rects, blank } = await paintedShot(lane, '.hero-title, .continue-name, .ring-percent, .quick-title', `workspace-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(4)
      expect(blank).toEqual([])
    }
  })
})
