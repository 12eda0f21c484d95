import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, expect } from 'vitest'
import { recordSummary, startHarness, type Harness } from '../harness'
import { answer, asDevice, autosaveNow, clearFaults, dialog, openEditor, signedInContext, typeAtEnd, waitStatus } from './editorHelpers'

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
  /** A new page of the scenario's profile with the chapter open. */
  editorOn(chapterId?: number): Promise<Page>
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
   * Closes the scenario's pages as an author closing the app would, lifts every fault, and opens the
   * chapter again in the same profile, restoring a draft when one is offered. Two versions the author
   * wrote apart are offered one per opening (restoring one sets the other aside), so this goes on while
   * phrases are missing and drafts are offered: a phrase seen on the service after any opening was
   * kept. Answers what never came back.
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
      for (const p of context.pages()) await p.close()
      const page = await scene.editorOn(chapterId)
      const offered = await dialog(page, DRAFT).waitFor({ timeout: 5_000 }).then(() => true, () => false)
      if (!offered) break
      await answer(page, DRAFT, '恢复本地')
      await scene.autosave(page)
      await waitStatus(page, '已保存')
      lost = await look()
    }
    if (keepProfile) for (const p of context.pages()) await p.close()
    else await context.close()
    return lost
  }

  // The rows on Playwright's clock share one profile, so a row's first page takes the app's scripts
  // from the profile's cache: each row still opens pages of its own and starts with no drafts.
  let profile: { context: BrowserContext; token: string } | null = null

  async function dropProfile(): Promise<void> {
    await profile?.context.close().catch(() => undefined)
    profile = null
  }

  async function clockProfile(): Promise<BrowserContext> {
    if (profile) {
      const { context, token } = profile
      // The stand-in's reset forgot the session; it is handed back, and the last row's drafts go.
      await h.control('/__control/token', { userId: 1, token })
      const page = await context.newPage()
      await page.goto(`${h.origin}/favicon.svg`)
      const same = await page.evaluate((t) => {
        for (const key of Object.keys(localStorage)) if (key.startsWith('quillora_draft_')) localStorage.removeItem(key)
        return localStorage.getItem('quillora_token') === t
      }, token)
      await page.close()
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
    await context.clock.install()
    profile = { context, token }
    return context
  }

  /**
   * Runs one scenario; `type` records each phrase before typing it. A scenario may name instead the
   * phrases that must survive, when the author knowingly gave others up in a conflict dialog.
   */
  async function scenario(name: string, run: (scene: Scene) => Promise<{ survive?: string[] } | void>, options: ScenarioOptions = {}) {
    // A row on the real clock or with a profile of its own readied gets a fresh profile.
    const own = options.realTime === true || options.prepare !== undefined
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
        const page = await context.newPage()
        page.on('pageerror', (error) => console.error(`[page error in "${name}"]`, error.message))
        await openEditor(h, page, `#/editor/1/${chapterId}`)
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
      const lost = await settle(scene, expected, CHAPTER, !own).catch(async () => {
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
