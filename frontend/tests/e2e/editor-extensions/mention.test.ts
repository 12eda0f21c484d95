import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startEditorFixture, type EditorFixture } from '../editor/fixture'
import { screenshotPath } from '../harness'

let f: EditorFixture
beforeAll(async () => {
  f = await startEditorFixture()
})
afterAll(async () => {
  await f?.close()
})

const model = (page: Page) => page.evaluate(() => (window as any).__t.getModel() as string)
const rows = (page: Page) => page.locator('.mention-dropdown .mention-item')
const rowTexts = (page: Page) => rows(page).allInnerTexts()
const selectedRow = (page: Page) => page.locator('.mention-dropdown .mention-item.is-selected').innerText()
const dropdown = (page: Page) => page.locator('.mention-dropdown')
const setTheme = (page: Page, theme: 'light' | 'dark') => page.evaluate((t) => document.documentElement.setAttribute('data-theme', t), theme)

/** Opens the fixture (book 3) with one paragraph and the caret at its end. */
async function openAtEnd(markdown = '他看见') {
  const page = await f.open({ markdown })
  await page.locator('.prose-zh p').first().click()
  await page.keyboard.press('End')
  return page
}

describe('the @-mention', () => {
  it('"@" right after Chinese text lists the settings by importance with badges; a query ranks them; arrows wrap; Enter inserts a chip that saves as a reference', async () => {
    const page = await openAtEnd()
    await page.keyboard.type('@')
    await expect.poll(() => rowTexts(page)).toEqual(['人\n顾青', '物\n锈剑', '人\n剑中前辈', '界\n云州', '体\n剑诀九重', '地\n后山', '势\n云州十三宗', '时\n宗门大比'])
    const badge = page.locator('.mention-item').first().locator('.mention-type-badge')
    await expect.poll(() => badge.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe('rgb(162, 59, 51)')
    // Below the "@", left edges aligned.
    const at = await page.locator('.prose-zh .suggestion').boundingBox()
    const box = await dropdown(page).boundingBox()
    expect(Math.abs(box!.x - at!.x)).toBeLessThan(2)
    expect(box!.y).toBeGreaterThan(at!.y + at!.height)
    for (const theme of ['light', 'dark'] as const) {
      await setTheme(page, theme)
      await page.screenshot({ path: screenshotPath(`mention-dropdown-${theme}`) })
    }
    await setTheme(page, 'light')

    await page.keyboard.type('剑')
    // Names that begin with the query first, then names that contain it.
    await expect.poll(() => rowTexts(page)).toEqual(['人\n剑中前辈', '体\n剑诀九重', '物\n锈剑'])
    await page.keyboard.press('ArrowUp')
    expect(await selectedRow(page)).toBe('物\n锈剑')
    await page.keyboard.press('ArrowDown')
    expect(await selectedRow(page)).toBe('人\n剑中前辈')
    await page.keyboard.press('Enter')
    await expect.poll(() => dropdown(page).count()).toBe(0)
    await page.keyboard.type('笑了')
    await expect
      .poll(() => model(page))
      .toBe('他看见<setting-ref data-id="11" data-type="character" data-name="剑中前辈" data-book-id="3">剑中前辈</setting-ref>笑了')
    await page.close()
  })

  it('a pick inside Chinese text adds no blank; a composition right after the chip stays outside it; a blank the author types stays', async () => {
    const page = await openAtEnd('他说')
    await page.keyboard.press('ArrowLeft')
    await page.keyboard.type('@顾')
    await expect.poll(() => rowTexts(page)).toEqual(['人\n顾青'])
    await page.keyboard.press('Enter')
    await expect.poll(() => dropdown(page).count()).toBe(0)
    const ref = '<setting-ref data-id="10" data-type="character" data-name="顾青" data-book-id="3">顾青</setting-ref>'
    await expect.poll(() => model(page)).toBe(`他${ref}说`)
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Input.imeSetComposition', { text: 'xiao', selectionStart: 4, selectionEnd: 4 })
    await cdp.send('Input.insertText', { text: '笑' })
    await page.keyboard.type(' ')
    await expect.poll(() => model(page)).toBe(`他${ref}笑 说`)
    expect(await page.locator('.prose-zh setting-ref').allTextContents()).toEqual(['顾青'])
    await page.close()
  })

  it('an alias hit shows the alias; a query with no match shows the empty line, where Enter inserts nothing', async () => {
    const page = await openAtEnd()
    await page.keyboard.type('@灵')
    await expect.poll(() => rowTexts(page)).toEqual(['人\n剑中前辈\n(剑灵)'])
    await page.keyboard.press('Backspace')
    await page.keyboard.type('海')
    await expect.poll(() => page.locator('.mention-dropdown .mention-empty').textContent()).toBe('没找到「海」相关的人物 / 设定')
    await page.keyboard.press('Enter')
    await expect.poll(() => model(page)).toBe('他看见@海')
    expect(await page.locator('.prose-zh p').count()).toBe(1)
    // A blank ends the suggestion.
    await page.keyboard.type(' ')
    await expect.poll(() => dropdown(page).count()).toBe(0)
    await page.close()
  })

  it('an Enter that commits an input-method composition picks nothing; Escape closes only the dropdown', async () => {
    const page = await openAtEnd()
    await page.evaluate(() => {
      ;(window as any).__escapes = 0
      window.addEventListener('keydown', (e) => {
        if (e.key === 'Escape') (window as any).__escapes++
      })
    })
    await page.keyboard.type('@')
    await expect.poll(() => rows(page).count()).toBeGreaterThan(0)
    // A real composition: the Enter that commits its syllables picks nothing, the committed text is the query.
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Input.imeSetComposition', { text: 'gu', selectionStart: 2, selectionEnd: 2 })
    await page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true, cancelable: true })
      document.querySelector('.ProseMirror')!.dispatchEvent(event)
    })
    await cdp.send('Input.insertText', { text: '顾' })
    expect(await page.locator('.prose-zh setting-ref').count()).toBe(0)
    await expect.poll(() => rowTexts(page)).toEqual(['人\n顾青'])
    expect(await page.locator('.prose-zh p').count()).toBe(1)

    await page.keyboard.press('Escape')
    await expect.poll(() => dropdown(page).count()).toBe(0)
    expect(await page.evaluate(() => (window as any).__escapes)).toBe(0)
    await page.keyboard.press('Escape')
    expect(await page.evaluate(() => (window as any).__escapes)).toBe(1)
    expect(await model(page)).toBe('他看见@顾')
    await page.close()
  })

  it('a click on a chip is reported; a mouse-down on a row picks it', async () => {
    const page = await openAtEnd()
    await page.keyboard.type('@云')
    await expect.poll(() => rowTexts(page)).toEqual(['界\n云州', '势\n云州十三宗'])
    await rows(page).nth(1).dispatchEvent('mousedown')
    await page.locator('.prose-zh setting-ref').click()
    const clicks = await page.evaluate(() => (window as any).__t.events.filter((e: { name: string }) => e.name === 'clickSettingRef').map((e: { value: string }) => JSON.parse(e.value)))
    expect(clicks).toEqual([{ id: 15, type: 'faction', name: '云州十三宗' }])
    await page.close()
  })

  it('an editor without a book shows the empty line with nothing between the brackets', async () => {
    const page = await f.open({ markdown: '无书' })
    await page.evaluate(() => (window as any).__t.setBook(null))
    await page.locator('.prose-zh p').first().click()
    await page.keyboard.press('End')
    await page.keyboard.type('@')
    await expect.poll(() => page.locator('.mention-dropdown .mention-empty').textContent()).toBe('没找到「」相关的人物 / 设定')
    await page.close()
  })
})

