import { describe, expect, it } from 'vitest'
import type { WebElement } from 'selenium-webdriver'
import { By, eventually, Key, type Lane } from './harness'
import { press, startPinyin, typeKeys, type ImeRow } from './pinyin'
import { useLane } from './useLane'

// Typing through a real pinyin input method into a long chapter: whatever the input method
// commits is in the editor once, without its syllables, and is what the autosave sends.

const CHAPTER = 101
const FILLER = Array.from({ length: 600 }, (_, i) => `第${i + 1}段，雾从河面漫上来，漫过屋顶和树梢。`)
const BOLD_AT = 300
const BOLD_LINE = '他在雾里看见**灯**'
const LAST_LINE = '雾漫过屋顶。'
const SEEDED = [...FILLER.slice(0, BOLD_AT), BOLD_LINE, ...FILLER.slice(BOLD_AT), LAST_LINE].join('\n\n')

/** Where the caret is put before a row types: the end of the last paragraph, a new paragraph after it, right after the bold text. */
type Place = 'end' | 'new paragraph' | 'after bold'

const ROWS: (ImeRow & { place: Place })[] = [
  { name: 'a phrase committed with space', place: 'end', steps: ['shijie', press('space')], commits: '世界' },
  { name: 'a composition edited with Backspace', place: 'end', steps: ['nihaoo', press('BackSpace'), press('space')], commits: '你好' },
  {
    name: 'a composition cancelled with Escape, then another committed',
    place: 'end',
    steps: ['zaijian', press('Escape'), 'tamen', press('space')],
    commits: '他们',
  },
  {
    name: 'Chinese punctuation between phrases',
    place: 'end',
    steps: ['zhongyu', press('space'), press('comma'), 'tamen', press('space'), press('period')],
    commits: '终于，他们。',
  },
  { name: 'a commit right after bold text', place: 'after bold', steps: ['zhongyu', press('space')], commits: '终于' },
  { name: 'a commit at the start of an empty paragraph', place: 'new paragraph', steps: ['jintiantianqihenhao', press('space')], commits: '今天天气很好' },
]
const TITLE_ROW: ImeRow = { name: 'the title field', steps: ['diyizhang', press('space')], commits: '第一章' }

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
    const res = await fetch(`${lane.origin}/api/mobile/notebook/chapters/${CHAPTER}`, {
      method: 'PATCH',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ content: SEEDED, force: true }),
    })
    expect(res.ok).toBe(true)
    await lane.signIn()
    await lane.open(`#/editor/1/${CHAPTER}`)
    await lane.waitFor((n: number) => document.querySelector('.ProseMirror')?.children.length === n, undefined, FILLER.length + 2)
    await lane.driver.executeScript(() => {
      const w = window as unknown as { __imeComposing?: boolean }
      document.addEventListener('compositionstart', () => (w.__imeComposing = true), true)
      document.addEventListener('compositionend', () => (w.__imeComposing = false), true)
    })
  },
  // The tests go on in one page of the chapter: each row starts from what the one before left.
  { beforeShell: startPinyin([...ROWS, TITLE_ROW]), resetEach: false },
)

interface PageText {
  paragraphs: string[]
  title: string
  composing: boolean
}

/** The editor's paragraphs, the title field, and whether a composition is under way in the page. */
function PAGE_TEXT(): PageText {
  const w = window as unknown as { __imeComposing?: boolean }
  return {
    paragraphs: [...document.querySelector('.ProseMirror')!.children].map((el) => el.textContent ?? ''),
    title: document.querySelector<HTMLInputElement>('.chapter-title-input')!.value,
    composing: w.__imeComposing === true,
  }
}

const pageText = () => lane.driver.executeScript<PageText>(PAGE_TEXT)

/** The index of the editor's paragraph holding the caret. */
const caretParagraph = () =>
  lane.driver.executeScript<number>(() => {
    const root = document.querySelector('.ProseMirror')!
    let node = getSelection()?.anchorNode ?? null
    while (node && node.parentNode !== root) node = node.parentNode
    return node ? [...root.children].indexOf(node as Element) : -1
  })

/** Waits until the page shows exactly the paragraphs and title given, with no composition left open. */
async function pageShows(paragraphs: string[], title: string, what: string): Promise<void> {
  const want = JSON.stringify(paragraphs)
  const shows = (now: PageText) => !now.composing && now.title === title && JSON.stringify(now.paragraphs) === want
  await eventually(what, async () => shows(await pageText())).catch(async (error: Error) => {
    const now = await pageText()
    const differ = now.paragraphs.flatMap((p, i) => (p === paragraphs[i] ? [] : [`#${i}: ${JSON.stringify(p)} (wanted ${JSON.stringify(paragraphs[i])})`]))
    throw new Error(
      `${error.message.split(' (last')[0]}: ${now.paragraphs.length} paragraphs (wanted ${paragraphs.length}), ` +
        `title ${JSON.stringify(now.title)}, composing ${now.composing}; ${differ.slice(0, 3).join('; ')}`,
    )
  })
}

interface SavedChapter {
  content: string
  name?: string
}

