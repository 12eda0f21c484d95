import { describe, expect, it } from 'vitest'
import { By, colourCount, Key, type Lane } from './harness'
import { useLane } from './useLane'

// The tool dock, inline AI and continue writing in the authors' engine: the main roads only.

let lane: Lane

useLane(
  (l) => (lane = l),
  async () => {
    await lane.control('/__control/faults', undefined, 'DELETE')
    // A chapter changed by the test before was not always saved yet: its draft would be offered back.
    await lane.driver
      .executeScript(() => Object.keys(localStorage).filter((k) => k.startsWith('quillora_draft_')).forEach((k) => localStorage.removeItem(k)))
      .catch(() => undefined)
    await lane.signIn()
    await lane.open('#/editor/1/101')
    await lane.find('.ProseMirror')
    await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.length)
  },
)

const editorText = () => lane.driver.executeScript<string>(() => document.querySelector('.ProseMirror')!.textContent)

/** Selects a text of the editor, as a mouse selection would. */
async function selectText(needle: string): Promise<void> {
  await lane.driver.executeScript((n: string) => {
    const root = document.querySelector('.ProseMirror') as HTMLElement
    root.focus()
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.textContent!.indexOf(n)
      if (i < 0) continue
      const range = document.createRange()
      range.setStart(node, i)
      range.setEnd(node, i + n.length)
      getSelection()!.removeAllRanges()
      getSelection()!.addRange(range)
      return
    }
  }, needle)
}

describe('editor AI in the shell', () => {
  it('rewrites a selection through the hint and the preview, and Enter accepts it', async () => {
    await selectText('雾大得')
    await lane.click('.selection-hint')
    await lane.find('.inline-ai-input')
    await lane.driver.actions().sendKeys('更紧张', Key.ENTER).perform()
    await lane.find('.ai-diff-new')
    const shown = await lane.driver.executeScript<string>(() => document.querySelector('.ai-diff-new')!.textContent)
    expect(colourCount(await lane.screenshot('inline-ai-preview-light'))).toBeGreaterThan(20)
    await lane.driver.actions().sendKeys(Key.ENTER).perform()
    await lane.toastShown('已替换')
    expect(await editorText()).toContain(`${shown}连码头的缆绳都看不清。`)
  })

  it('continues at the chapter’s end with the progress toast, and Esc stops it', async () => {
    await lane.control('/__control/streams', { path: '/api/mobile/notebook/chapters/*/continue', gate: true, chunkDelayMs: 0, times: 1 })
    const before = await editorText()
    await lane.click('.action-continue')
    await lane.find('.continue-toast')
    await lane.control('/__control/streams/release', { count: 2 })
    await lane.waitFor((b: string) => (document.querySelector('.ProseMirror')!.textContent ?? '').length > b.length, undefined, before)
    expect(colourCount(await lane.screenshot('continue-toast-light'))).toBeGreaterThan(20)
    await lane.driver.actions().sendKeys(Key.ESCAPE).perform()
    await lane.toastShown('已中断')
    const stopped = await editorText()
    await lane.control('/__control/streams/release', { count: 1000 })
    await lane.nextFrames()
    expect(await editorText()).toBe(stopped)
    expect(stopped.startsWith(before)).toBe(true)
  })

  it('a continuation at a caret scrolled out of view above keeps the text the author reads in place', async () => {
    // A chapter several screens long, so the view can sit far below the caret.
    const { token } = await lane.control<{ token: string }>('/__control/token', { userId: 1 })
    const sentence = '雨下了一整夜，青石板上积起一层薄薄的水光，巷口的灯笼在风里摇晃。'
    const content = Array.from({ length: 60 }, (_, i) => `第${i + 1}段。${sentence.repeat(3)}`).join('\n\n')
    const res = await fetch(`${lane.origin}/api/mobile/notebook/chapters/101`, {
      method: 'PATCH',
      headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${token}` },
      body: JSON.stringify({ name: '第一章 起雾的早晨', content, force: true }),
    })
    expect(res.ok).toBe(true)
    await lane.open('#/editor/1/101')
    await lane.waitFor(() => document.querySelector('.ProseMirror')?.textContent?.includes('第60段'))

    await lane.control('/__control/streams', { path: '/api/mobile/notebook/chapters/*/continue', gate: true, chunkDelayMs: 0, times: 1 })
    await lane.click('.action-continue')
    await lane.find('.continue-toast')
    // The author puts the caret back in the chapter's first paragraph, then reads on near its end.
    const textAbove = async () => (await editorText()).indexOf('第50段')
    const aboveBefore = await textAbove()
    await lane.click('.ProseMirror > p')
    await lane.waitFor(() => getSelection()!.anchorNode?.parentElement?.closest('.ProseMirror > p') === document.querySelector('.ProseMirror > p'))
    await lane.nextFrames()
    const read = () =>
      lane.driver.executeScript<{ top: number; scrolled: number }>(() => {
        const area = document.querySelector('.editor-area')!
        const para = [...document.querySelectorAll('.ProseMirror > p')].find((p) => p.textContent!.startsWith('第50段'))!
        return { top: para.getBoundingClientRect().top - area.getBoundingClientRect().top, scrolled: area.scrollTop }
      })
    await lane.driver.executeScript(() => {
      const area = document.querySelector('.editor-area')!
      const para = [...document.querySelectorAll('.ProseMirror > p')].find((p) => p.textContent!.startsWith('第50段'))!
      area.scrollTop += para.getBoundingClientRect().top - area.getBoundingClientRect().top - 100
    })
    await lane.nextFrames()
    const before = await read()
    expect(before.scrolled).toBeGreaterThan(0)

    await lane.control('/__control/streams/release', { count: 1000 })
    await lane.toastShown('续写完成')
    await lane.nextFrames()
    expect(await textAbove()).toBeGreaterThan(aboveBefore + 150)
    // The pieces went in at the caret, lines above the view grew, and the paragraph read stays put.
    const after = await read()
    expect(after.scrolled).toBeGreaterThan(before.scrolled)
    expect(Math.abs(after.top - before.top)).toBeLessThanOrEqual(2)
  })

  it('asks the AI tab with a chip and inserts an Edit continuation at the chapter’s end', async () => {
    await lane.click(By.xpath("//button[contains(@class,'rail-tab')][contains(.,'AI 助手')]"))
    await lane.click('.ai-chip')
    await lane.waitFor(() => document.querySelectorAll('.ai-bubble.is-assistant').length === 1 && !document.querySelector('.ai-stop'))
    expect(await lane.driver.executeScript(() => document.querySelector('.ai-bubble.is-assistant')?.textContent)).toContain('关于「')
    expect(colourCount(await lane.screenshot('tool-dock-light'))).toBeGreaterThan(20)

    await lane.click(By.css('.ai-mode[data-mode="edit"]'))
    await lane.click(By.xpath("//button[contains(.,'短续 200 字')]"))
    await lane.click('.ai-insert')
    await lane.toastShown('已插入到章末（200 字）')
  })
})
