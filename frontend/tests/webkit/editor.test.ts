import { describe, expect, it } from 'vitest'
import { blankRects, By, colourCount, eventually, Key, visibleRects, type Lane } from './harness'
import { useLane } from './useLane'

// The editor's main road in the authors' engine: sign in, write a chapter paragraph by paragraph,
// format, autosave, reload, and keep the text through a failing service.

const CHAPTER = 101
const CHAPTER_PATH = '/api/mobile/notebook/chapters/*'
const DRAFT_OFFER = '发现未上传的本地草稿'
// Short paragraphs: WebDriver types a key in about a tenth of a second on a busy machine.
const PARAGRAPHS = Array.from({ length: 30 }, (_, i) => `第${i + 1}段雾漫过屋顶。`)

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/faults', undefined, 'DELETE')
  },
)

async function serviceChapter(id = CHAPTER): Promise<{ content: string }> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(`${lane.origin}/api/mobile/notebook/chapters/${id}`, { headers: { Authorization: `Bearer ${token}` } })
  return ((await res.json()) as { data: { content: string } }).data
}

async function openEditor(id = CHAPTER): Promise<void> {
  await lane.open(`#/editor/1/${id}`)
  await lane.find('.ProseMirror')
  await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
}

/** Puts the caret at the end of the chapter: element sendKeys would type at its start. */
async function caretAtEnd(): Promise<void> {
  const last = await lane.driver.findElement(By.css('.ProseMirror > :last-child'))
  await lane.driver.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
}

const typeKeys = (text: string) => lane.driver.actions().sendKeys(text).perform()

/** The paragraphs in view that hold text but show nothing on the screen. */
async function blankParagraphs(shot?: string): Promise<{ blank: string[]; checked: number }> {
  await lane.nextFrames()
  const rects = await visibleRects(lane.driver, '.ProseMirror > p:not(:empty)')
  const png = await lane.screenshot(shot)
  return { blank: blankRects(png, rects).map((i) => rects[i]!.label), checked: rects.length }
}

const statusIs = (text: string) =>
  lane.waitFor((t: string) => document.querySelector('.sync-status')?.textContent?.includes(t), undefined, text)

