import { describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { answer, fault, serviceCaller } from '../editor-page/editorHelpers'
import { ASK_PATH, caretAfter, CONTINUE_PATH, editorText, popup, selectText, streamLog, toast } from './aiHelpers'
import { askHeldInsert, askInsertMode, bubbles, CH1, CH2, codePoints, continuing, diffCount, frames, h, holdInline, nextStream, noPreview, openAiTab, openChapterRow, openRoute, panel, plain, row, previewRewrite, runAll, until, useInsertRun, type Scene } from './insertScenarios'

// Inline AI and the AI tab: answers that come late or stale, previews, and inserts during a continuation.
useInsertRun()

const INLINE_EDIT = '/api/mobile/notebook/chapters/*/inline-edit'
const STRUCTURE = '/api/mobile/notebook/books/*/structure'

/** The service's result of the next inline edit the page asks for, once the page has it. */
function nextInlineResult(page: Page): Promise<string> {
  return page
    .waitForResponse((r) => r.url().endsWith('/inline-edit'))
    .then(async (r) => ((await r.json()) as { data: { result: string } }).data.result)
}

/** 重写 (by a click, or Enter on the focused button): answers the new result once its preview shows. */
async function redo(page: Page, how: 'click' | 'enter' = 'click'): Promise<string> {
  const result = nextInlineResult(page)
  if (how === 'click') await popup(page).locator('.inline-ai-redo').click()
  else {
    await popup(page).locator('.inline-ai-redo').focus()
    await page.keyboard.press('Enter')
  }
  const text = await result
  await page.locator('.ai-diff-new').waitFor()
  await until(() => popup(page).getAttribute('data-stage'), (st) => st === 'preview', 'the new preview')
  return text
}

/** Selects the second occurrence of a text inside one text node of the editor. */
async function selectSecond(page: Page, needle: string): Promise<void> {
  await page.locator('.ProseMirror').focus()
  await page.evaluate((n) => {
    const walker = document.createTreeWalker(document.querySelector('.ProseMirror')!, NodeFilter.SHOW_TEXT)
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const i = node.textContent!.indexOf(n, node.textContent!.indexOf(n) + n.length)
      if (node.textContent!.indexOf(n) < 0 || i < 0) continue
      const range = document.createRange()
      range.setStart(node, i)
      range.setEnd(node, i + n.length)
      getSelection()!.removeAllRanges()
      getSelection()!.addRange(range)
      return
    }
    throw new Error(`not twice in one text of the editor: ${n}`)
  }, needle)
}

/** An inline edit answered with an empty result: the author's prompt stays, nothing is previewed. */
async function emptyResult(page: Page, miss: Scene['miss'], prompt: string): Promise<void> {
  await page.keyboard.press('Enter')
  await toast(page, 'AI 处理失败：未返回改写结果').waitFor()
  await noPreview(page, miss)
  expect(await popup(page).getAttribute('data-stage')).toBe('idle')
  expect(await popup(page).locator('.inline-ai-input').inputValue()).toBe(prompt)
  await page.keyboard.press('Escape')
  await popup(page).waitFor({ state: 'detached' })
}

