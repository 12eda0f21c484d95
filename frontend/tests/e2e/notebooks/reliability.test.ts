import type { BrowserContext, Page, Request } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { NOTE_AUTOSAVE_MS } from '../../../src/notebooks/noteSession'
import { keepSessionsOverResets, recordSummary, startHarness, type Harness } from '../harness'
import { pagesTextMatrix } from '../pagesText'
import { forgetRow, ROW_TOAST } from '../sharedPage'
import { answer, clearFaults, dialog, fault, holdRequests, shortenTimeLimit, signedInContext } from '../editor-page/editorHelpers'
import {
  DRAFT_QUESTION,
  EMPTY_NOTEBOOK,
  FIRST_NOTE,
  NOTE_PATH,
  NOTEBOOK,
  noteAutosaveNow,
  noteDraftOf,
  noteOpen,
  noteRow,
  notesOnService,
  openNotebook,
  SECOND_NOTE,
  typeInNote,
  typeTitle,
  waitNoteStatus,
} from './notebookHelpers'

// Every scenario types marked phrases into a note; afterwards each phrase must be in the note's
// content_html on the service, or in its draft and offered back when the note opens again.
// The scenarios run on Playwright's clock, which jumps over the autosave's second of quiet; the
// real-time autosave row is the first of page.test.ts.
//
// The scenarios share one signed-in profile and its page, the clock installed before the app's
// first script: each one reaches the notebook by the route from the about page, with the drafts
// and toasts of the one before gone. A scenario whose text was not all found closes that page and
// opens the note in a fresh one of the same profile, as an author starting the app again.

let h: Harness
const matrix = pagesTextMatrix()
const results: { name: string; typed: string[]; lost: string[] }[] = []

/** What a scenario leaves in the page's storage is forgotten, apart from the session and the service's address. */
interface Profile {
  context: BrowserContext
  saves: ReturnType<typeof watchSaves>
}

let shared: Profile | null = null

/** The shared page's session, which the stand-in's resets keep. */
let sharedToken: string | null = null

beforeAll(async () => {
  h = await startHarness()
  keepSessionsOverResets(h, (token) => token === sharedToken)
})
afterAll(async () => {
  const lostChars = results.reduce((sum, r) => sum + r.lost.reduce((n, m) => n + [...m].length, 0), 0)
  for (const r of results.filter((x) => x.lost.length)) console.log(`  lost in "${r.name}": ${r.lost.join(' ')}`)
  recordSummary(`RELIABILITY note_save scenarios=${results.length} lost=${lostChars}`)
  await h?.close()
})
beforeEach(async () => {
  // The shared page leaves the last scenario's note, and what that sends on the way has its answer,
  // before the stand-in starts again.
  const page = sharedPageOpen()
  sharedToken = page ? await page.evaluate(() => localStorage.getItem('quillora_token')) : null
  if (page) {
    await toAbout(page)
    // A round trip first, so that a save sent on the way out has been seen leaving.
    await page.evaluate(() => 0)
    await Promise.race([shared!.saves.answered(), sleep(10_000)])
  }
  await h.control('/__control/reset', {})
})

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

const sharedPageOpen = (): Page | null => shared?.context.pages().find((p) => !p.isClosed()) ?? null

/** A signed-in profile whose page clock is installed before the app's first script. */
async function newProfile(prepare?: (context: BrowserContext) => Promise<void>): Promise<Profile> {
  const context = await signedInContext(h)
  const saves = watchSaves(context)
  await context.clock.install()
  await prepare?.(context)
  return { context, saves }
}

async function sharedProfile(): Promise<Profile> {
  shared ??= await newProfile()
  return shared
}

/** Takes the page to the about page, with any question the last scenario left open answered away. */
async function toAbout(page: Page): Promise<void> {
  await page.unrouteAll({ behavior: 'ignoreErrors' })
  await page.evaluate(() => (location.hash = '#/about'))
  await page.locator('.about-page').waitFor()
  while (await page.locator('.n-dialog').count()) {
    await page.keyboard.press('Escape')
    await page.locator('.n-dialog').first().waitFor({ state: 'detached' })
  }
}

