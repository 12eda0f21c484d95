import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { recordSummary, startHarness, type Harness } from '../harness'
import { asDevice } from '../editor-page/editorHelpers'
import { sharedPage } from '../sharedPage'

// Every page at the shell's default size and at the small sizes an author may shrink it to: no
// control lies under another element, nothing scrolls sideways, and the chapter keeps its column.

let h: Harness
beforeAll(async () => {
  h = await startHarness()
  await h.control('/__control/reset', {})
})
afterAll(async () => {
  await h?.close()
})

const SIZES = [
  { width: 1280, height: 800 },
  { width: 1024, height: 640 },
  { width: 960, height: 640 },
] as const

// A route, and what shows once its page holds its content where that comes after the page itself.
const ROUTES = [
  '#/workspace',
  '#/create .recent-card',
  '#/ai-open-book',
  '#/outline',
  '#/outline/1',
  '#/feedback',
  '#/editor/1/101 .editor-page .ProseMirror',
  '#/notebook/1',
  '#/custom-notebook/601 .note-column .ProseMirror',
  '#/room',
  '#/room/1',
  '#/announcements',
  '#/stats',
  '#/leaderboard',
  '#/profile',
  '#/about',
  '#/notifications',
  '#/ai-bot',
  '#/trash',
  '#/worldbuild',
  '#/worldbuild/1',
  '#/friends',
  '#/practice',
  '#/practice/types/santi',
  '#/practice/write/25?type=freedom',
  '#/practice/topics/501',
  '#/practice/my',
  '#/practice/challenges',
]

interface Findings {
  covered: string[]
  sideways: string[]
  column: number | null
}

/**
 * Takes the page to a route and waits, in the page, until it draws its loaded state: the route's
 * page is mounted, holds `ready` where given, no loading text and no finite animation running. Then
 * two frames more and nothing moving again: what the page adjusts to its drawn content (the
 * mascot's bubble stepping aside) happens in the frame after that content appeared, and a
 * transition starts only the frame after its element got its classes, so an element still marked
 * as entering or leaving counts as moving.
 */
async function visit(page: Page, route: string, ready: string | null): Promise<void> {
  await page.evaluate(
    async ([hash, ready]) => {
      const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
      const until = async (what: string, ok: () => boolean) => {
        const giveUp = performance.now() + 30_000
        while (!ok()) {
          if (performance.now() > giveUp) throw new Error(`${hash}: ${what} did not come`)
          await frame()
        }
      }
      const still = () =>
        document.getAnimations().every((a) => a.effect?.getComputedTiming().iterations === Infinity || a.playState !== 'running') &&
        !document.querySelector('[class*="-enter-active"], [class*="-leave-active"]')
      location.hash = hash
      await until('the route', () => location.hash === hash)
      if (ready) await until(ready, () => !!document.querySelector(ready)?.getClientRects().length)
      await until('the loaded page', () => {
        const router = (document.querySelector('#app') as any).__vue_app__.config.globalProperties.$router
        const shown = router.currentRoute.value.matched.at(-1)?.instances.default
        return Boolean(shown?.$el?.isConnected) && !/加载中/.test(document.querySelector('.content')?.textContent ?? '') && still()
      })
      await frame()
      await frame()
      await until('a still page', still)
    },
    [route, ready] as const,
  )
}

/** What the page shows wrong at its current size; see the file's head. */
function inspect(): Findings {
  const describe = (el: Element) =>
    `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? '.' + el.className.trim().split(/\s+/).slice(0, 2).join('.') : ''}` +
    (el.textContent?.trim() ? `「${el.textContent.trim().slice(0, 12)}」` : '')
  const visibleBox = (el: Element): DOMRect | null => {
    let box = el.getBoundingClientRect()
    if (box.width < 2 || box.height < 2) return null
    const clip = { left: 0, top: 0, right: innerWidth, bottom: innerHeight }
    for (let p = el.parentElement; p; p = p.parentElement) {
      const style = getComputedStyle(p)
      if (style.overflowX !== 'visible' || style.overflowY !== 'visible') {
        const r = p.getBoundingClientRect()
        clip.left = Math.max(clip.left, r.left)
        clip.top = Math.max(clip.top, r.top)
        clip.right = Math.min(clip.right, r.right)
        clip.bottom = Math.min(clip.bottom, r.bottom)
      }
    }
    const cx = box.left + box.width / 2
    const cy = box.top + box.height / 2
    // Scrolled out of its list or below the window is not covered: the author scrolls to it.
    if (cx < clip.left || cx > clip.right || cy < clip.top || cy > clip.bottom) return null
    box = new DOMRect(cx, cy, 0, 0)
    return box
  }
  const covered: string[] = []
  const controls = document.querySelectorAll<HTMLElement>('.layout-shell button, .layout-shell a[href], .layout-shell input:not([type=file]), .layout-shell textarea, .layout-shell [role=button]')
  for (const control of controls) {
    const style = getComputedStyle(control)
    if (style.visibility === 'hidden' || style.pointerEvents === 'none' || control.closest('[aria-hidden=true]')) continue
    if ((control as HTMLButtonElement).disabled) continue
    const centre = visibleBox(control)
    if (!centre) continue
    const top = document.elementFromPoint(centre.x, centre.y)
    if (!top || control.contains(top) || top.contains(control)) continue
    // A kit's input sits inside its own wrapper, whose parts (border, affixes) may be on top.
    const wrapper = control.closest('.n-input, .n-input-number, .n-base-selection, .n-checkbox, .n-switch, .n-radio, .n-slider')
    if (wrapper?.contains(top)) continue
    const label = control.closest('label')
    if (label?.contains(top)) continue
    covered.push(`${describe(control)} under ${describe(top)}`)
  }
  const sideways: string[] = []
  const root = document.scrollingElement!
  if (root.scrollWidth > root.clientWidth + 1) sideways.push(`the window (${root.scrollWidth} > ${root.clientWidth})`)
  const content = document.querySelector('.layout-shell > .content')
  for (const el of content ? [content, ...content.children] : []) {
    const style = getComputedStyle(el)
    if ((style.overflowX === 'auto' || style.overflowX === 'scroll') && el.scrollWidth > el.clientWidth + 1) sideways.push(describe(el))
  }
  const area = document.querySelector<HTMLElement>('.editor-page .editor-area')
  let column: number | null = null
  if (area) {
    const style = getComputedStyle(area)
    column = area.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight)
  }
  return { covered, sideways, column }
}

