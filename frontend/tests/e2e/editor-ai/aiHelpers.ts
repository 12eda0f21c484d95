import type { Page } from 'playwright-core'
import { AUTOSAVE_DELAY_MS } from '@/editor/saveStatus'
import type { Harness } from '../harness'

export const CONTINUE_PATH = '/api/mobile/notebook/chapters/*/continue'
export const ASK_PATH = '/api/mobile/notebook/chapters/*/ask'

export const editorText = (page: Page) => page.locator('.ProseMirror').innerText()
export const popup = (page: Page) => page.locator('.inline-ai-popup')
export const toast = (page: Page, text: string) => page.locator('.n-message', { hasText: text })

/** Selects the first occurrence of a text inside the editor, as a mouse selection would. */
export async function selectText(page: Page, needle: string): Promise<void> {
  await page.locator('.ProseMirror').focus()
  await page.evaluate((n) => {
    const root = document.querySelector('.ProseMirror')!
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.textContent!.indexOf(n)
      if (i < 0) continue
      const range = document.createRange()
      range.setStart(node, i)
      range.setEnd(node, i + n.length)
      const sel = getSelection()!
      sel.removeAllRanges()
      sel.addRange(range)
      return
    }
    throw new Error(`not in the editor: ${n}`)
  }, needle)
}

/** Puts the caret right after a text inside the editor. */
export async function caretAfter(page: Page, needle: string): Promise<void> {
  await page.locator('.ProseMirror').focus()
  await page.evaluate((n) => {
    const root = document.querySelector('.ProseMirror')!
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.textContent!.indexOf(n)
      if (i < 0) continue
      getSelection()!.collapse(node, i + n.length)
      return
    }
    throw new Error(`not in the editor: ${n}`)
  }, needle)
}

interface StreamLogEntry {
  path: string
  body: Record<string, unknown>
  pieces: string[]
  end: string | null
}

/**
 * Every later stream on the path hands out its pieces 2 ms apart instead of the stand-in's 40, until
 * the next reset. The first matching script wins, so this goes after any script meant for the next stream.
 */
export const quickStreams = (h: Harness, path: string) => h.control('/__control/streams', { path, chunkDelayMs: 2 })

/**
 * On the page's installed clock: jumps over the autosave's idle time and waits until nothing is
 * unsaved. The installed clock still flows, so the save may have gone out on its own already;
 * saved and back to idle both count.
 */
export async function autosaveOnClock(page: Page): Promise<void> {
  await page.clock.fastForward(AUTOSAVE_DELAY_MS)
  await page.waitForFunction(() => {
    const text = document.querySelector('.sync-status')?.textContent ?? ''
    return (text.includes('已保存') || text.includes('云同步')) && !document.querySelector('.tab-dirty-dot')
  })
}

export const streamLog = (h: Harness) => h.control<StreamLogEntry[]>('/__control/streams/log')

/** The text contents a stream has written so far, in order. */
export function chunkTexts(entry: StreamLogEntry): string[] {
  const out: string[] = []
  for (const raw of entry.pieces) {
    for (const line of raw.split('\n')) {
      if (!line.startsWith('data: ')) continue
      try {
        const event = JSON.parse(line.slice(6))
        if (event.type === 'chunk' && typeof event.content === 'string') out.push(event.content)
      } catch {
        // "[DONE]"
      }
    }
  }
  return out
}

/** Lets `count` gated pieces go and waits until the stream has written them. */
export async function release(h: Harness, count: number, written: number): Promise<string[]> {
  await h.control('/__control/streams/release', { count })
  for (;;) {
    const entry = (await streamLog(h)).at(-1)
    const texts = entry ? chunkTexts(entry) : []
    if (texts.length >= written || entry?.end) return texts
    await new Promise((r) => setTimeout(r, 20))
  }
}

/** Bodies the page sent to a path, from the request log. */
export async function sentBodies(h: Harness, path: string): Promise<Record<string, unknown>[]> {
  const entries = await h.control<{ path: string; body: unknown; method: string }[]>(`/__control/log?path=${encodeURIComponent(path)}`)
  return entries.filter((e) => e.method === 'POST').map((e) => e.body as Record<string, unknown>)
}
