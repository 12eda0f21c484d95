import type { BrowserContext, Page } from 'playwright-core'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { recordSummary, startHarness, type Harness } from '../harness'
import {
  answer,
  asDevice,
  CHAPTER_PATH,
  clearFaults,
  dialog,
  draftOf,
  fault,
  openEditor,
  typeAtEnd,
  waitStatus,
} from './editorHelpers'

// Every scenario types marked phrases; afterwards each phrase must be on the service, or be in the
// draft and come back when the chapter is opened again. What is missing then is lost.

const CONFLICT = '远端已被修改'
const DRAFT = '发现未上传的本地草稿'
const CHAPTER = 101

let h: Harness
const results: { name: string; typed: string[]; lost: string[] }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  const lostChars = results.reduce((sum, r) => sum + r.lost.reduce((n, m) => n + [...m].length, 0), 0)
  const line = `RELIABILITY chapter_save scenarios=${results.length} lost=${lostChars}`
  for (const r of results.filter((x) => x.lost.length)) console.log(`  lost in "${r.name}": ${r.lost.join(' ')}`)
  recordSummary(line)
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

const titleIs = (page: Page, title: string) =>
  page.waitForFunction((t) => (document.querySelector('.chapter-title-input') as HTMLInputElement | null)?.value === t, title)

async function editorOn(context: BrowserContext, chapterId = CHAPTER): Promise<Page> {
  const page = await context.newPage()
  await openEditor(h, page, `#/editor/1/${chapterId}`)
  return page
}

/**
 * Closes the scenario's pages as an author closing the app would, lifts every fault, and opens the
 * chapter again in the same profile, restoring a draft when one is offered. Answers what is still missing.
 */
async function settle(context: BrowserContext, typed: string[], chapterId = CHAPTER): Promise<string[]> {
  await clearFaults(h)
  const missing = async () => {
    const content = (await asDevice(h).chapter(chapterId)).content
    return typed.filter((m) => !content.includes(m))
  }
  let lost = await missing()
  if (lost.length) {
    for (const p of context.pages()) await p.close()
    const page = await editorOn(context, chapterId)
    const offered = await dialog(page, DRAFT).waitFor({ timeout: 5_000 }).then(() => true, () => false)
    if (offered) {
      await answer(page, DRAFT, '恢复本地')
      await waitStatus(page, '已保存')
    }
    lost = await missing()
  }
  await context.close()
  return lost
}

type Typist = (page: Page, text: string) => Promise<void>

/**
 * Runs one scenario; `type` records each phrase before typing it. A scenario may name instead the
 * phrases that must survive, when the author knowingly gave others up in a conflict dialog.
 */
async function scenario(name: string, run: (context: BrowserContext, type: Typist) => Promise<{ survive?: string[] } | void>) {
  const seed = await h.newPage({ signedIn: true })
  const context = seed.context()
  await seed.close()
  const typed: string[] = []
  const type: Typist = (page, text) => {
    typed.push(text)
    return typeAtEnd(page, text)
  }
  let survive: string[] | undefined
  let finished = false
  try {
    survive = (await run(context, type))?.survive
    finished = true
  } finally {
    // A scenario that broke off still counts: whatever it typed is looked for.
    const expected = survive ?? typed
    const lost = await settle(context, expected).catch(() => expected)
    results.push({ name, typed: expected, lost })
    if (finished) expect(lost).toEqual([])
  }
}

