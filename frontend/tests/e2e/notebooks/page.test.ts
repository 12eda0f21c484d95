import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { inspectPng, startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { answer, dialog, fault, signedInPage } from '../editor-page/editorHelpers'
import { adoptShared, leaveShared, sharedPage } from '../sharedPage'
import {
  EMPTY_NOTEBOOK,
  FIRST_NOTE,
  NOTEBOOK,
  HTML_NOTE,
  NOTE_PATH,
  noteOpen,
  noteRow,
  notesOnService,
  openNotebook,
  openRow,
  SECOND_NOTE,
  typeInNote,
  typeTitle,
  waitNoteStatus,
} from './notebookHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await leaveShared(h)
  await h.control('/__control/reset', {})
})

/** The file's shared signed-in page at a custom notebook, its list (and first note, when it has notes) shown. */
async function notebookPage(id = NOTEBOOK, withNote = true) {
  const page = await sharedPage(h, `#/custom-notebook/${id}`)
  if (withNote) await page.locator('.note-column .ProseMirror').waitFor()
  else await page.locator('.main-empty, .main-hint').first().waitFor()
  return page
}

const patches = async () => (await requests(h, '/api/mobile/custom-notebooks/notes/', 'PATCH')).filter((r) => r.method === 'PATCH')

describe('custom notebook page', () => {
  // The note autosave's one row on the page's real clock; the reliability rows jump over it. Its
  // page, a first load of the app, is the file's shared page from then on.
  it('opens the first note; title and text typed within a second give one save after a second of quiet', async () => {
    const page = await signedInPage(h)
    adoptShared(h, page)
    await openNotebook(h, page)
    await noteOpen(page, FIRST_NOTE)
    await expect(page.locator('.notebook-name').innerText()).resolves.toBe('素材本')
    await expect(page.locator('.note-title').inputValue()).resolves.toBe('雾港的天气')
    await h.control('/__control/log', undefined, 'DELETE')

    await typeTitle(page, '·晨')
    await typeInNote(page, '码头的灯一盏盏熄了。')
    await waitNoteStatus(page, '编辑中…')
    await waitNoteStatus(page, /^已保存 · \d\d:\d\d$/)
    const sent = await patches()
    expect(sent).toHaveLength(1)
    expect(sent[0]!.body).toMatchObject({ title: '雾港的天气·晨' })
    expect((sent[0]!.body as { content_html: string }).content_html).toContain('码头的灯一盏盏熄了。')
    await expect(openRow(page).locator('.note-row-title').innerText()).resolves.toBe('雾港的天气·晨')
    await expect(openRow(page).locator('.note-row-meta').innerText()).resolves.toMatch(/字 · 刚刚$/)

    await fault(h, { method: 'PATCH', path: NOTE_PATH, status: 500, message: '服务器开小差了', times: 1 })
    await typeInNote(page, '又起雾。')
    await waitNoteStatus(page, '保存失败：服务器开小差了')
    await screenshotBothThemes(h, page, 'page', () => waitNoteStatus(page, '保存失败'), 'notebooks')
  })

  it('switching away from an unedited HTML note sends nothing and leaves its HTML as it was', async () => {
    const page = await notebookPage()
    const before = await notesOnService(h).note(HTML_NOTE)
    await noteRow(page, HTML_NOTE).click()
    await noteOpen(page, HTML_NOTE)
    await expect(page.locator('.ProseMirror').innerText()).resolves.toContain('灯塔看守')
    await noteRow(page, SECOND_NOTE).click()
    await noteOpen(page, SECOND_NOTE)
    await expect(page.locator('.note-status').innerText()).resolves.toBe('')
    expect(await patches()).toHaveLength(0)
    expect(await notesOnService(h).note(HTML_NOTE)).toEqual(before)
  })

  it('a new blank note goes to the top and opens; deleting the open note empties the main area', async () => {
    const page = await notebookPage()
    await page.locator('.new-note').click()
    await page.locator('.note-row').first().locator('.note-row-title', { hasText: '（无标题）' }).waitFor()
    const newId = Number(await page.locator('.note-row').first().getAttribute('data-id'))
    await noteOpen(page, newId)
    await expect(page.locator('.note-title').inputValue()).resolves.toBe('')

    await page.locator('.note-delete').click()
    await answer(page, '把笔记移到回收站？', '移到回收站')
    await toast(page, '已移到回收站')
    await page.locator('.main-hint', { hasText: '选一篇笔记，或点右上「新建笔记」' }).waitFor()
    await expect(noteRow(page, newId).count()).resolves.toBe(0)
  })

  it('an empty notebook offers the two starts; the cheat sheet becomes the first row and opens', async () => {
    const page = await notebookPage(EMPTY_NOTEBOOK, false)
    await page.locator('.main-empty-title', { hasText: '还没有笔记' }).waitFor()
    await page.locator('.list-empty', { hasText: '还没有笔记' }).waitFor()
    await page.locator('.cheat-sheet').click()
    await toast(page, '速查表已插入，可随时编辑')
    await page.locator('.note-column .ProseMirror h1', { hasText: 'Markdown 速查表' }).waitFor()
    await expect(openRow(page).locator('.note-row-title').innerText()).resolves.toBe('Markdown 速查表 · 30 秒上手')
    await expect(page.locator('.note-row').count()).resolves.toBe(1)
  })

  it('export downloads the stripped text under the title; the long image decodes 750 × the pixel ratio wide', async () => {
    const page = await notebookPage()
    // The shared page at a pixel ratio of 2 for this row, as a high-density screen shows it.
    const screen = await page.context().newCDPSession(page)
    const at = (deviceScaleFactor: number) => screen.send('Emulation.setDeviceMetricsOverride', { ...page.viewportSize()!, deviceScaleFactor, mobile: false })
    await at(2)
    expect(await page.evaluate(() => devicePixelRatio)).toBe(2)
    await noteRow(page, SECOND_NOTE).click()
    await noteOpen(page, SECOND_NOTE)
    await typeTitle(page, '/旧:图')
    const [text] = await Promise.all([page.waitForEvent('download'), page.locator('.note-export').click()])
    expect(text.suggestedFilename()).toBe('灯塔_旧_图.txt')
    expect(readFileSync((await text.path())!, 'utf8')).toBe('灯塔\n\n夜里每隔十秒亮一次。')
    // The export saved the edited title first.
    expect((await notesOnService(h).note(SECOND_NOTE)).title).toBe('灯塔/旧:图')

    const [image] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.locator('.note-share').click()])
    expect(image.suggestedFilename()).toBe('灯塔_旧_图-长图.png')
    const png = await inspectPng(h.browser, readFileSync((await image.path())!))
    expect(png.width).toBe(1500)
    expect(png.colours).toBeGreaterThan(8)
    await page.locator('.note-share', { hasText: '分享长图' }).waitFor()
    await at(1)
  })

  it('a failed note load keeps the open note and says why', async () => {
    const page = await notebookPage()
    await fault(h, { method: 'GET', path: `/api/mobile/custom-notebooks/notes/${SECOND_NOTE}`, status: 500, message: '读不出来', times: 1 })
    await noteRow(page, SECOND_NOTE).click()
    await toast(page, '加载笔记失败：读不出来')
    await noteOpen(page, FIRST_NOTE)
    await expect(dialog(page, '把笔记移到回收站？').count()).resolves.toBe(0)
  })
})