/** An inline answer held until the author moved on; then let go, it must show nowhere. */
const LATE = [
  {
    after: 'Escape',
    move: async (page: Page) => {
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
    },
    then: async (page: Page) => expect(await popup(page).count()).toBe(0),
  },
  {
    after: 'Ctrl+K',
    move: async (page: Page) => {
      await caretAfter(page, '天亮以前别下楼。')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
    },
    then: async (page: Page) => {
      expect(await popup(page).getAttribute('data-stage')).toBe('idle')
      expect(await popup(page).locator('.inline-ai-input').inputValue()).toBe('')
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    after: 'a chapter switch',
    move: async (page: Page) => {
      await openChapterRow(page, CH2)
      expect(await popup(page).count()).toBe(0)
    },
    then: async (page: Page) => expect(await popup(page).count()).toBe(0),
  },
].map(({ after, move, then }) => ({
  name: `a late inline answer after ${after}`,
  run: async ({ page, miss }: Scene) => {
    const held = await askHeldInsert(page)
    await move(page)
    await held.answer()
    await noPreview(page, miss)
    await then(page)
  },
}))

/** An inline edit answered with an empty result, in either mode. */
const EMPTY = [
  {
    mode: 'rewrite',
    prompt: '删掉',
    ask: async (page: Page) => {
      await selectText(page, '船老大')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
      await page.keyboard.type('删掉')
    },
  },
  { mode: 'insert', prompt: '加一句环境', ask: (page: Page) => askInsertMode(page, '都看不清。', '加一句环境') },
].map(({ mode, prompt, ask }) => ({
  name: `an empty result in ${mode} mode`,
  run: async ({ page, miss }: Scene) => {
    await openRoute(page, '#/editor/1/101')
    await fault(h, { method: 'POST', path: INLINE_EDIT, times: 1, data: { result: '' } })
    await ask(page)
    await emptyResult(page, miss, prompt)
  },
}))

const INLINE = [
  ...LATE,
  {
    name: 'typing before and at the end of a preview, then accepting',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      const result = await previewRewrite(page, '雾大得', '更紧张')
      await caretAfter(page, '沈棠到')
      await page.keyboard.insertText('【前】')
      exp.insertAfter(101, '沈棠到', '【前】')
      // Right at the end of the struck passage: the typed text stays outside it.
      await caretAfter(page, '雾大得')
      await page.keyboard.insertText('【后】')
      exp.insertAfter(101, '雾大得', '【后】')
      expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
      await page.keyboard.press('Enter')
      await toast(page, '已替换').waitFor()
      exp.replace(101, '雾大得', result)
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'the passage changed while loading',
    run: async ({ page, exp, miss }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await selectText(page, '船老大')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
      await page.keyboard.type('改短')
      const held = await holdInline(page)
      await page.keyboard.press('Enter')
      await held.arrived
      await popup(page).locator('.inline-ai-loading').waitFor()
      await caretAfter(page, '船老')
      await page.keyboard.insertText('某')
      exp.insertAfter(101, '船老', '某')
      await held.answer()
      await toast(page, '原文已改动，请重新选择').waitFor()
      await noPreview(page, miss)
      expect(await popup(page).getAttribute('data-stage')).toBe('idle')
      await page.keyboard.press('Escape')
      await popup(page).waitFor({ state: 'detached' })
    },
  },
  {
    name: 'an Enter that commits pinyin while a preview shows',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      const result = await previewRewrite(page, '雾大得', '更紧张')
      const paragraphs = await page.locator('.ProseMirror p').count()
      await caretAfter(page, '沈棠到')
      await page.evaluate(() => {
        const w = window as unknown as { __keys: { key: string; composing: boolean }[] }
        w.__keys = []
        window.addEventListener('keydown', (e) => w.__keys.push({ key: e.key, composing: e.isComposing }), true)
      })
      // A real composition: the syllables are shown, the Enter that commits them comes while composing.
      const cdp = await page.context().newCDPSession(page)
      const enter = { key: 'Enter', code: 'Enter', windowsVirtualKeyCode: 13, nativeVirtualKeyCode: 13 }
      const composeWithEnter = async (syllables: string, committed: string) => {
        await cdp.send('Input.imeSetComposition', { text: syllables, selectionStart: syllables.length, selectionEnd: syllables.length })
        await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...enter })
        await cdp.send('Input.insertText', { text: committed })
        await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...enter })
        await frames(page)
      }
      await composeWithEnter('qian', '前')
      exp.insertAfter(101, '沈棠到', '前')
      // Once more right at the end of the struck passage, beside the previewed text.
      await caretAfter(page, '雾大得')
      await composeWithEnter('hou', '后')
      exp.insertAfter(101, '雾大得', '后')
      const keys = await page.evaluate(() => (window as unknown as { __keys: unknown[] }).__keys)
      expect(keys).toEqual([
        { key: 'Enter', composing: true },
        { key: 'Enter', composing: true },
      ])
      // Not accepted: the preview still shows over exactly the passage, and the committed text is where it was typed.
      expect(await popup(page).getAttribute('data-stage')).toBe('preview')
      expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
      expect(await page.locator('.n-message', { hasText: '已替换' }).count()).toBe(0)
      expect(await editorText(page)).toContain('沈棠到前雾港的那天，雾大得')
      expect(await page.locator('.ProseMirror p').count()).toBe(paragraphs)
      // The next Enter, composing nothing, accepts.
      await page.keyboard.press('Enter')
      await toast(page, '已替换').waitFor()
      exp.replace(101, '雾大得', result)
      await cdp.detach()
    },
  },
  {
    name: '重写 in insert mode after typing before the caret',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await askInsertMode(page, '都看不清。', '加一句环境')
      const first = nextInlineResult(page)
      await page.keyboard.press('Enter')
      await first
      await page.locator('.ai-diff-new').waitFor()
      await caretAfter(page, '沈棠到')
      await page.keyboard.insertText('【前】')
      exp.insertAfter(101, '沈棠到', '【前】')
      const result = await redo(page)
      await popup(page).locator('.inline-ai-accept').click()
      await toast(page, `已插入 ${codePoints(result)} 字`).waitFor()
      exp.insertAfter(101, '都看不清。', result)
    },
  },
  {
    name: '重写 in rewrite mode after typing before the passage',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await previewRewrite(page, '船老大', '改短')
      await caretAfter(page, '沈棠到')
      await page.keyboard.insertText('【前】')
      exp.insertAfter(101, '沈棠到', '【前】')
      const result = await redo(page)
      expect(await page.locator('.ai-diff-old').innerText()).toBe('船老大')
      await popup(page).locator('.inline-ai-accept').click()
      await toast(page, '已替换').waitFor()
      exp.replace(101, '船老大', result)
    },
  },
  {
    name: '重写 on the second of two equal passages after typing before them',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await caretAfter(page, '都看不清。')
      await page.keyboard.insertText('好的好的')
      exp.insertAfter(101, '都看不清。', '好的好的')
      await selectSecond(page, '好的')
      await page.keyboard.press('Control+k')
      await popup(page).locator('.inline-ai-input').waitFor()
      await page.keyboard.type('换个说法')
      const first = nextInlineResult(page)
      await page.keyboard.press('Enter')
      await first
      await page.locator('.ai-diff-new').waitFor()
      // Two characters before the pair: the old place of the passage is now the first "好的".
      await caretAfter(page, '都看不清。')
      await page.keyboard.insertText('嗯嗯')
      exp.insertAfter(101, '都看不清。', '嗯嗯')
      const result = await redo(page)
      await popup(page).locator('.inline-ai-accept').click()
      await toast(page, '已替换').waitFor()
      exp.replace(101, '好的好的', `好的${result}`)
    },
  },
  {
    name: 'Enter on a focused 拒绝',
    run: async ({ page, miss }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await previewRewrite(page, '雾大得', '更紧张')
      await popup(page).locator('.inline-ai-reject').focus()
      await page.keyboard.press('Enter')
      await popup(page).waitFor({ state: 'detached' })
      await noPreview(page, miss)
      expect(await page.locator('.n-message', { hasText: '已替换' }).count()).toBe(0)
    },
  },
  {
    name: 'Enter on a focused 重写',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await previewRewrite(page, '雾大得', '更紧张')
      const result = await redo(page, 'enter')
      expect(await page.locator('.n-message', { hasText: '已替换' }).count()).toBe(0)
      expect(await page.locator('.ai-diff-old').innerText()).toBe('雾大得')
      await popup(page).locator('.inline-ai-accept').click()
      await toast(page, '已替换').waitFor()
      exp.replace(101, '雾大得', result)
    },
  },
  ...EMPTY,
]

