import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { useSharedPage } from '../home/sharedPage'
import { screenshotBothThemes } from '../home/homeHelpers'
import { clearFaults, editorAt, fault, resetShared } from '../editor-page/editorHelpers'
import { answerHandled, holdNext, responseTo, saveNow, service, waitToast } from '../suggestions/suggestHelpers'

let h: Harness
const shared = useSharedPage(() => h)
const results: { name: string; wrong: string[] }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  const wrong = results.reduce((n, r) => n + r.wrong.length, 0)
  for (const r of results.filter((x) => x.wrong.length)) console.log(`  wrong in "${r.name}": ${r.wrong.join(' | ')}`)
  recordSummary(`RELIABILITY marks_and_polish scenarios=${results.length} wrong=${wrong}`)
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
  await clearFaults(h)
  await h.control('/__control/log', undefined, 'DELETE')
})

const polishPanel = (page: Page) => page.locator('.polish-panel')
const requests = (path: string) => h.control<{ method: string; path: string; body: Record<string, unknown> }[]>(`/__control/log?path=${encodeURIComponent(path)}&method=POST`)

/** Selects a text of the chapter as the author would with the mouse, then opens the context menu on it. */
async function selectAndOpenMenu(page: Page, text: string): Promise<void> {
  await page.evaluate((wanted) => {
    const root = document.querySelector('.ProseMirror')!
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.textContent!.indexOf(wanted)
      if (at < 0) continue
      const range = document.createRange()
      range.setStart(node, at)
      range.setEnd(node, at + wanted.length)
      const selection = window.getSelection()!
      selection.removeAllRanges()
      selection.addRange(range)
      return
    }
    throw new Error(`no ${wanted}`)
  }, text)
  await page.waitForFunction((wanted) => (document.querySelector('.ProseMirror') as any).editor.state.doc.textBetween(
    (document.querySelector('.ProseMirror') as any).editor.state.selection.from,
    (document.querySelector('.ProseMirror') as any).editor.state.selection.to,
  ) === wanted, text)
  const box = await page.locator('.ProseMirror').boundingBox()
  await page.locator('.md-area').dispatchEvent('contextmenu', { clientX: box!.x + 40, clientY: box!.y + 40, button: 2 })
  await page.locator('.editor-context-menu').waitFor()
}

async function polish(page: Page, text: string): Promise<void> {
  await selectAndOpenMenu(page, text)
  await page.locator('.ecm-polish').click()
  await polishPanel(page).waitFor()
}

const polished = (page: Page) => polishPanel(page).locator('.pp-polished').innerText()