/**
 * The profile's page on the notebook. The shared profile's open page goes there by the route, its
 * storage back to the session and earlier toasts marked; without one, a page boots there.
 */
async function pageOn(context: BrowserContext, notebook = NOTEBOOK): Promise<Page> {
  const open = context === shared?.context ? sharedPageOpen() : null
  if (open) {
    await toAbout(open)
    await forgetRow(open)
    await open.evaluate((id) => (location.hash = `#/custom-notebook/${id}`), notebook)
    await open.locator('.note-column .ProseMirror').waitFor()
    return open
  }
  const page = await context.newPage()
  page.on('pageerror', (error) => console.error('[page error]', error.message))
  await openNotebook(h, page, notebook)
  return page
}

/** The profile's saves, so the end of a scenario can wait for those still waiting for an answer. */
function watchSaves(context: BrowserContext) {
  const open = new Set<Request>()
  let waiting: (() => void)[] = []
  const done = (request: Request) => {
    if (!open.delete(request) || open.size) return
    for (const resolve of waiting) resolve()
    waiting = []
  }
  context.on('request', (request) => void (request.method() === 'PATCH' && open.add(request)))
  context.on('requestfinished', done)
  context.on('requestfailed', done)
  return {
    answered: () => (open.size ? new Promise<void>((resolve) => waiting.push(resolve)) : Promise.resolve()),
  }
}

/** Where a phrase may be: the note's text or its title on the service. */
async function onService(noteId: number): Promise<string> {
  const note = await notesOnService(h).note(noteId).catch(() => null)
  return note ? `${note.title}\n${note.content_html}` : ''
}

/**
 * Lifts every fault and waits for the saves still under way; when some phrase is still missing,
 * closes the scenario's pages as an author closing the app would and opens the note again in the
 * same profile, restoring a draft when one is offered. Answers what is still missing.
 */
async function settle({ context, saves }: Profile, typed: string[], noteId: number): Promise<string[]> {
  await clearFaults(h)
  const missing = async () => {
    const text = await onService(noteId)
    return typed.filter((m) => !text.includes(m))
  }
  // An autosave still to come goes now, and saves under way may still land: their answers are waited
  // for (a round trip to each page first, so that a save just sent has been seen leaving).
  const pages = context.pages()
  if (pages.length) await context.clock.fastForward(NOTE_AUTOSAVE_MS)
  await Promise.all(pages.map((p) => p.evaluate(() => 0).catch(() => 0)))
  await Promise.race([saves.answered(), sleep(10_000)])
  let lost = await missing()
  if (lost.length) {
    for (const p of context.pages()) await p.close()
    const page = await pageOn(context)
    if ((await noteRow(page, noteId).count()) === 0) await notesOnService(h).restore(noteId).then(() => page.reload())
    // The first note opens by itself and may ask at once; another one is clicked.
    if ((await page.locator(`.note-row.is-open[data-id="${noteId}"]`).count()) === 0) await noteRow(page, noteId).click()
    await noteOpen(page, noteId)
    const offered = await dialog(page, DRAFT_QUESTION).waitFor({ timeout: 5_000 }).then(() => true, () => false)
    if (offered) {
      await answer(page, DRAFT_QUESTION, '恢复本地')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '已保存')
    }
    lost = await missing()
  }
  return lost
}

type Typist = (page: Page, text: string, where?: 'text' | 'title') => Promise<void>

/**
 * One scenario on the shared profile; with `ownProfile` (init scripts of its own) on a fresh profile
 * that is closed afterwards.
 */