/** Starts a gated continuation from the AI tab's Edit or Agent pane and lets one piece out. */
async function tabStreamStarted(page: Page, mode: 'Edit' | 'Agent') {
  await openAiTab(page, mode)
  const before = (await streamLog(h)).length
  await h.control('/__control/streams', { path: CONTINUE_PATH, gate: true, chunkDelayMs: 0, times: 1 })
  if (mode === 'Edit') await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
  else {
    await panel(page).locator('.ai-goal').fill('让她发现信的秘密')
    await panel(page).locator('.ai-advance').click()
  }
  const stream = await nextStream(before)
  await stream.release(1)
  return stream
}

const SWITCHES = (['Edit', 'Agent'] as const).map((mode) => ({
  name: `a chapter switch during an ${mode} stream`,
  run: async ({ page, exp }: Scene) => {
    await openRoute(page, '#/editor/1/101')
    const stream = await tabStreamStarted(page, mode)
    await openChapterRow(page, CH2)
    // It runs on for its chapter, and what it offers is the whole of it.
    const { end } = await stream.finish()
    expect(end).toBe('done')
    const whole = (await stream.texts()).join('')
    await openChapterRow(page, CH1)
    await panel(page).locator(mode === 'Edit' ? '.ai-insert' : '.ai-adopt').click()
    exp.append(101, whole)
    await toast(page, `已插入到章末（${codePoints(whole)} 字）`).waitFor()
  },
}))

