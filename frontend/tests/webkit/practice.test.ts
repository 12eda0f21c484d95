import { describe, expect, it } from 'vitest'
import { By, colourCount, Key, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// Practice in the authors' engine: from the hub's daily card to a written, submitted and scored
// work; a reload keeps what was typed; the type page's tabs; the pages paint in both themes.

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/practice', { aiDelayMs: 0 })
  },
)

const textOf = (css: string) => lane.driver.executeScript((s: string) => document.querySelector(s)?.textContent?.trim() ?? null, css)
const valueOf = (css: string) => lane.driver.executeScript((s: string) => (document.querySelector(s) as HTMLInputElement | null)?.value ?? null, css)

describe('practice in the shell', () => {
  it('writes the daily question, keeps it over a reload, submits and scores the work', async () => {
    await lane.signIn()
    await lane.open('#/practice')
    await lane.click('[data-action="daily-write"]')
    await lane.waitFor(() => location.hash.startsWith('#/practice/write/31?'))
    const title = await lane.find('.write-title')
    await title.sendKeys('初雪')
    const body = await lane.find('.write-body')
    await body.sendKeys('雪落下来的时候，整个院子都安静了。', Key.ENTER, '连屋檐上的麻雀也不再说话，只有风还在走。')
    await lane.waitFor(() => document.querySelector('.write-count')?.textContent?.trim() === '37 字')

    await lane.driver.navigate().refresh()
    await lane.waitFor(() => document.querySelector('.write-status')?.textContent === '已恢复上次草稿')
    expect(await valueOf('.write-title')).toBe('初雪')
    expect(await valueOf('.write-body')).toBe('雪落下来的时候，整个院子都安静了。\n连屋檐上的麻雀也不再说话，只有风还在走。')

    await lane.click('[data-action="submit"]')
    await lane.waitFor(() => /^#\/practice\/topics\/\d+$/.test(location.hash))
    await lane.waitFor(() => document.querySelector('.topic-title')?.textContent === '初雪')
    await lane.click('[data-action="score"]')
    await lane.waitFor(() => document.querySelectorAll('.score-cell').length === 5)
    await lane.click('[data-action="like"]')
    await lane.find('[data-action="like"].is-on')
    expect(await lane.driver.executeScript(() => localStorage.getItem('practice-draft:31:5'))).toBeNull()
  })

  it('shows a type\'s period and tabs, and opens own works and challenges', async () => {
    await lane.signIn()
    await lane.open('#/practice/types/santi')
    await lane.waitFor(() => document.querySelector('.period-title')?.textContent === '钥匙、灯塔、旧照片')
    await lane.click(By.css('.type-tab[data-tab="leaderboard"]'))
    await lane.waitFor(() => document.querySelectorAll('.rank-row').length === 4)
    expect(await textOf('.rank-score')).toBe('91.5')

    await lane.open('#/practice/my')
    await lane.waitFor(() => document.querySelectorAll('.my-card').length === 30)
    expect(await textOf('.practice-subtitle')).toBe('42 篇作品')
    await lane.open('#/practice/challenges')
    await lane.waitFor(() => document.querySelectorAll('.challenge-card').length === 3)
  })

  it('paints the hub and the writing page in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.signIn()
      await lane.open('#/practice')
      await lane.find('.daily-card')
      await lane.waitFor(() => document.querySelectorAll('.all-card').length === 12)
      const hub = await paintedShot(lane, '.daily-head, .practice-title, .all-card .type-name', `practice-hub-${theme}`)
      expect(colourCount(hub.png)).toBeGreaterThan(20)
      expect(hub.rects.length).toBeGreaterThan(4)
      expect(hub.blank).toEqual([])

      await lane.open('#/practice/write/25?type=freedom')
      await lane.find('.write-body')
      const write = await paintedShot(lane, '.write-period, .write-prompt .prompt-text, .write-count', `practice-write-${theme}`)
      expect(write.rects.length).toBe(3)
      expect(write.blank).toEqual([])
    }
  })
})
