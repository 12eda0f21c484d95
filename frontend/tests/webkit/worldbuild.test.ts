import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { blankRects, By, colourCount, startLane, visibleRects, type Lane } from './harness'

// The world-building page's main road in the authors' engine: pick a book, open a record, edit and
// save it, create one, and the page paints in both themes.

let lane: Lane

beforeAll(async () => {
  lane = await startLane()
})
afterAll(async () => {
  await lane?.close()
})
beforeEach(async ({ task, onTestFailed }) => {
  onTestFailed(async () => {
    await lane.screenshot(`failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}`).catch(() => undefined)
  })
  await lane.control('/__control/reset', {})
})

const click = async (css: string) => (await lane.find(css)).click()
const toastShown = (text: string) =>
  lane.waitFor((t: string) => [...document.querySelectorAll('.n-message')].some((m) => m.textContent?.includes(t)), undefined, text)
/** A click while a dialog still scales in can miss its button. */
const settled = () => lane.waitFor(() => document.getAnimations().length === 0)
const cardOf = (name: string) => lane.driver.findElement(By.xpath(`//article[contains(@class,'wb-card')][.//span[contains(@class,'wb-card-name')][normalize-space(.)='${name}']]`))

describe('world-building page in the shell', () => {
  it('picks a book, shows a record, edits it and creates another', async () => {
    await lane.signIn()
    await lane.open('#/worldbuild')
    await click('.wb-book[data-id="1"]')
    await lane.waitFor(() => location.hash === '#/worldbuild/1')
    await lane.find('.wb-card')
    expect(await lane.driver.executeScript(() => document.querySelector('.wb-tab[data-type="character"] .wb-tab-count')?.textContent)).toBe('3')

    await (await cardOf('沈棠')).click()
    await lane.waitFor(() => document.querySelector('.wb-detail-content')?.textContent?.includes('档案馆'))
    await settled()
    await click('.wb-detail-edit')
    await lane.waitFor(() => (document.querySelector('.wb-form .wb-content textarea') as HTMLTextAreaElement | null)?.value.includes('档案馆'))
    await settled()
    const alias = await lane.find('.wb-form .alias-draft')
    await alias.sendKeys('阿棠', '\uE007')
    await lane.waitFor(() => [...document.querySelectorAll('.alias-tag')].some((t) => t.textContent?.includes('阿棠')))
    await click('.wb-form-save')
    await toastShown('已保存')
    const patched = await lane.control<{ body: { aliases: string[] } }[]>('/__control/log?path=/api/mobile/worldbuild/settings/1&method=PATCH')
    expect(patched.at(-1)!.body.aliases).toEqual(['小沈', '沈姑娘', '阿棠'])

    await lane.waitFor(() => !document.querySelector('.wb-form'))
    await click('.wb-new')
    await settled()
    await (await lane.find('.wb-form .wb-name input')).sendKeys('林渡')
    await click('.wb-form-save')
    await toastShown('已创建')
    await lane.waitFor(() => document.querySelector('.wb-tab[data-type="character"] .wb-tab-count')?.textContent === '4')
  })

  it('paints in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.signIn()
      await lane.open('#/worldbuild/1')
      await lane.find('.wb-card')
      await lane.nextFrames()
      const rects = await visibleRects(lane.driver, '.wb-title, .wb-tab-label, .wb-card-name, .wb-main-title')
      const png = await lane.screenshot(`worldbuild-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(8)
      expect(blankRects(png, rects).map((i) => rects[i]!.label)).toEqual([])
    }
  })
})
