import { describe, expect, it } from 'vitest'
import { By, eventually, Key, type Lane } from './harness'
import { useLane } from './useLane'

// The editor's reviews in the authors' engine: a suggestion group marked and saved as references,
// the card of a reference, a consistency check, and a polish that replaces its passage.

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/faults', undefined, 'DELETE')
  },
)

async function call<T>(method: string, path: string, body?: unknown): Promise<T> {
  const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
  const res = await fetch(lane.origin + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return ((await res.json()) as { data: T }).data
}

const chapterPath = (id: number) => `/api/mobile/notebook/chapters/${id}`
const stored = async (id: number) => (await call<{ content: string }>('GET', chapterPath(id))).content
async function write(id: number, content: string): Promise<void> {
  const { name } = await call<{ name: string }>('GET', chapterPath(id))
  await call('PATCH', chapterPath(id), { name, content, force: true })
}

async function openEditor(id: number): Promise<void> {
  await lane.signIn()
  await lane.open(`#/editor/1/${id}`)
  // The first load of a file's shell compiles the whole app: on a busy machine that takes a while.
  await lane.find('.ProseMirror', 90_000)
  await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
}

/** Saves with Ctrl+S and answers the chapter as the service then holds it. */
async function saveAndWait(id: number, wanted: string): Promise<string> {
  const editor = await lane.driver.findElement(By.css('.ProseMirror'))
  await lane.driver.actions().click(editor).keyDown(Key.CONTROL).sendKeys('s').keyUp(Key.CONTROL).perform()
  return eventually(`chapter ${id} saved with ${wanted}`, async () => {
    const text = await stored(id)
    return text.includes(wanted) ? text : ''
  })
}

async function bothThemes(name: string): Promise<void> {
  for (const theme of ['light', 'dark'] as const) {
    await lane.driver.executeScript((t: string) => document.documentElement.setAttribute('data-theme', t), theme)
    await lane.nextFrames()
    await lane.screenshot(`${name}-${theme}`)
  }
}

describe('the editor reviews in the shell', () => {
  it('marks a suggestion group as references and opens the card of one', async () => {
    const { setting } = await call<{ setting: { id: number } }>('POST', '/api/mobile/worldbuild/books/1/settings', {
      type: 'character',
      name: '陆川',
      aliases: ['陆同学'],
      importance: 6,
      summary: '沈棠的同学。',
    })
    await write(101, '陆同学推门进来。陆同学坐下。')
    await openEditor(101)
    await lane.waitFor(() => document.querySelector('.action-suggestions')?.textContent?.trim() === '2 处可标记')
    await lane.click('.action-suggestions')
    await lane.find('.suggestion-panel .sp-group')
    await bothThemes('suggestion-panel')
    await lane.click('.suggestion-panel .sp-mark')
    await lane.waitFor(() => document.querySelector('.suggestion-panel .sp-empty'))
    await lane.click('.suggestion-panel .sp-close')
    const ref = `<setting-ref data-id="${setting.id}" data-type="character" data-name="陆同学" data-book-id="1">陆同学</setting-ref>`
    expect(await saveAndWait(101, ref)).toBe(`${ref} 推门进来。${ref} 坐下。`)

    await lane.click('.ProseMirror setting-ref')
    await lane.waitFor(() => document.querySelector('.setting-card .sc-name')?.textContent === '陆川')
    await lane.waitFor(() => document.querySelector('.setting-card .sc-totals'))
    await bothThemes('setting-card')
    await lane.click('.setting-card .sc-close')
  })

  it('checks the open chapter against the settings', async () => {
    await openEditor(103)
    await lane.click('.action-check')
    await lane.click('.consistency-panel .cp-scope[data-scope="current"]')
    const summary = await lane.waitFor(() => document.querySelector('.consistency-panel .cp-summary')?.textContent?.trim())
    expect(summary).toMatch(/^检查了 1 章 · 发现 \d+ 个问题$/)
    await bothThemes('consistency-report')
  })

  it('polishes a selected passage and replaces it', async () => {
    await write(101, '他其实非常累。她笑了。')
    await openEditor(101)
    await lane.click('.ProseMirror p')
    await lane.driver.executeScript(() => {
      const node = document.querySelector('.ProseMirror p')!.firstChild!
      const range = document.createRange()
      range.setStart(node, 0)
      range.setEnd(node, 7)
      window.getSelection()!.removeAllRanges()
      window.getSelection()!.addRange(range)
    })
    await lane.waitFor(() => {
      const ed = (document.querySelector('.ProseMirror') as unknown as { editor: { state: { selection: { empty: boolean } } } }).editor
      return !ed.state.selection.empty
    })
    await lane.driver.executeScript(() => {
      const area = document.querySelector('.md-area')!
      area.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 300, clientY: 200, button: 2 }))
    })
    await lane.click('.editor-context-menu .ecm-polish')
    await lane.waitFor(() => document.querySelector('.polish-panel .pp-polished'))
    await lane.click('.polish-panel .pp-style[data-style="concise"]')
    await lane.waitFor(() => document.querySelector('.polish-panel .pp-polished')?.textContent === '他累。')
    await bothThemes('polish-panel')
    await lane.click('.polish-panel .pp-replace')
    await lane.waitFor(() => !document.querySelector('.polish-panel'))
    expect(await saveAndWait(101, '他累。')).toBe('他累。她笑了。')
  })
})