describe('polish', () => {
  it('polishes 2,000 characters, refuses 2,001, and ignores a style switch while loading', async () => {
    const svc = service(h)
    await svc.write(101, `${'甲'.repeat(2_000)}\n\n${'乙'.repeat(2_001)}\n\n他其实非常累。`)
    const page = await editorAt(shared, '#/editor/1/101')
    await polish(page, '甲'.repeat(2_000))
    await expect.poll(() => polished(page)).toBe('甲'.repeat(2_000))
    await polishPanel(page).locator('.pp-cancel').click()
    await polishPanel(page).waitFor({ state: 'detached' })

    await selectAndOpenMenu(page, '乙'.repeat(2_001))
    await page.locator('.ecm-polish').click()
    await waitToast(page, '润色单次不超过 2000 字')
    expect(await polishPanel(page).count()).toBe(0)

    const loading = await holdNext(page, 'POST', '/notebook/polish')
    await polish(page, '他其实非常累。')
    await loading.arrived
    await expect(polishPanel(page).locator('.pp-waiting').innerText()).resolves.toBe('AI 正在润色中…')
    await polishPanel(page).locator('.pp-style[data-style="formal"]').dispatchEvent('click')
    loading.release()
    await expect.poll(() => polished(page)).toBe('他其实非常累。')
    await polishPanel(page).locator('.pp-style[data-style="concise"]').click()
    await expect.poll(() => polished(page)).toBe('他累。')
    await expect(polishPanel(page).locator('.rp-title').innerText()).resolves.toBe('✨ AI 润色（7 → 3 字）')
    await screenshotBothThemes(h, page, 'polish-panel', () => polishPanel(page).locator('.pp-polished').waitFor(), 'editor')
    const styles = (await requests('/notebook/polish')).map((e) => [[...String(e.body.content)].length, e.body.style])
    expect(styles).toEqual([
      [2_000, 'natural'],
      [7, 'natural'],
      [7, 'concise'],
    ])
  })

  it('replaces and inserts below through undoable edits, and refuses a passage edited meanwhile', async () => {
    const svc = service(h)
    const start = '他其实非常累。她笑了。'
    await svc.write(101, start)
    const page = await editorAt(shared, '#/editor/1/101')

    const wrong: string[] = []
    await polish(page, '他其实非常累。')
    await polishPanel(page).locator('.pp-style[data-style="concise"]').click()
    await expect.poll(() => polished(page)).toBe('他累。')
    await polishPanel(page).locator('.pp-replace').click()
    await waitToast(page, '已替换原文')
    await saveNow(page)
    if ((await svc.markdown(101)) !== '他累。她笑了。') wrong.push(`replace: ${await svc.markdown(101)}`)
    await page.keyboard.press('Control+z')
    await saveNow(page)
    if ((await svc.markdown(101)) !== start) wrong.push(`replace undone: ${await svc.markdown(101)}`)
    results.push({ name: '"替换原文"', wrong: [...wrong] })

    const below: string[] = []
    await polish(page, '她笑了。')
    await expect.poll(() => polished(page)).toBe('她笑了。')
    await polishPanel(page).locator('.pp-below').click()
    await waitToast(page, '已插入下方')
    await saveNow(page)
    if ((await svc.markdown(101)) !== `${start}\n\n她笑了。`) below.push(`below: ${await svc.markdown(101)}`)
    await page.keyboard.press('Control+z')
    await saveNow(page)
    if ((await svc.markdown(101)) !== start) below.push(`below undone: ${await svc.markdown(101)}`)
    results.push({ name: '"插入下方"', wrong: below })

    const edited: string[] = []
    const loading = await holdNext(page, 'POST', '/notebook/polish')
    await polish(page, '他其实非常累。')
    await loading.arrived
    // The author's text changes under the open panel (another part of the page edits it).
    await page.evaluate(() => (document.querySelector('.ProseMirror') as any).editor.commands.insertContentAt(3, '真'))
    loading.release()
    await expect.poll(() => polished(page)).not.toBe('')
    await polishPanel(page).locator('.pp-replace').click()
    await waitToast(page, '原文已改动，请重新选择')
    await polishPanel(page).locator('.pp-cancel').click()
    await saveNow(page)
    if ((await svc.markdown(101)) !== '他其真实非常累。她笑了。') edited.push(`edited: ${await svc.markdown(101)}`)
    results.push({ name: '"替换原文" after the passage was edited', wrong: edited })
    expect([...wrong, ...below, ...edited]).toEqual([])
  })

  it('drops a late answer after the panel was closed and reopened on another passage', async () => {
    const wrong: string[] = []
    const svc = service(h)
    await svc.write(101, '他其实非常累。她其实有点烦。')
    const page = await editorAt(shared, '#/editor/1/101')
    const first = await holdNext(page, 'POST', '/notebook/polish')
    const late = responseTo(page, 'POST', '/notebook/polish', '他其实非常累')
    await polish(page, '他其实非常累。')
    await first.arrived
    await polishPanel(page).locator('.rp-x').click()
    await polishPanel(page).waitFor({ state: 'detached' })
    await polish(page, '她其实有点烦。')
    await expect.poll(() => polished(page)).toBe('她其实有点烦。')
    first.release()
    await answerHandled(page, late)
    const shown = await polished(page)
    if (shown !== '她其实有点烦。') wrong.push(`panel shows ${shown}`)
    await polishPanel(page).locator('.pp-style[data-style="concise"]').click()
    await expect.poll(() => polished(page)).toBe('她烦。')
    await polishPanel(page).locator('.pp-replace').click()
    await waitToast(page, '已替换原文')
    await saveNow(page)
    const stored = await svc.markdown(101)
    if (stored !== '他其实非常累。她烦。') wrong.push(`stored ${stored}`)
    expect(wrong).toEqual([])
    results.push({ name: 'a late polish answer after close and reopen', wrong })
  })
})

const booksWorldRow = useBooksWorld()

describe('a polish answered without data', () => {
  it('says the answer was not understood, in Chinese, and keeps the text', async () => {
    await booksWorldRow('polish answered data: null', async (found) => {
      await service(h).write(101, '他其实非常累。')
      const page = await editorAt(shared, '#/editor/1/101')
      await fault(h, { method: 'POST', path: '**/notebook/polish', code: 200, times: 1 })
      await selectAndOpenMenu(page, '他其实非常累。')
      await page.locator('.ecm-polish').click()
      await waitToast(page, '润色失败：服务返回了无法识别的数据')
      const toasts = await page.locator('.n-message').allInnerTexts()
      if (toasts.some((t) => /[A-Za-z]{4,}/.test(t))) found.lost.push(`an English toast: ${toasts.join(' / ')}`)
      if (!(await page.locator('.ProseMirror').innerText()).includes('他其实非常累。')) found.lost.push('the chapter text changed')
      })
  })
})
