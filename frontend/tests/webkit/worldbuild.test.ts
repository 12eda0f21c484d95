import { describe, expect, it } from 'vitest'
import { By, colourCount, paintedShot, type Lane } from './harness'
import { useLane } from './useLane'

// The world-building page's main roads in the authors' engine: pick a book, open a record, edit and
// save it, create one; adopt AI proposals; draw a portrait and make it the face; chat with a
// character; and the page paints in both themes.

let lane: Lane

useLane((l) => (lane = l))

const cardOf = (name: string) => lane.driver.findElement(By.xpath(`//article[contains(@class,'wb-card')][.//span[contains(@class,'wb-card-name')][normalize-space(.)='${name}']]`))

describe('world-building page in the shell', () => {
  it('picks a book, shows a record, edits it and creates another', async () => {
    await lane.signIn()
    await lane.open('#/worldbuild')
    await lane.click('.wb-book[data-id="1"]')
    await lane.waitFor(() => location.hash === '#/worldbuild/1')
    await lane.find('.wb-card')
    expect(await lane.driver.executeScript(() => document.querySelector('.wb-tab[data-type="character"] .wb-tab-count')?.textContent)).toBe('3')
    // Dates read the Chinese way whatever the system's locale.
    const dates = await lane.driver.executeScript<string[]>(() => [...document.querySelectorAll('.wb-card-date')].map((d) => d.textContent!.trim()))
    expect(dates.length).toBeGreaterThan(0)
    for (const date of dates) expect(date).toMatch(/^\d{4}\/\d{1,2}\/\d{1,2}$/)

    await lane.click(cardOf('沈棠'))
    await lane.waitFor(() => document.querySelector('.wb-detail-content')?.textContent?.includes('档案馆'))
    await lane.settled()
    await lane.click('.wb-detail-edit')
    await lane.waitFor(() => (document.querySelector('.wb-form .wb-content textarea') as HTMLTextAreaElement | null)?.value.includes('档案馆'))
    await lane.settled()
    const alias = await lane.find('.wb-form .alias-draft')
    await alias.sendKeys('阿棠', '\uE007')
    await lane.waitFor(() => [...document.querySelectorAll('.alias-tag')].some((t) => t.textContent?.includes('阿棠')))
    await lane.click('.wb-form-save')
    await lane.toastShown('已保存')
    const patched = await lane.control<{ body: { aliases: string[] } }[]>('/__control/log?path=/api/mobile/worldbuild/settings/1&method=PATCH')
    expect(patched.at(-1)!.body.aliases).toEqual(['小沈', '沈姑娘', '阿棠'])

    await lane.waitFor(() => !document.querySelector('.wb-form'))
    await lane.click('.wb-new')
    await lane.settled()
    await (await lane.find('.wb-form .wb-name input')).sendKeys('林渡')
    await lane.click('.wb-form-save')
    await lane.toastShown('已创建')
    await lane.waitFor(() => document.querySelector('.wb-tab[data-type="character"] .wb-tab-count')?.textContent === '4')
  })

  it('adopts the AI proposals of a tab', async () => {
    await lane.signIn()
    await lane.open('#/worldbuild/1?type=item')
    await lane.find('.wb-card')
    await lane.settled()
    await lane.click('.wb-extract-button')
    await lane.find('.wb-extract .wb-proposal')
    await lane.settled()
    const chosen = await lane.driver.executeScript<number>(() => document.querySelectorAll('.wb-extract .wb-proposal.is-chosen').length)
    expect(chosen).toBeGreaterThan(0)
    await lane.click('.wb-extract-save')
    await lane.toastShown(`已保存 ${chosen} 条`)
    await lane.waitFor((n: number) => document.querySelector('.wb-tab[data-type="item"] .wb-tab-count')?.textContent === String(n), undefined, 1 + chosen)
  })

  it('draws a portrait and makes it the face shown on the card', async () => {
    await lane.control('/__control/worldbuild', { imageDelayMs: 0 })
    await lane.signIn()
    await lane.open('#/worldbuild/1')
    await lane.find('.wb-card')
    await lane.click(cardOf('沈棠'))
    // The whole record grows the centred dialog: its buttons move once it is in.
    await lane.waitFor(() => document.querySelector('.wb-detail-content')?.textContent?.includes('档案馆'))
    await lane.find('.wb-detail-image')
    await lane.settled()
    await lane.click('.wb-detail-image')
    await lane.find('.wb-img-character .wb-img-generate')
    await lane.settled()
    await lane.click('.wb-img-character .wb-img-generate')
    const url = await lane.waitFor(() => document.querySelector('.wb-img-character img[alt="候选 1"]')?.getAttribute('src'))
    await lane.waitFor(() => (document.querySelector('.wb-img-character img[alt="候选 1"]') as HTMLImageElement | null)?.naturalWidth)
    await lane.waitFor(() => document.querySelector('.wb-img-pill')?.textContent?.includes('本月剩 19 / 20 张'))
    await lane.click('.wb-img-character .wb-img-use')
    await lane.toastShown('已设为正脸')
    await lane.click('.wb-img-character .wb-img-close')
    await lane.waitFor(() => !document.querySelector('.wb-img-character'))
    await lane.waitFor((u: string) => document.querySelector('.wb-card[data-id="1"] .wb-card-image')?.getAttribute('src') === u, undefined, url)
  })

  it('chats with a character: the reply streams in and stays', async () => {
    await lane.signIn()
    await lane.open('#/worldbuild/1')
    await lane.find('.wb-card')
    await lane.click(cardOf('沈棠'))
    // The whole record grows the centred dialog: its buttons move once it is in.
    await lane.waitFor(() => document.querySelector('.wb-detail-content')?.textContent?.includes('档案馆'))
    await lane.find('.wb-detail-chat')
    await lane.settled()
    await lane.click('.wb-detail-chat')
    await lane.waitFor(() => document.querySelector('.wb-chat-hello'))
    await lane.settled()
    await (await lane.find('.wb-chat textarea')).sendKeys('你为什么来雾港？', '\uE007')
    await lane.waitFor(() => document.querySelector('.wb-chat .wb-bubble.is-user')?.textContent?.includes('你为什么来雾港？'))
    await lane.waitFor(() => document.querySelector('.wb-chat .wb-bubble.is-assistant:not(.is-writing)') && document.querySelector('.wb-chat-send'))
    expect(await lane.driver.executeScript(() => document.querySelector('.wb-chat-error'))).toBeNull()
    const sent = await lane.control<{ body: unknown }[]>('/__control/log?path=/messages/stream&method=POST')
    expect(sent.at(-1)!.body).toEqual({ content: '你为什么来雾港？' })
  })

  it('paints in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.setTheme(theme)
      await lane.signIn()
      await lane.open('#/worldbuild/1')
      await lane.find('.wb-card')
      const { png, rects, blank } = await paintedShot(lane, '.wb-title, .wb-tab-label, .wb-card-name, .wb-main-title', `worldbuild-${theme}`)
      expect(colourCount(png)).toBeGreaterThan(20)
      expect(rects.length).toBeGreaterThan(8)
      expect(blank).toEqual([])
    }
  })
})