let narrow = 0
let coveredCount = 0
afterAll(() => {
  recordSummary(`RELIABILITY layout pages=${ROUTES.length} sizes=${SIZES.length} narrow=${narrow} covered=${coveredCount}`)
})

describe('every page at 1280×800, 1024×640 and 960×640', () => {
  // One page for the three sizes, its window shrunk between them as an author does; every route
  // mounts afresh at each size all the same, as the rows go from route to route.
  it.each(SIZES)('$width×$height', async (size) => {
    const failures: string[] = []
    const page = await sharedPage(h, '#/about')
    await page.setViewportSize(size)
    for (const entry of ROUTES) {
      const [route, ...ready] = entry.split(' ')
      await visit(page, route!, ready.length ? ready.join(' ') : null)
      const found = await page.evaluate(inspect)
      // The picture of what was found, for the report.
      if (found.covered.length || found.sideways.length || (found.column ?? 480) < 480) {
        await h.screenshot(page, `layout-failed-${size.width}x${size.height}-${route.replace(/\W+/g, '-')}`)
      }
      for (const c of found.covered) failures.push(`${size.width}×${size.height} ${route}: ${c}`)
      for (const s of found.sideways) failures.push(`${size.width}×${size.height} ${route}: scrolls sideways: ${s}`)
      coveredCount += found.covered.length + found.sideways.length
      if (found.column !== null && found.column < 480) {
        narrow++
        failures.push(`${size.width}×${size.height} ${route}: text column ${found.column} px`)
      }
    }
    if (failures.length) console.log(failures.join("\n"))
    expect(failures).toEqual([])
  })
})

/** Where each toast shown lies against the chapter's title field and text column, and the window. */
function toastsAgainstWork(): string[] {
  const boxes = (sel: string) => [...document.querySelectorAll(sel)].map((el) => [el, el.getBoundingClientRect()] as const)
  const meets = (a: DOMRect, b: DOMRect) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom
  const work = [...boxes('.chapter-title-input'), ...boxes('.editor-page .ProseMirror')]
  const found: string[] = []
  if (work.length < 2) found.push('no title field and text column to measure')
  for (const [toast, box] of boxes('.n-message')) {
    const said = `「${toast.textContent?.trim().slice(0, 12)}」`
    if (box.left < 0 || box.top < 0 || box.right > innerWidth || box.bottom > innerHeight) found.push(`${said} leaves the window`)
    for (const [el, w] of work) if (meets(box, w)) found.push(`${said} over ${el.classList.contains('ProseMirror') ? 'the text column' : 'the title field'}`)
  }
  return found
}

// The toast the editor shows on every opening of a chapter with names to mark, the widest it has,
// lands beside the chapter at every size.
describe('the editor\'s toasts at 1280×800, 1024×640 and 960×640', () => {
  it('cover neither the title field nor the text column', async () => {
    const device = asDevice(h)
    const chapter = await device.chapter(101)
    // Saved again, the chapter's names of the book's characters become suggestions to mark.
    await device.save(101, chapter.name, chapter.content)
    const page = await sharedPage(h, '#/about')
    const failures: string[] = []
    for (const size of SIZES) {
      await page.setViewportSize(size)
      await page.evaluate(() => (location.hash = '#/about'))
      await page.locator('.about-page').waitFor()
      // The last size's toast may still show: this opening's own is one more.
      const found = () => [...document.querySelectorAll('.n-message')].filter((el) => el.textContent?.includes('本章发现')).length
      const before = await page.evaluate(found)
      await page.evaluate(() => (location.hash = '#/editor/1/101'))
      await page.waitForFunction(`(${found})() > ${before} && !!document.querySelector('.editor-page .ProseMirror')`)
      // Until the toast has come in: its box while it grows is not where it stays.
      await page.waitForFunction(() => document.querySelector('.n-message-container')?.getAnimations({ subtree: true }).every((a) => a.playState !== 'running'))
      const wrong = await page.evaluate(toastsAgainstWork)
      if (wrong.length) await h.screenshot(page, `layout-failed-toast-${size.width}x${size.height}`)
      coveredCount += wrong.length
      for (const f of wrong) failures.push(`${size.width}×${size.height} #/editor/1/101: ${f}`)
    }
    expect(failures).toEqual([])
  })
})