/** The body of the last save of the chapter the stand-in received. */
async function lastSave(): Promise<SavedChapter | undefined> {
  const saves = await lane.control<{ body: SavedChapter }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`, undefined, 'GET')
  return saves.at(-1)?.body
}

/** A saved chapter's paragraphs as the author reads them (the bold marks taken out). */
const savedParagraphs = (content: string) =>
  content
    .split('\n')
    .filter((line) => line.trim() !== '')
    .map((line) => line.replaceAll('**', ''))

/** Waits until the last save the stand-in received holds exactly these paragraphs (and the title, when given). */
async function savedAs(paragraphs: string[], what: string, title?: string): Promise<SavedChapter> {
  const want = JSON.stringify(paragraphs)
  const saved = await eventually(`the autosave of ${what}`, async (): Promise<SavedChapter | undefined> => {
    const save = await lastSave()
    if (!save || JSON.stringify(savedParagraphs(save.content)) !== want) return undefined
    return title === undefined || save.name === title ? save : undefined
  })
  return saved!
}

/** The element, scrolled to the middle of the view: a pointer action goes only where the view shows. */
async function inView(css: string): Promise<WebElement> {
  const el = await lane.driver.findElement(By.css(css))
  await lane.driver.executeScript((e: Element) => e.scrollIntoView({ block: 'center' }), el)
  await lane.nextFrames()
  return el
}

async function placeCaret(place: Place): Promise<void> {
  const { driver } = lane
  if (place === 'after bold') {
    await driver.actions().click(await inView('.ProseMirror strong')).sendKeys(Key.END).perform()
    return
  }
  const last = await inView('.ProseMirror > :last-child')
  await driver.actions().click(last).keyDown(Key.CONTROL).sendKeys(Key.END).keyUp(Key.CONTROL).perform()
  if (place === 'new paragraph') {
    const count = (await pageText()).paragraphs.length
    await driver.actions().sendKeys(Key.ENTER).perform()
    await lane.waitFor((n: number) => document.querySelector('.ProseMirror')!.children.length === n + 1, undefined, count)
  }
}

/**
 * Returns once the input method holds where the caret is: a letter typed there opens a composition,
 * cancelled again with Escape. Keys that reach the shell before its input context has reached the
 * daemon go in as plain letters; such a letter is taken out and the check made again.
 */
async function inputMethodHolds(): Promise<void> {
  const before = await pageText()
  const unchanged = (now: PageText) => now.title === before.title && JSON.stringify(now.paragraphs) === JSON.stringify(before.paragraphs)
  for (let attempt = 1; ; attempt++) {
    await typeKeys(lane.env, ['a'])
    const now = await eventually('the letter a in the page', async (): Promise<PageText | undefined> => {
      const text = await pageText()
      return text.composing || !unchanged(text) ? text : undefined
    })
    if (!now) throw new Error('the letter a never reached the page')
    await typeKeys(lane.env, [press(now.composing ? 'Escape' : 'BackSpace')])
    await pageShows(before.paragraphs, before.title, now.composing ? 'the trial composition cancelled' : 'the plain letter taken out')
    if (now.composing) return
    if (attempt === 5) throw new Error('the input method never composed in the shell')
  }
}

describe('typing through a pinyin input method in the shell', () => {
  it.each(ROWS)('$name', async ({ name, place, steps, commits }) => {
    await placeCaret(place)
    await inputMethodHolds()
    const before = await pageText()
    const at = await caretParagraph()
    expect(at, 'the caret is in a paragraph').toBeGreaterThanOrEqual(0)
    const after = [...before.paragraphs]
    after[at] += commits

    await typeKeys(lane.env, steps)
    await pageShows(after, before.title, `"${commits}" in the editor`)
    await savedAs(after, name)
    // Nothing came after the commit while the save went out: no late copy, no syllables.
    await pageShows(after, before.title, 'the editor after the save')
    if (place === 'after bold') {
      const line = (await lastSave())!.content.split('\n').find((l) => l.startsWith('他在雾里看见'))
      expect([`他在雾里看见**灯${commits}**`, `他在雾里看见**灯**${commits}`]).toContain(line)
    }
  })

  it('the title field takes the committed text, and the save sends it as the name', async () => {
    const before = await pageText()
    const title = await lane.find('.chapter-title-input')
    await lane.click(title)
    await inputMethodHolds()
    await lane.driver.actions().keyDown(Key.CONTROL).sendKeys('a').keyUp(Key.CONTROL).perform()
    await typeKeys(lane.env, TITLE_ROW.steps)
    await pageShows(before.paragraphs, TITLE_ROW.commits, `"${TITLE_ROW.commits}" in the title field`)
    // Enter leaves the field; a changed title is then saved with the text.
    await typeKeys(lane.env, [press('Return')])
    await lane.waitFor(() => document.activeElement?.classList.contains('chapter-title-input') === false)
    await savedAs(before.paragraphs, 'the title', TITLE_ROW.commits)
    await pageShows(before.paragraphs, TITLE_ROW.commits, 'the title after the save')
  })
})
