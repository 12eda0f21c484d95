import type { BrowserContext, Page, Request } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, expect } from 'vitest'
import { recordSummary, startHarness, type Harness } from '../harness'
import { DISCARD_TITLE } from '../pagesText'
import { answer, asDevice, autosaveNow, clearFaults, dialog, openEditor, signedInContext, timeLimitsOnPageClock, typeAtEnd, waitStatus } from './editorHelpers'

// Every scenario types marked phrases; afterwards each phrase must be on the service, or be in the
// draft and come back when the chapter is opened again. What is missing then is lost. The rows are
// spread over two files so that neither runs long; both add to the one chapter_save line.

export const CONFLICT = '远端已被修改'
export const DRAFT = '发现未上传的本地草稿'
export const CHAPTER = 101

export type Typist = (page: Page, text: string) => Promise<void>

export interface Scene {
  h: Harness
  context: BrowserContext
  /** Records the phrase, then types it at the end of the chapter. */
  type: Typist
  /** A page of the scenario's profile with the chapter open; the row's first may be the last row's page (see `park`). */
  editorOn(chapterId?: number): Promise<Page>
  /** The app closed and the chapter opened again in the same profile, as a fresh load. */
  reopen(chapterId?: number): Promise<Page>
  /** Lets the autosave of the last edit go out: at once on the page's clock, else in its own time. */
  autosave(page: Page): Promise<void>
}

export interface ScenarioOptions {
  /**
   * The page keeps its real clock. Most rows run on Playwright's clock, which jumps over the idle
   * times; a row that has to see a timer run in real time says which one.
   */
  realTime?: boolean
  /** Readies the scenario's profile before its first page opens. */
  prepare?: (context: BrowserContext) => Promise<void>
}

export const titleIs = (page: Page, title: string) =>
  page.waitForFunction((t) => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value === t, title)