async function scenario(
  name: string,
  run: (context: BrowserContext, type: Typist) => Promise<number | void>,
  ownProfile?: (context: BrowserContext) => Promise<void>,
) {
  const profile = ownProfile ? await newProfile(ownProfile) : await sharedProfile()
  const typed: string[] = []
  const type: Typist = (page, text, where = 'text') => {
    typed.push(text)
    return where === 'title' ? typeTitle(page, text) : typeInNote(page, text)
  }
  let noteId = FIRST_NOTE
  let finished = false
  try {
    noteId = (await run(profile.context, type)) ?? FIRST_NOTE
    finished = true
  } finally {
    // A scenario that broke off still counts: whatever it typed is looked for.
    const lost = await settle(profile, typed, noteId).catch(() => typed)
    if (ownProfile) await profile.context.close()
    results.push({ name, typed, lost })
    if (finished) expect(lost).toEqual([])
  }
}

describe('note save under faults', () => {
  it('the service down: the save fails, the draft holds the text', async () => {
    await scenario('service down', async (context, type) => {
      const page = await pageOn(context)
      await fault(h, { method: 'PATCH', path: NOTE_PATH, mode: 'reset' })
      await type(page, '断网时记下的一句。')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '保存失败：')
      await type(page, '断网时的第二句。')
      expect((await noteDraftOf(page, FIRST_NOTE))!.content).toContain('断网时的第二句。')
    })
  })

  it('HTTP 500: the status line says so and the text stays', async () => {
    await scenario('HTTP 500', async (context, type) => {
      const page = await pageOn(context)
      await fault(h, { method: 'PATCH', path: NOTE_PATH, status: 500, message: '服务器开小差了' })
      await type(page, '五百错误时的一句。')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '保存失败：服务器开小差了')
      expect((await noteDraftOf(page, FIRST_NOTE))!.content).toContain('五百错误时的一句。')
    })
  })

  // The saves give up after 2.5 s rather than the client's 30 s, whose value the unit tests check.
  it('a time-out whose save lands later: the next save still carries everything', async () => {
    const limit = 2_500
    await scenario(
      'time-out',
      async (context, type) => {
        const page = await pageOn(context)
        await fault(h, { method: 'PATCH', path: NOTE_PATH, delayMs: limit + 1_000, times: 1 })
        await type(page, '超时的那一句。')
        await noteAutosaveNow(page)
        await waitNoteStatus(page, '保存失败：请求超时，请稍后重试')
        // The service commits the slow save a moment after the client gave up.
        await expect
          .poll(async () => (await h.control<{ status: number | null }[]>(`/__control/log?path=/notes/${FIRST_NOTE}&method=PATCH`))[0]?.status, {
            timeout: 10_000,
          })
          .toBe(200)
        await type(page, '超时之后的一句。')
        await noteAutosaveNow(page)
        await waitNoteStatus(page, '已保存')
      },
      (context) => shortenTimeLimit(context, 'PATCH', limit),
    )
  })

  it('commit then drop the answer: the next save goes on and the draft goes', async () => {
    await scenario('commit-then-drop', async (context, type) => {
      const page = await pageOn(context)
      await fault(h, { method: 'PATCH', path: NOTE_PATH, mode: 'drop', times: 1 })
      await type(page, '答复丢了的一句。')
      await noteAutosaveNow(page)
      await page.locator('.note-status', { hasText: /保存失败|已保存/ }).waitFor({ timeout: 15_000 })
      await type(page, '丢答复之后的一句。')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '已保存')
      expect(await noteDraftOf(page, FIRST_NOTE)).toBeNull()
    })
  })

  it('a reload before the autosave fired: the draft is offered back', async () => {
    await scenario('reload before autosave', async (context, type) => {
      const page = await pageOn(context)
      await type(page, '刷新前没来得及保存。')
      await page.reload()
      await answer(page, DRAFT_QUESTION, '恢复本地')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '已保存')
    })
  })

  it('another note clicked while a save is in flight with newer text: both reach the old note', async () => {
    await scenario('switch during save', async (context, type) => {
      const page = await pageOn(context)
      // The first save is held in the browser until the author has typed on and clicked away.
      const slow = await holdRequests(page, `/api/mobile/custom-notebooks/notes/${FIRST_NOTE}`, { method: 'PATCH' })
      await type(page, '慢保存里的一句。')
      await noteAutosaveNow(page)
      await slow.asked()
      await type(page, '保存途中又写的一句。')
      await noteRow(page, SECOND_NOTE).click()
      await slow.release()
      await noteOpen(page, SECOND_NOTE)
      await expect(page.locator('.ProseMirror').innerText()).resolves.not.toContain('慢保存')
      expect(await onService(FIRST_NOTE)).toContain('保存途中又写的一句。')
      expect(await noteDraftOf(page, FIRST_NOTE)).toBeNull()
    })
  })

  it('a failed save, another note, then back: the text was saved on the way out or is offered', async () => {
    await scenario('failed save then back', async (context, type) => {
      const page = await pageOn(context)
      await fault(h, { method: 'PATCH', path: NOTE_PATH, status: 503 })
      await type(page, '失败后回来的一句。')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '保存失败：')
      await noteRow(page, SECOND_NOTE).click()
      await noteOpen(page, SECOND_NOTE)
      await clearFaults(h)
      await noteRow(page, FIRST_NOTE).click()
      await noteOpen(page, FIRST_NOTE)
      await answer(page, DRAFT_QUESTION, '恢复本地')
      await noteAutosaveNow(page)
      await waitNoteStatus(page, '已保存')
    })
  })

  it('another notebook in the route with unsaved text: it is saved before the notebook changes', async () => {
    await scenario('route to another notebook', async (context, type) => {
      const page = await pageOn(context)
      await type(page, '换本之前写的一句。')
      await page.evaluate((id) => (location.hash = `#/custom-notebook/${id}`), EMPTY_NOTEBOOK)
      await page.locator('.main-empty').waitFor()
      await expect.poll(() => onService(FIRST_NOTE), { timeout: 10_000 }).toContain('换本之前写的一句。')
    })
  })

  it('the sidebar to another page within the second after typing: the save still goes out', async () => {
    await scenario('sidebar away', async (context, type) => {
      const page = await pageOn(context)
      await type(page, '离开页面前的一句。')
      await page.locator('.nav-item', { hasText: '书架' }).click()
      await page.waitForURL(/#\/workspace/)
      await expect.poll(() => onService(FIRST_NOTE), { timeout: 10_000 }).toContain('离开页面前的一句。')
    })
  })

  it('a title edit alone, then another note: the title is saved', async () => {
    await scenario('title alone', async (context, type) => {
      const page = await pageOn(context)
      await type(page, '（改过的标题）', 'title')
      await noteRow(page, SECOND_NOTE).click()
      await noteOpen(page, SECOND_NOTE)
      expect((await notesOnService(h).note(FIRST_NOTE)).title).toBe('雾港的天气（改过的标题）')
    })
  })

  it('a slow note load while typing in the open note: the typing stays with the open note', async () => {
    await scenario('slow load while typing', async (context, type) => {
      const page = await pageOn(context)
      // The second note's load is held in the browser until the typing is done.
      const slow = await holdRequests(page, `/api/mobile/custom-notebooks/notes/${SECOND_NOTE}`, { method: 'GET' })
      await noteRow(page, SECOND_NOTE).click()
      await slow.asked()
      await type(page, '加载途中写的一句。')
      await slow.release()
      await noteOpen(page, SECOND_NOTE)
      await expect(page.locator('.ProseMirror').innerText()).resolves.not.toContain('加载途中')
      await expect.poll(() => onService(FIRST_NOTE), { timeout: 10_000 }).toContain('加载途中写的一句。')
      expect(await onService(SECOND_NOTE)).not.toContain('加载途中')
    })
  })

  it('deleting the open note right after typing: restored, it holds the text', async () => {
    await scenario('delete right after typing', async (context, type) => {
      const page = await pageOn(context)
      await type(page, '删除前最后一句。')
      await page.locator('.note-delete').click()
      await answer(page, '把笔记移到回收站？', '移到回收站')
      await page.locator('.main-hint').waitFor()
      await notesOnService(h).restore(FIRST_NOTE)
      expect(await onService(FIRST_NOTE)).toContain('删除前最后一句。')
    })
  })

  it('deleting the open note whose save keeps failing stops, with the failure shown', () =>
    matrix.row('notes: delete after a failed save', 'lost', () =>
      scenario('delete after failed save', async (context, type) => {
        const page = await pageOn(context)
        await fault(h, { method: 'PATCH', path: NOTE_PATH, status: 500, message: '服务器开小差了' })
        await type(page, '删之前刚写的一句。')
        await noteAutosaveNow(page)
        await waitNoteStatus(page, '保存失败：服务器开小差了')
        await noteRow(page, FIRST_NOTE).locator('.row-bin').click()
        await answer(page, '把笔记移到回收站？', '移到回收站')
        await page.locator(ROW_TOAST, { hasText: '未删除：保存失败：服务器开小差了' }).waitFor()
        expect(await noteRow(page, FIRST_NOTE).count()).toBe(1)
        expect(await page.locator(ROW_TOAST, { hasText: '已移到回收站' }).count()).toBe(0)
        expect((await notesOnService(h).note(FIRST_NOTE).catch(() => null)) !== null).toBe(true)
      }),
    ))

  it('a switch after the leave-save failed too says the note is only a local draft', () =>
    matrix.row('notes: switch after a failed leave-save', 'lost', () =>
      scenario('switch after failed leave-save', async (context, type) => {
        const page = await pageOn(context)
        await fault(h, { method: 'PATCH', path: NOTE_PATH, status: 503 })
        await type(page, '两次都没存上的一句。')
        await noteAutosaveNow(page)
        await waitNoteStatus(page, '保存失败：')
        await noteRow(page, SECOND_NOTE).click()
        await noteOpen(page, SECOND_NOTE)
        await page.locator(ROW_TOAST, { hasText: '改动只在本地草稿里' }).waitFor()
        await noteRow(page, FIRST_NOTE).locator('.note-row-draft', { hasText: '仅本地草稿' }).waitFor()
        expect((await noteDraftOf(page, FIRST_NOTE))!.content).toContain('两次都没存上的一句。')
      }),
    ))

  it('a click back on the open note during a switch waiting on a slow save keeps it open', () =>
    matrix.row('notes: back to the open note during a pending switch', 'misplaced', () =>
      scenario('back during pending switch', async (context, type) => {
        const page = await pageOn(context)
        const slow = await holdRequests(page, `/api/mobile/custom-notebooks/notes/${FIRST_NOTE}`, { method: 'PATCH' })
        await type(page, '慢保存时的一句。')
        await noteAutosaveNow(page)
        await slow.asked()
        await noteRow(page, SECOND_NOTE).click()
        await noteRow(page, SECOND_NOTE).locator('.note-row-pending').waitFor()
        await noteRow(page, FIRST_NOTE).click()
        await noteRow(page, SECOND_NOTE).locator('.note-row-pending').waitFor({ state: 'detached' })
        await slow.release()
        await waitNoteStatus(page, '已保存')
        expect(await page.locator('.note-row.is-open').getAttribute('data-id')).toBe(String(FIRST_NOTE))
        await type(page, '回来后接着写。')
      }),
    ))

  it('an image still uploading when another note opens lands in neither', () =>
    matrix.row('notes: an image uploading across a note switch', 'misplaced', () =>
      scenario('image across a switch', async (context, type) => {
        const page = await pageOn(context)
        const upload = await holdRequests(page, '/api/v1/images', { method: 'POST' })
        await type(page, '配图之前的一句。')
        await page.locator('.md-file-input').setInputFiles({ name: '灯塔.png', mimeType: 'image/png', buffer: PNG })
        await upload.asked()
        await noteRow(page, SECOND_NOTE).click()
        await noteOpen(page, SECOND_NOTE)
        await upload.release()
        await page.locator(ROW_TOAST, { hasText: '图片上传完成时已换到别的内容' }).waitFor()
        await context.clock.fastForward(NOTE_AUTOSAVE_MS)
        expect(await page.locator('.ProseMirror img').count()).toBe(0)
        expect(await onService(SECOND_NOTE)).not.toContain('<img')
      }),
    ))
})

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