describe('editor in the shell', () => {
  it('signs in with the password and lands on the workspace', async () => {
    await lane.open('#/login')
    await lane.find('.login-card')
    const tab = await lane.driver.findElement(By.xpath("//*[contains(@class,'n-tabs-tab')][contains(.,'密码登录')]"))
    await lane.click(tab)
    await lane.driver.findElement(By.css('input[placeholder="手机号 / 用户名"]')).sendKeys('demo')
    await lane.click(By.css('.consent-text'))
    await lane.driver.findElement(By.css('input[placeholder="密码"]')).sendKeys('quillora123', Key.ENTER)
    await lane.waitFor(() => location.hash === '#/workspace')
    await lane.find('.user-block .user-name')
    expect(await lane.driver.executeScript(() => document.querySelector('.user-block .user-name')?.textContent?.trim())).toBe('林墨')
  })

  it('writes 30 paragraphs that all stay painted, bolds from the toolbar, autosaves, and paints again after a reload', async () => {
    await lane.signIn()
    await openEditor()
    await caretAtEnd()
    await typeKeys(Key.ENTER)
    for (const [i, text] of PARAGRAPHS.entries()) {
      await typeKeys(i < PARAGRAPHS.length - 1 ? text + Key.ENTER : text)
      // Between paragraphs, as an author pauses: the paragraph is in the page and painted, the moment
      // a skipped paragraph would be left unpainted.
      await lane.waitFor((t: string) => document.querySelector('.ProseMirror')?.textContent?.includes(t), undefined, text)
      await lane.nextFrames()
      if ((i + 1) % 10 === 0) {
        const { blank, checked } = await blankParagraphs()
        expect(checked).toBeGreaterThan(5)
        expect(blank, `unpainted after paragraph ${i + 1}`).toEqual([])
      }
    }

    // Bold the two characters before the final full stop, from the toolbar.
    await lane.driver.actions().sendKeys(Key.ARROW_LEFT).keyDown(Key.SHIFT).sendKeys(Key.ARROW_LEFT, Key.ARROW_LEFT).keyUp(Key.SHIFT).perform()
    await lane.click(By.css('.md-toolbar-btn[data-action="bold"]'))
    await lane.find('.ProseMirror strong')
    expect(await lane.driver.executeScript(() => document.querySelector('.ProseMirror strong')?.textContent)).toBe('屋顶')

    const last = PARAGRAPHS[PARAGRAPHS.length - 1]!.replace('屋顶。', '**屋顶**。')
    const saved = await eventually('the bold paragraph saved on the service', async () => {
      const { content } = await serviceChapter()
      return content.includes(last) && content
    })
    for (const text of PARAGRAPHS.slice(0, -1)) expect(saved).toContain(text)

    await lane.driver.navigate().refresh()
    await lane.find('.ProseMirror strong')
    await lane.driver.executeScript(() => document.querySelector('.ProseMirror > p:last-of-type')?.scrollIntoView({ block: 'end' }))
    const { blank, checked } = await blankParagraphs()
    expect(checked).toBeGreaterThan(5)
    expect(blank).toEqual([])
  }, 240_000)

  it('a failing service while typing: the draft holds the text and is offered back after a reload', async () => {
    await lane.signIn()
    await openEditor()
    await lane.control('/__control/faults', { method: 'PATCH', path: CHAPTER_PATH, status: 500, message: '服务器开小差了' })
    await caretAtEnd()
    await typeKeys('断网时写下的一句。')
    await lane.waitFor(() => document.body.textContent?.includes('保存失败'))
    const draft: string = await lane.driver.executeScript(() => localStorage.getItem('quillora_draft_101'))
    expect(draft).toContain('断网时写下的一句。')
    await lane.control('/__control/faults', undefined, 'DELETE')

    await lane.driver.navigate().refresh()
    const offer = await lane.find('.n-dialog')
    expect(await offer.getAttribute('textContent')).toContain(DRAFT_OFFER)
    await lane.click(offer.findElement(By.xpath(".//*[contains(@class,'n-button')][contains(.,'恢复本地')]")))
    await statusIs('已保存')
    expect((await serviceChapter()).content).toContain('断网时写下的一句。')
  })

  it('paints the sign-in page and the editor in both themes', async () => {
    for (const theme of ['light', 'dark'] as const) {
      await lane.driver.executeScript(() => localStorage.removeItem('quillora_token'))
      await lane.setTheme(theme)
      await lane.open('#/login')
      await lane.find('.login-card')
      expect(colourCount(await lane.screenshot(`login-${theme}`))).toBeGreaterThan(20)
      await lane.signIn()
      await openEditor()
      expect(await lane.driver.executeScript(() => document.documentElement.dataset.theme)).toBe(theme)
      expect(colourCount(await lane.screenshot(`editor-${theme}`))).toBeGreaterThan(20)
      expect((await blankParagraphs()).blank).toEqual([])
    }
  })

  it('keeps a readable text column in the small windows the shell allows', async () => {
    await lane.setTheme('light')
    await lane.signIn()
    await openEditor()
    for (const [width, height, folded] of [
      [1024, 640, false],
      [960, 640, true],
    ] as const) {
      await lane.driver.manage().window().setRect({ width, height })
      await lane.waitFor((w: number) => window.innerWidth <= w && document.querySelector('.tool-dock.is-collapsed'), undefined, width)
      await lane.waitFor((f: boolean) => Boolean(document.querySelector('.tree-fold-toggle')) === f, undefined, folded)
      // The dock narrows to its rail with a transition.
      await lane.settled()
      const column = await lane.driver.executeScript<number>(() => {
        const area = document.querySelector<HTMLElement>('.editor-page .editor-area')!
        const style = getComputedStyle(area)
        return area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
      })
      expect(column).toBeGreaterThanOrEqual(480)
      expect(await lane.driver.executeScript(() => document.scrollingElement!.scrollWidth <= window.innerWidth)).toBe(true)
      expect((await blankParagraphs(`editor-${width}x${height}-light`)).blank).toEqual([])
    }
  })
})
