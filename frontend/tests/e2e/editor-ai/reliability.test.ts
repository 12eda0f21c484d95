import { describe, expect, it } from 'vitest'
import { AUTOSAVE_DELAY_MS } from '@/editor/saveStatus'
import { STREAM_IDLE_LIMIT_MS, STREAM_IDLE_TEXT } from '@/eventStream'
import { answer, asDevice, dialog, recordStatuses, waitStatus } from '../editor-page/editorHelpers'
import { chunkTexts, CONTINUE_PATH, editorText, selectText, toast } from './aiHelpers'
import { CH1, CH2, codePoints, continuing, diffCount, failureToasts, frames, GATED, h, landed, nothingAfter, openAiTab, openChapterRow, openRoute, panel, row, runAll, startContinue, titleIs, until, useInsertRun, type Scene } from './insertScenarios'

// Continue writing: where its pieces land while the author switches, stops, types or composes.
// The stall and the autosave after an error move the page's clock on; the autosave's own timer is
// waited out in real time in continueWriting.test.ts.
useInsertRun()

const CONTINUATION = [
  {
    name: 'a chapter switch during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      await openChapterRow(page, CH2)
      await nothingAfter(page, stream)
      expect(await failureToasts(page)).toBe(0)
    },
  },
  {
    name: 'a tab close during a continuation',
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      await openChapterRow(page, CH2)
      await page.locator('.chapter-tab[data-ch-id="101"]').click()
      await titleIs(page, CH1)
      const stream = await startContinue(page)
      const got = await stream.release(2)
      exp.append(101, got.join(''))
      await landed(page, got)
      await page.locator('.chapter-tab[data-ch-id="101"] .tab-close').click()
      await titleIs(page, CH2)
      expect(await page.locator('.chapter-tab[data-ch-id="101"]').count()).toBe(0)
      await nothingAfter(page, stream)
    },
  },
  {
    name: 'a book switch during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      await page.evaluate(() => (location.hash = '#/editor/2/201'))
      await row(page, '第一章 雨天营业').waitFor()
      await nothingAfter(page, stream)
      await openChapterRow(page, '第一章 雨天营业')
      await frames(page)
    },
  },
  {
    name: '使用远端 during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 2)
      const remote = { name: '远端改过的标题', content: '另一台设备上写的段落。' }
      await asDevice(h).save(101, remote.name, remote.content)
      await page.keyboard.press('Control+s')
      await dialog(page, '远端已被修改').waitFor()
      // A piece arrives while the author reads the question.
      const more = await stream.release(1)
      await page.locator('.continue-toast', { hasText: '已生成' }).waitFor()
      await answer(page, '远端已被修改', '使用远端')
      exp.set(101, remote.name, remote.content)
      await toast(page, '已切换到远端版本').waitFor()
      expect(more).toHaveLength(1)
      await nothingAfter(page, stream)
      expect(await editorText(page)).toBe(remote.content)
    },
  },
  {
    name: 'Escape during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got } = await continuing(page, exp, 2)
      await page.keyboard.press('Escape')
      await toast(page, `已中断（已生成 ${codePoints(got.join(''))} 字）`).waitFor()
      await nothingAfter(page, stream)
      expect(await failureToasts(page)).toBe(0)
    },
  },
  {
    name: 'the author selects text during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got: first } = await continuing(page, exp, 1)
      // The selection is taken by the editor (its hint shows); the next pieces go at its head, replacing nothing.
      await selectText(page, '雾大得')
      await page.locator('.selection-hint').waitFor()
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.insertAfter(101, '雾大得', rest.join(''))
      await toast(page, `续写完成（${codePoints(first.join('') + rest.join(''))} 字）`).waitFor()
    },
  },
  {
    name: 'the author types in the chapter during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1)
      expect(await page.evaluate(() => document.activeElement?.classList.contains('ProseMirror'))).toBe(true)
      const typed = '作者在续写途中写下的一句。'
      await page.keyboard.insertText(typed)
      exp.append(101, typed)
      await until(() => editorText(page), (t) => t.includes(typed), 'the typed sentence')
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
    },
  },
  {
    name: 'the author composes pinyin in the chapter during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream, got: first } = await continuing(page, exp, 1)
      const cdp = await page.context().newCDPSession(page)
      await cdp.send('Input.imeSetComposition', { text: 'qian', selectionStart: 4, selectionEnd: 4 })
      // The rest of the stream, and its end, arrive while the syllables are still being composed.
      const { rest, end } = await stream.finish()
      await frames(page)
      const progress = await page.locator('.continue-toast').allInnerTexts()
      const doneEarly = await page.locator('.n-message', { hasText: '续写完成' }).count()
      await cdp.send('Input.insertText', { text: '前' })
      exp.append(101, '前')
      // Committed: the pieces follow the author's text, and only then is the continuation done.
      exp.append(101, rest.join(''))
      expect(end).toBe('done')
      expect(progress).toEqual([expect.stringContaining(`已生成 ${codePoints(first.join(''))} 字`)])
      expect(doneEarly).toBe(0)
      await toast(page, `续写完成（${codePoints(first.join('') + rest.join(''))} 字）`).waitFor()
      expect(await editorText(page)).not.toContain('qian')
      await cdp.detach()
    },
  },
  {
    name: 'a piece while the author types an @-query',
    run: async ({ page, exp }: Scene) => {
      const { stream, got } = await continuing(page, exp, 1)
      await page.keyboard.type('@沈')
      await page.locator('.mention-dropdown').waitFor()
      // The piece goes before the "@"; the caret stays in the query, so the name goes on there.
      const more = await stream.release(1)
      exp.append(101, more.join(''))
      await landed(page, [...got, ...more])
      await page.keyboard.type('棠')
      const { rest, end } = await stream.finish()
      expect(end).toBe('done')
      exp.append(101, `${rest.join('')}@沈棠`)
      await toast(page, '续写完成').waitFor()
      expect(await editorText(page)).toMatch(/@沈棠\s*$/)
    },
  },
  {
    name: 'the author types in the title during a continuation',
    run: async ({ page, exp }: Scene) => {
      const { stream } = await continuing(page, exp, 1)
      await page.locator('.chapter-title-input').click()
      await page.keyboard.press('End')
      await page.keyboard.insertText('（续）')
      exp.rename(101, `${CH1}（续）`)
      await stream.release(1).then((p) => exp.append(101, p.join('')))
      const { rest } = await stream.finish()
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
      expect(await page.locator('.chapter-title-input').inputValue()).toBe(`${CH1}（续）`)
    },
  },
  {
    name: 'the author types in the AI tab during a continuation',
    run: async ({ page, exp, miss }: Scene) => {
      const { stream } = await continuing(page, exp, 1, () => openAiTab(page))
      const question = '这一段的节奏怎么样'
      await panel(page).locator('.ai-input').click()
      await page.keyboard.insertText(question)
      const { rest } = await stream.finish()
      exp.append(101, rest.join(''))
      await toast(page, '续写完成').waitFor()
      const left = await panel(page).locator('.ai-input').inputValue()
      if (left !== question) miss(diffCount(question, left), 'the AI tab’s input')
    },
  },
  {
    name: 'an error after two pieces',
    clock: true,
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      const statuses = await recordStatuses(page)
      const stream = await startContinue(page, { ...GATED, errorAfter: 2, errorMessage: '模型过载，请稍后' })
      const got = await stream.release(2)
      exp.append(101, got.join(''))
      await toast(page, 'AI 续写失败：模型过载，请稍后').waitFor()
      expect((await stream.entry()).end).toBe('error')
      await page.locator('.continue-toast').waitFor({ state: 'detached' })
      // The partial text is an edit like any other: the chapter is dirty and its autosave takes it
      // (its idle time jumped over on the page's clock).
      await page.clock.fastForward(AUTOSAVE_DELAY_MS)
      await until(statuses, (seen) => seen.some((t) => t.includes('已保存')), 'the autosave')
      expect(await statuses()).toContain('未保存')
    },
  },
  {
    name: 'a stall',
    clock: true,
    run: async ({ page, exp }: Scene) => {
      await openRoute(page, '#/editor/1/101')
      const stream = await startContinue(page, { path: CONTINUE_PATH, stallAfter: 2, chunkDelayMs: 0, times: 1 })
      const entry = await until(() => stream.entry(), (e) => e.end === 'stalled', 'the stall')
      const got = chunkTexts(entry)
      exp.append(101, got.join(''))
      await landed(page, got)
      // Saved first, so no request is in flight when the clock jumps past its time-out.
      await page.keyboard.press('Control+s')
      await waitStatus(page, '已保存')
      expect(await page.locator('.action-continue').isDisabled()).toBe(true)
      await page.clock.fastForward(STREAM_IDLE_LIMIT_MS + 1_000)
      await toast(page, `AI 续写失败：${STREAM_IDLE_TEXT}`).waitFor()
      await page.locator('.continue-toast').waitFor({ state: 'detached' })
      await until(() => stream.entry(), (e) => (e as { left_at?: string | null }).left_at != null, 'the page leaving the stalled stream')
      expect(await page.locator('.action-continue').isDisabled()).toBe(false)
    },
  },
]

describe('AI text lands where it belongs, and nowhere else', () => {
  it('continue writing, cut off, stopped, failing and stalling, with the author busy meanwhile', async () => {
    await runAll(CONTINUATION)
  }, 240_000)
})
