import { describe, expect, it } from 'vitest'
import type { WebElement } from 'selenium-webdriver'
import { By, colourCount, paintedShot, WAIT_MS, type Lane } from './harness'
import { useLane } from './useLane'

// The AI outline pages' main roads in the authors' engine: the wizard to a new outline, the list,
// and the detail's import, beat edit with a citation and binding to a new book.

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/outlines', { delayMs: 200 })
  },
)

async function clickText(css: string, text: string): Promise<void> {
  const el = await lane.driver.wait(async () => {
    for (const e of await lane.driver.findElements(By.css(css))) if ((await e.getText()).includes(text)) return e
    return null
  }, WAIT_MS, `no ${css} holding ${text}`)
  await lane.click(el as WebElement)
}

const toast = (text: string) => lane.waitFor((t: string) => [...document.querySelectorAll('.n-message')].some((m) => m.textContent?.includes(t)), undefined, text)

async function paints(name: string, css: string, ready: () => Promise<unknown>): Promise<void> {
  for (const theme of ['light', 'dark'] as const) {
    await lane.setTheme(theme)
    await ready()
    const { png, rects, blank } = await paintedShot(lane, css, `outlines-${name}-${theme}`)
    expect(colourCount(png)).toBeGreaterThan(20)
    expect(rects.length).toBeGreaterThan(2)
    expect(blank).toEqual([])
  }
}

describe('AI outlines in the shell', () => {
  it('walks the wizard to a new outline bound to its book', async () => {
    await lane.signIn()
    const openWizard = async () => {
      await lane.open('#/ai-open-book?from_book=1')
      await lane.find('.mode-card[data-mode="character"]')
      await lane.find('.chips[data-chips="genre"] .chip')
    }
    await paints('wizard', '.mode-card, .wizard-title, .wizard-step', openWizard)

    await clickText('.wizard-foot button', '下一步')
    await (await lane.find('.wizard-pane[data-pane="1"] input')).sendKeys('雾中灯')
    await clickText('.chips[data-chips="genre"] .chip', '悬疑')
    await clickText('.wizard-foot button', '下一步')
    await lane.click('.recipe-grid[data-kind="character"] .recipe-card[data-id="iceberg"]')
    await lane.click('.recipe-grid[data-kind="archetype"] .recipe-card[data-id="mystery"]')
    await clickText('.wizard-foot button', '让 AI 开书')
    await lane.waitFor(() => /^#\/outline\/\d+$/.test(location.hash))
    await toast('大纲已生成')
    await lane.find('.beat-card .pen-button')
    expect(await lane.driver.executeScript(() => document.querySelector('.detail-title')?.textContent)).toBe('雾中灯')
    expect(await lane.driver.executeScript(() => document.querySelector('.book-pill')?.textContent?.trim())).toBe('雾港灯塔')
  })

  it('lists the outlines and opens one', async () => {
    await lane.signIn()
    const openList = async () => {
      await lane.open('#/outline')
      await lane.find('.outline-card[data-id="1"]')
    }
    await paints('list', '.outline-card-title, .status-pill, .outline-card-meta', openList)
    await lane.click('.outline-card[data-id="1"]')
    await lane.waitFor(() => location.hash === '#/outline/1')
    await lane.find('.beat-card')
  })

  it('imports into world-building, saves a beat with a citation, and binds an outline to a new book', async () => {
    await lane.signIn()
    const openDetail = async () => {
      await lane.open('#/outline/1')
      await lane.find('.beat-card .setting-chip')
    }
    await paints('detail', '.character-card, .beat-card, .background-row, .detail-title', openDetail)

    await clickText('.import-button', '继续导入')
    await toast('已导入 2 个人物、3 条背景设定')
    await lane.waitFor(() => document.querySelector('.import-button')?.textContent?.includes('已全部导入 ✓'))

    await lane.click('.beat-card[data-position="1"] .pen-button')
    await clickText('.beat-card[data-position="1"] button', '引用设定')
    await clickText('.picker-row', '灯塔')
    await clickText('.beat-card[data-position="1"] button', '保存')
    await toast('已保存（2 个设定引用）')
    await lane.waitFor(() => document.querySelectorAll('.beat-card[data-position="1"] .setting-chip').length === 2)

    await lane.open('#/outline/2')
    await clickText('.detail-top button', '立即开书')
    await lane.click('.bind-dialog .bind-create')
    await toast('已创建《长安春雨》')
    await lane.waitFor(() => /^#\/editor\/\d+/.test(location.hash))
    await lane.find('.ProseMirror')
  })
})