describe('chapter save under faults', () => {
  it('the service down: saves fail, the draft holds the text', async () => {
    await scenario('service down', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'reset' })
      await type(page, '断网时写下的第一句。')
      await waitStatus(page, '保存失败 ✗')
      await page.locator('.n-message', { hasText: '保存失败：网络连接失败，请检查网络' }).waitFor()
      await type(page, '断网时写下的第二句。')
      expect((await draftOf(page, CHAPTER))!.content).toContain('断网时写下的第二句。')
    })
  })

  it('HTTP 500: the failure is shown, the tab stays dirty, the draft holds the text', async () => {
    await scenario('HTTP 500', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, status: 500, message: '服务器开小差了' })
      await type(page, '五百错误前的句子。')
      await page.locator('.n-message', { hasText: '保存失败：服务器开小差了' }).waitFor()
      await expect(page.locator('.chapter-tab.is-active .tab-dirty-dot').count()).resolves.toBe(1)
    })
  })

  it('a time-out whose save still lands later: the next save builds on it without a false conflict', async () => {
    await scenario('time-out', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, delayMs: 31_000, times: 1 })
      await type(page, '超时的那一句。')
      await page.locator('.n-message', { hasText: '保存失败：请求超时，请稍后重试' }).waitFor({ timeout: 40_000 })
      // The service commits the slow save a moment after the client gave up.
      await new Promise((r) => setTimeout(r, 1_500))
      await type(page, '超时之后的一句。')
      await waitStatus(page, '已保存')
      expect(await dialog(page, CONFLICT).count()).toBe(0)
    })
  }, 90_000)

  it('409 from a remote edit, keeping the local text: it overwrites with force', async () => {
    await scenario('409 keep local', async (context, type) => {
      const page = await editorOn(context)
      await asDevice(h).save(CHAPTER, '第一章 起雾的早晨', '另一台设备上的版本。')
      await type(page, '本机坚持保留的句子。')
      await dialog(page, CONFLICT).waitFor()
      await expect(dialog(page, CONFLICT).innerText()).resolves.toContain('这一章被另一台设备改过（10 字）。')
      await answer(page, CONFLICT, '保留本地（覆盖远端）')
      await page.locator('.n-message', { hasText: '已强制覆盖' }).waitFor()
      await waitStatus(page, '已保存')
      const log = await h.control<{ body: Record<string, unknown> }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`)
      const last = log.filter((e) => e.body && 'content' in e.body).at(-1)!.body
      expect(last.force).toBe(true)
      expect('if_unchanged_since' in last).toBe(false)
    })
  })

  it('409 from a remote edit, taking the remote text: editor and service agree and no draft is left', async () => {
    await scenario('409 use remote', async (context, type) => {
      const page = await editorOn(context)
      await asDevice(h).save(CHAPTER, '远端改过的标题', '另一台设备上写的段落。')
      await type(page, '这句被作者放弃。')
      await answer(page, CONFLICT, '使用远端')
      await page.locator('.n-message', { hasText: '已切换到远端版本' }).waitFor()
      await titleIs(page, '远端改过的标题')
      await expect(page.locator('.ProseMirror').innerText()).resolves.toBe('另一台设备上写的段落。')
      await expect(page.locator('.sync-status').innerText()).resolves.toBe('云同步 online')
      expect(await draftOf(page, CHAPTER)).toBeNull()
      // The author gave up the local sentence; the other device's text is theirs as well and must survive.
      return { survive: ['另一台设备上写的段落。'] }
    })
  })

  it('commit then drop the answer: the next save sees its own text and goes on', async () => {
    await scenario('commit-then-drop', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'drop', times: 1 })
      await type(page, '答复丢了的一句。')
      // The browser may resend on a fresh connection by itself; either way the stamp it holds is stale now.
      await page.locator('.sync-status.sync-error, .sync-status.sync-saved').waitFor({ timeout: 15_000 })
      const log = await h.control<{ status: number | null }[]>(`/__control/log?path=/chapters/${CHAPTER}&method=PATCH`)
      expect(log.map((e) => e.status)).toContain(0)
      await type(page, '丢答复之后的一句。')
      await waitStatus(page, '已保存')
      expect(await dialog(page, CONFLICT).count()).toBe(0)
      expect(await draftOf(page, CHAPTER)).toBeNull()
    })
  })

  it('a reload while typing, before the autosave fired: the draft is offered back', async () => {
    await scenario('reload before autosave', async (context, type) => {
      const page = await editorOn(context)
      await type(page, '刷新前没来得及保存。')
      await page.reload()
      await answer(page, DRAFT, '恢复本地')
      await waitStatus(page, '已保存')
    })
  })

  it('a chapter switch while a save is in flight with newer text: both reach the old chapter', async () => {
    await scenario('switch during save', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, delayMs: 2_000, times: 1 })
      await type(page, '慢保存里的一句。')
      await waitStatus(page, '保存中…')
      await type(page, '保存途中又写的一句。')
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await titleIs(page, '第二章 塔顶的信')
      await expect(page.locator('.ProseMirror').innerText()).resolves.not.toContain('慢保存')
      const old = await asDevice(h).chapter(CHAPTER)
      expect(old.content).toContain('保存途中又写的一句。')
      expect(await draftOf(page, CHAPTER)).toBeNull()
    })
  })

  it('two pages on the same chapter: the later save asks instead of overwriting', async () => {
    await scenario('two pages', async (context, type) => {
      const a = await editorOn(context)
      const b = await editorOn(context)
      await type(a, '甲页写的句子。')
      await waitStatus(a, '已保存', 10_000)
      await type(b, '乙页写的句子。')
      await dialog(b, CONFLICT).waitFor()
      // Until the author answers, the first page's save stands.
      expect((await asDevice(h).chapter(CHAPTER)).content).toContain('甲页写的句子。')
      await answer(b, CONFLICT, '保留本地（覆盖远端）')
      await waitStatus(b, '已保存')
      // The first page's sentence was given up by the author's answer.
      return { survive: ['乙页写的句子。'] }
    })
  })

  it('a failed save, then another chapter, then back: the draft is offered and saved', async () => {
    await scenario('failed save then reopen', async (context, type) => {
      const page = await editorOn(context)
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, status: 503 })
      await type(page, '失败后重开的一句。')
      await waitStatus(page, '保存失败 ✗')
      await page.locator('.chapter-row', { hasText: '第二章 塔顶的信' }).click()
      await titleIs(page, '第二章 塔顶的信')
      await expect(page.locator(`.chapter-tab[data-ch-id="${CHAPTER}"] .tab-dirty-dot`).count()).resolves.toBe(1)
      await clearFaults(h)
      await page.locator(`.chapter-tab[data-ch-id="${CHAPTER}"]`).click()
      await answer(page, DRAFT, '恢复本地')
      await waitStatus(page, '已保存')
    })
  })

  it('storage full and the service down, then a reload: the page asks first, and the save goes out once the service answers', async () => {
    await scenario('storage full, failing save, reload', async (context, type) => {
      const page = await editorOn(context)
      await page.evaluate(() => {
        Storage.prototype.setItem = () => {
          throw new DOMException('full', 'QuotaExceededError')
        }
      })
      await fault(h, { method: 'PATCH', path: CHAPTER_PATH, mode: 'reset' })
      await type(page, '存储满时写下的一句。')
      await waitStatus(page, '保存失败 ✗')
      expect(await draftOf(page, CHAPTER)).toBeNull()

      // A reload now would lose the sentence: the page asks, and the author stays.
      let asked = 0
      page.on('dialog', (d) => {
        asked += d.type() === 'beforeunload' ? 1 : 0
        void d.dismiss()
      })
      await page.reload({ timeout: 3_000 }).catch(() => undefined)
      expect(asked).toBe(1)
      // The service comes back: the retry carries the sentence there without another keystroke.
      await clearFaults(h)
      await waitStatus(page, '已保存', 20_000)
    })
  })

  it('the draft question closed without an answer, then typing: the unanswered draft is offered again', async () => {
    await scenario('draft question closed, then typing', async (context, type) => {
      const page = await editorOn(context)
      await type(page, '没来得及保存的旧段落。')
      await page.reload()
      await dialog(page, DRAFT).waitFor()
      await page.keyboard.press('Escape')
      await dialog(page, DRAFT).waitFor({ state: 'detached' })
      await page.locator('.ProseMirror').waitFor()
      await typeAtEnd(page, '关掉提问后写的。')
      await waitStatus(page, '已保存')
      // The older paragraph is in no saved version yet; it must still be there to be offered.
      await page.reload()
      await answer(page, DRAFT, '恢复本地')
      await waitStatus(page, '已保存')
      // Restoring the older draft replaces what was written after it, as the question says.
    })
  })
})