describe('the AI change preview', () => {
  it('shows struck and new text; the component accepts or rejects it and says whether it changed anything', async () => {
    const page = await f.open({ markdown: '雾从海面上爬上来。她站在栈桥尽头。' })
    const handle = (code: string) => page.evaluate((c) => new Function('h', `return h.${c}`)((window as any).__t.handle()), code)
    await handle('showAiDiff(10, 17, "她独自站在湿冷的栈桥尽头，一动不动。")')
    await expect.poll(() => page.locator('.ai-diff-old').textContent()).toBe('她站在栈桥尽头')
    await expect.poll(() => page.locator('.ai-diff-new').textContent()).toBe('她独自站在湿冷的栈桥尽头，一动不动。')
    expect(await handle('hasPendingAiDiff()')).toBe(true)
    for (const theme of ['light', 'dark'] as const) {
      await setTheme(page, theme)
      await page.screenshot({ path: screenshotPath(`ai-diff-preview-${theme}`) })
    }
    // Typing right at the end of the struck passage stays in the text.
    await page.evaluate(() => (window as any).__t.engine().commands.insertContentAt(17, '！'))
    expect(await handle('acceptAiDiff()')).toBe(true)
    await expect.poll(() => model(page)).toBe('雾从海面上爬上来。她独自站在湿冷的栈桥尽头，一动不动。！。')
    expect(await handle('acceptAiDiff()')).toBe(false)
    expect(await handle('hasPendingAiDiff()')).toBe(false)

    await handle('showAiDiff(1, 3, "云雾")')
    await handle('rejectAiDiff()')
    await expect.poll(() => page.locator('.ai-diff-new').count()).toBe(0)
    expect(await model(page)).toBe('雾从海面上爬上来。她独自站在湿冷的栈桥尽头，一动不动。！。')
    expect(await handle('insertSettingRef({ id: 0, type: "place", name: "无" })')).toBe(false)
    await page.close()
  })
})