/** A harness for the file, and the scenario runner whose results make the file's chapter_save line. */
export function chapterSaveScenarios() {
  let h: Harness
  const results: { name: string; typed: string[]; lost: string[] }[] = []

  beforeAll(async () => {
    h = await startHarness()
    // A reset forgets every session; the shared profile's is handed back in the same step, so its
    // page, left on the about page between rows, is never signed out by a request sent meanwhile.
    const state = h.service.state
    const reset = state.reset.bind(state)
    state.reset = () => {
      reset()
      if (profile) state.tokens.set(profile.token, 1)
    }
  })
  afterAll(async () => {
    const lostChars = results.reduce((sum, r) => sum + r.lost.reduce((n, m) => n + [...m].length, 0), 0)
    for (const r of results.filter((x) => x.lost.length)) console.log(`  lost in "${r.name}": ${r.lost.join(' ')}`)
    recordSummary(`RELIABILITY chapter_save scenarios=${results.length} lost=${lostChars}`)
    await h?.close()
  })
  beforeEach(async () => {
    await h.control('/__control/reset', {})
  })

  /**
   * Lifts every fault and, while phrases are missing, closes the app as an author would and opens the
   * chapter again in the same profile (a fresh load), restoring a draft when one is offered. Two
   * versions the author wrote apart are offered one per opening (restoring one sets the other aside),
   * so this goes on while phrases are missing and drafts are offered: a phrase seen on the service
   * after any opening was kept. Answers what never came back.
   */
  async function settle(scene: Scene, typed: string[], chapterId = CHAPTER, keepProfile = false): Promise<string[]> {
    const { context } = scene
    await clearFaults(h)
    const kept = new Set<string>()
    const look = async () => {
      const content = (await asDevice(h).chapter(chapterId)).content
      for (const m of typed) if (content.includes(m)) kept.add(m)
      return typed.filter((m) => !kept.has(m))
    }
    let lost = await look()
    for (let opening = 0; lost.length && opening < 3; opening++) {
      const page = await scene.reopen(chapterId)
      const offered = await dialog(page, DRAFT).waitFor({ timeout: 5_000 }).then(() => true, () => false)
      if (!offered) break
      await answer(page, DRAFT, '恢复本地')
      await scene.autosave(page)
      await waitStatus(page, '已保存')
      lost = await look()
    }
    if (keepProfile) await park(context)
    else await context.close()
    return lost
  }

  // The rows on Playwright's clock share one profile, and one page from row to row: the last row's
  // page waits on the about page, and the next row takes it to the editor by the route, so the app
  // boots once for them all. Each row still starts with no drafts, toasts or dialogs; a row's further
  // pages, its reloads and every reopening after it are fresh loads.
  let profile: { context: BrowserContext; token: string; parked: Page | null } | null = null
  let row = ''
  const inFlight = new WeakMap<Page, Set<Request>>()

  /** A page of the profile, whose requests are followed so that a row's last ones land before the next row's reset. */
  async function newPage(context: BrowserContext): Promise<Page> {
    const page = await context.newPage()
    page.on('pageerror', (error) => console.error(`[page error in "${row}"]`, error.message))
    const open = new Set<Request>()
    inFlight.set(page, open)
    page.on('request', (r) => open.add(r))
    page.on('requestfinished', (r) => open.delete(r))
    page.on('requestfailed', (r) => open.delete(r))
    return page
  }

  /**
   * Ends a clock row without ending its profile: the pages but one close, and that one leaves the
   * editor for the about page (giving up what the row left unsaved; what it sent on the way out has
   * been answered). A page that cannot get there goes too.
   */
  async function park(context: BrowserContext): Promise<void> {
    const [page, ...others] = context.pages()
    for (const p of others) await p.close()
    if (profile) profile.parked = null
    if (!page || !profile) return
    try {
      await page.bringToFront()
      await page.evaluate(() => (location.hash = '#/about'))
      const about = page.locator('.about-page')
      const discard = dialog(page, DISCARD_TITLE).getByRole('button', { name: '放弃' })
      while (!(await about.count())) {
        await about.or(discard).first().waitFor({ timeout: 10_000 })
        if (await discard.count()) await discard.click({ timeout: 5_000 }).catch(() => undefined)
      }
      const open = inFlight.get(page)
      if (open) await expect.poll(() => open.size).toBe(0)
      profile.parked = page
    } catch {
      await page.close().catch(() => undefined)
    }
  }

  /** The parked page for the row's first page, with the last row's toasts and dialogs gone. */
  async function takeParked(): Promise<Page | null> {
    const page = profile?.parked
    if (profile) profile.parked = null
    if (!page || page.isClosed()) return null
    if (await page.locator('.n-dialog').count()) {
      await page.keyboard.press('Escape')
      await page.locator('.n-dialog').first().waitFor({ state: 'detached' })
    }
    await page.evaluate(() => {
      sessionStorage.clear()
      document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove())
    })
    return page
  }

  async function dropProfile(): Promise<void> {
    await profile?.context.close().catch(() => undefined)
    profile = null
  }

  async function clockProfile(): Promise<BrowserContext> {
    if (profile) {
      const { context, token } = profile
      // The stand-in's reset forgot the session; it is handed back, and the last row's drafts go.
      await h.control('/__control/token', { userId: 1, token })
      const parked = profile.parked && !profile.parked.isClosed() ? profile.parked : null
      const page = parked ?? (await context.newPage())
      if (!parked) await page.goto(`${h.origin}/favicon.svg`)
      const same = await page.evaluate((t) => {
        for (const key of Object.keys(localStorage)) if (key.startsWith('quillora_draft_')) localStorage.removeItem(key)
        return localStorage.getItem('quillora_token') === t
      }, token)
      if (!parked) await page.close()
      if (same) return context
      await context.close()
      profile = null
    }
    const { token, user } = await h.control<{ token: string; user: unknown }>('/__control/token', { userId: 1 })
    const context = await h.newContext()
    await context.addInitScript(
      ([origin, t, u]) => {
        if (location.origin !== origin || localStorage.getItem('quillora_e2e_seeded') !== null) return
        localStorage.setItem('quillora_token', t!)
        localStorage.setItem('quillora_user', u!)
        localStorage.setItem('quillora_e2e_seeded', '1')
      },
      [h.origin, token, JSON.stringify(user)],
    )
    // Request time limits run on the page's clock too, so a row can jump past one.
    await timeLimitsOnPageClock(context)
    await context.clock.install()
    profile = { context, token, parked: null }
    return context
  }

  /**
   * Runs one scenario; `type` records each phrase before typing it. A scenario may name instead the
   * phrases that must survive, when the author knowingly gave others up in a conflict dialog.
   */
  async function scenario(name: string, run: (scene: Scene) => Promise<{ survive?: string[] } | void>, options: ScenarioOptions = {}) {
    // A row on the real clock or with a profile of its own readied gets a fresh profile.
    const own = options.realTime === true || options.prepare !== undefined
    row = name
    const context = own ? await signedInContext(h) : await clockProfile()
    if (own && !options.realTime) await context.clock.install()
    await options.prepare?.(context)
    const typed: string[] = []
    const scene: Scene = {
      h,
      context,
      type: (page, text) => {
        typed.push(text)
        return typeAtEnd(page, text)
      },
      async editorOn(chapterId = CHAPTER) {
        const hash = `#/editor/1/${chapterId}`
        const parked = own ? null : await takeParked()
        if (parked) {
          await parked.evaluate((to) => (location.hash = to), hash)
          await parked.locator('.ProseMirror').waitFor()
          await parked.locator('.chapter-title-input').waitFor()
          return parked
        }
        const page = await newPage(context)
        await openEditor(h, page, hash)
        return page
      },
      async reopen(chapterId = CHAPTER) {
        const [page, ...others] = context.pages()
        if (own || !page) {
          for (const p of context.pages()) await p.close()
          return scene.editorOn(chapterId)
        }
        // The app closed and opened again: the page loads afresh (by way of a file of the build, where
        // the profile's scripts can read its storage), with nothing of the last load in memory.
        for (const p of others) await p.close()
        await page.bringToFront()
        await page.goto(`${h.origin}/favicon.svg`)
        await h.open(page, `#/editor/1/${chapterId}`)
        await page.locator('.ProseMirror').waitFor()
        await page.locator('.chapter-title-input').waitFor()
        return page
      },
      autosave: options.realTime ? async () => undefined : autosaveNow,
    }
    let survive: string[] | undefined
    let finished = false
    try {
      survive = (await run(scene))?.survive
      finished = true
    } finally {
      // A scenario that broke off still counts: whatever it typed is looked for.
      const expected = survive ?? typed
      const lost = await settle(scene, expected, CHAPTER, !own).catch(async (error: Error) => {
        console.log(`  settling "${name}" broke off: ${error.message.split('\n')[0]}`)
        // Pages left open by a settling that broke off go with their profile.
        if (!own) await dropProfile()
        return expected
      })
      results.push({ name, typed: expected, lost })
      if (finished) expect(lost).toEqual([])
    }
  }

  return { scenario }
}