const DOCK = [
  ...SWITCHES,
  {
    name: 'an AI tab insert while the book’s structure failed to load',
    run: async ({ page, exp }: Scene) => {
      await fault(h, { method: 'GET', path: STRUCTURE, status: 503 })
      await openRoute(page, '#/editor/1/101')
      expect(await row(page, CH1).count()).toBe(0)
      await openAiTab(page, 'Edit')
      const before = (await streamLog(h)).length
      await h.control('/__control/streams', { path: CONTINUE_PATH, chunkDelayMs: 0, times: 1 })
      await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
      const stream = await nextStream(before)
      await panel(page).locator('.ai-insert').click()
      const result = (await stream.texts()).join('')
      exp.append(101, result)
      await toast(page, `已插入到章末（${codePoints(result)} 字）`).waitFor()
      await panel(page).locator('.ai-insert').waitFor({ state: 'detached' })
    },
  },
  {
    name: 'an entity tab insert while the book’s structure failed to load',
    run: async ({ page, exp }: Scene) => {
      await serviceCaller(h)('POST', '/api/mobile/notebook/books/1/scan', {})
      await fault(h, { method: 'GET', path: STRUCTURE, status: 503 })
      await openRoute(page, '#/editor/1/101')
      expect(await row(page, CH1).count()).toBe(0)
      await page.locator('.rail-tab', { hasText: '人物' }).click()
      const card = page.locator('.tool-dock-panel .found-card').first()
      await card.waitFor()
      const name = await card.locator('.card-name').innerText()
      await card.locator('.card-insert').click()
      exp.append(101, name)
      await toast(page, `已插入到章末（${codePoints(name)} 字）`).waitFor()
    },
  },
  {
    name: 'an Ask answer after a chapter switch',
    run: async ({ page, miss }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await openAiTab(page)
      const before = (await streamLog(h)).length
      await h.control('/__control/streams', { path: ASK_PATH, gate: true, chunkDelayMs: 0, times: 1 })
      const question = '伏笔有哪些？'
      await panel(page).locator('.ai-chip', { hasText: question }).click()
      const stream = await nextStream(before)
      await stream.release(1)
      await until(() => bubbles(page), (b) => b.length === 2 && b[1] !== '…', 'the first piece of the answer')
      await openChapterRow(page, CH2)
      const { end } = await stream.finish()
      expect(end).toBe('done')
      const answerText = (await stream.texts()).join('')
      await frames(page)
      const shown = await bubbles(page)
      // Any of the answer shown for the other chapter is AI text where it does not belong.
      const wrong = shown.filter((b) => b !== question && b !== '…').reduce((n, b) => n + codePoints(plain(b)), 0)
      if (wrong) miss(wrong, 'the answer shown for another chapter')
      // Back on its chapter, the answer is there, from the chapter's history.
      await openChapterRow(page, CH1)
      const back = await until(() => bubbles(page), (b) => b.length >= 2, 'the history of chapter 101').catch(() => [] as string[])
      const missing = diffCount(plain(answerText), plain(back.at(-1) ?? ''))
      if (missing) miss(missing, 'the answer missing from its chapter’s history')
      expect(back.at(-2)).toBe(question)
    },
  },
  {
    name: 'an Edit result offered to another chapter',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await openAiTab(page, 'Edit')
      const before = (await streamLog(h)).length
      await h.control('/__control/streams', { path: CONTINUE_PATH, chunkDelayMs: 0, times: 1 })
      await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
      const stream = await nextStream(before)
      await panel(page).locator('.ai-insert').waitFor()
      const result = (await stream.texts()).join('')
      await openChapterRow(page, CH2)
      await panel(page).locator('.ai-insert').click()
      await answer(page, '插入到另一章？', '取消')
      await frames(page)
      await panel(page).locator('.ai-insert').click()
      await answer(page, '插入到另一章？', '插入')
      exp.append(102, result)
      await toast(page, `已插入到章末（${codePoints(result)} 字）`).waitFor()
    },
  },
  {
    name: 'a dock insert during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1, () => openAiTab(page, 'Edit'))
      const cursorAt = exp.length(101)
      // The tab's own continuation runs on a plain stream beside the gated one.
      await h.control('/__control/streams', { path: CONTINUE_PATH, chunkDelayMs: 0, times: 1 })
      await panel(page).locator('.ai-btn', { hasText: '短续 200 字' }).click()
      const edit = await nextStream(stream.index + 1)
      await panel(page).locator('.ai-insert').waitFor()
      expect((await edit.entry()).end).toBe('done')
      const dockText = (await edit.texts()).join('')
      await panel(page).locator('.ai-insert').click()
      exp.append(101, dockText)
      await toast(page, `已插入到章末（${codePoints(dockText)} 字）`).waitFor()
      // The continuation goes on at the cursor, which the dock's text did not move.
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.insertAt(101, cursorAt, rest.join(''))
      await toast(page, '续写完成').waitFor()
    },
  },
]

describe('AI text lands where it belongs, and nowhere else', () => {
  it('inline AI answers late, stale, empty, or previewed while the author types, and asked again', async () => {
    await runAll(INLINE)
  }, 360_000)

  it('the AI tab’s answers and inserts, across a switch, with the structure missing, and during a continuation', async () => {
    await runAll(DOCK)
  }, 240_000)
})
