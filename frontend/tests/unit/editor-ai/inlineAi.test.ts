import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import InlineAiPopup from '@/components/editor-ai/InlineAiPopup.vue'
import { EnvelopeCodeError } from '@/errors'
import { createRecordingToast } from '@/services/toast'
import {
  createInlineAi,
  dragClamp,
  hintPlacement,
  popupPlacement,
  previewPlacement,
  STALE_PASSAGE,
  STALE_PREVIEW,
  type InlineAiCalls,
  type InlineAiEditor,
} from '@/editor/inlineAi'

const WIN = { width: 1200, height: 800 }

describe('where the popup and the hint go', () => {
  it.each([
    ['beside the caret', { x: 300, y: 200 }, { x: 300, y: 206 }],
    ['not past the left edge', { x: 5, y: 200 }, { x: 20, y: 206 }],
    ['400 px before the right edge', { x: 1190, y: 200 }, { x: 800, y: 206 }],
    ['240 px above the bottom', { x: 300, y: 790 }, { x: 300, y: 560 }],
    ['centred without a caret', null, { x: 410, y: 120 }],
  ])('popup %s', (_name, caret, expected) => {
    expect(popupPlacement(caret, WIN)).toEqual(expected)
  })

  it.each([
    ['inside', { x: 100, y: 100 }, { x: 100, y: 100 }],
    ['past the right edge stops 320 px before it', { x: 1150, y: 100 }, { x: 880, y: 100 }],
    ['past the bottom stops 80 px above it', { x: 100, y: 900 }, { x: 100, y: 720 }],
    ['above and left of the window', { x: -40, y: -10 }, { x: 0, y: 0 }],
  ])('drag %s', (_name, at, expected) => {
    expect(dragClamp(at, WIN)).toEqual(expected)
  })

  it.each([
    ['1 character: none', '甲', { x: 300, y: 200 }, null],
    ['2 characters: below the caret', '甲乙', { x: 300, y: 200 }, { x: 235, y: 208 }],
    ['2 code points of a rare script', '𠀀𠀁', { x: 300, y: 200 }, { x: 235, y: 208 }],
    ['no caret: none', '甲乙', null, null],
    ['kept inside the window', '甲乙', { x: 1190, y: 790 }, { x: 1050, y: 750 }],
  ])('hint with %s', (_name, text, caret, expected) => {
    expect(hintPlacement(text, caret, WIN)).toEqual(expected)
  })

  it('moves out of the text’s way with a preview', () => {
    expect(previewPlacement(WIN)).toEqual({ x: 840, y: 90 })
    expect(previewPlacement({ width: 300, height: 500 })).toEqual({ x: 20, y: 90 })
  })
})

/** A one-paragraph editor over a string; positions are string offsets, edits map the tracked ranges. */
function fakeEditor(initial: string, select: [number, number]) {
  let text = initial
  let sel = select
  let diff: { from: number; to: number; text: string } | null = null
  const trackers = new Set<{ from: number; to: number }>()
  const mapPos = (p: number, at: number, removed: number, added: number, assoc: 1 | -1) =>
    p < at || (p === at && assoc < 0) ? p : p >= at + removed ? p - removed + added : at + (assoc > 0 ? added : 0)
  let caretReads = 0
  const ed: InlineAiEditor & {
    text(): string
    edit(at: number, removed: number, added: string): void
    diff(): typeof diff
    caretReads(): number
  } = {
    getSelectionText: () => text.slice(sel[0], sel[1]),
    getSelectionRange: () => ({ from: sel[0], to: sel[1] }),
    getContextBeforeCursor: (n = 1000) => text.slice(Math.max(0, sel[0] - n), sel[0]),
    getCursorScreenPos: () => (caretReads++, { x: 300, y: 200 }),
    caretReads: () => caretReads,
    showAiDiff: (from, to, newText) => void (diff = { from, to, text: newText }),
    acceptAiDiff: () => {
      if (!diff) return false
      text = text.slice(0, diff.from) + diff.text + text.slice(diff.to)
      diff = null
      return true
    },
    rejectAiDiff: () => void (diff = null),
    hasPendingAiDiff: () => diff !== null,
    pendingAiDiffRange: () => (diff ? { from: diff.from, to: diff.to } : null),
    trackRange: (from, to) => {
      const t = { from, to }
      trackers.add(t)
      return { range: () => (trackers.has(t) ? { ...t } : null), release: () => void trackers.delete(t) }
    },
    textBetween: (from, to) => text.slice(Math.max(0, from), Math.max(0, to)),
    text: () => text,
    diff: () => diff,
    edit(at, removed, added) {
      text = text.slice(0, at) + added + text.slice(at + removed)
      for (const t of trackers) {
        t.from = mapPos(t.from, at, removed, added.length, 1)
        t.to = Math.max(t.from, mapPos(t.to, at, removed, added.length, -1))
      }
      if (diff) {
        diff.from = mapPos(diff.from, at, removed, added.length, 1)
        diff.to = Math.max(diff.from, mapPos(diff.to, at, removed, added.length, -1))
      }
    },
  }
  return ed
}

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

function setup(opts: { text?: string; select?: [number, number]; scenes?: () => Promise<{ items: never[] }> } = {}) {
  const editor = fakeEditor(opts.text ?? '雨夜里她走上楼。灯灭了。', opts.select ?? [3, 7])
  const toast = createRecordingToast()
  const answers: ReturnType<typeof deferred<unknown>>[] = []
  const sent: unknown[][] = []
  let chapter: number | null = 1
  let generation = 0
  let sceneLoads = 0
  const calls: InlineAiCalls = {
    inlineEdit: (...args) => {
      sent.push(['edit', ...args])
      const d = deferred<unknown>()
      answers.push(d)
      return d.promise as never
    },
    applyScene: (...args) => {
      sent.push(['scene', ...args])
      const d = deferred<unknown>()
      answers.push(d)
      return d.promise as never
    },
    listAiScenes: () => {
      sceneLoads++
      return opts.scenes ? opts.scenes() : Promise.resolve({ items: [{ id: 1, slug: 'tension', name: '加强紧张感' }] as never[] })
    },
  }
  const ai = createInlineAi({
    calls,
    toast,
    chapterId: () => chapter,
    textGeneration: () => generation,
    editor: () => editor,
    viewport: () => WIN,
    focusInput: () => {},
  })
  return {
    ai,
    editor,
    toast,
    sent,
    last: () => answers[answers.length - 1]!,
    setChapter: (id: number | null) => (chapter = id),
    /** The text changes hands without the page's hook reaching the popup. */
    handOver: () => generation++,
    sceneLoads: () => sceneLoads,
    shown: () => toast.shown.map((t) => `${t.kind}:${t.text}`),
  }
}
const settle = () => new Promise((r) => setTimeout(r, 0))

describe('the inline AI popup', () => {
  it('rewrites the selection: idle → loading → preview → accepted, toasting the replacement', async () => {
    const t = setup()
    t.ai.open()
    expect(t.ai.state).toMatchObject({ visible: true, stage: 'idle', mode: 'rewrite', selection: '她走上楼', selectionFrom: 3, selectionTo: 7 })
    expect(t.ai.state.context).toBe('雨夜里')
    t.ai.state.prompt = '  更紧张 '
    const sending = t.ai.send()
    expect(t.ai.stage()).toBe('loading')
    expect(t.sent[0]).toEqual(['edit', 1, '更紧张', '她走上楼', '雨夜里'])
    t.last().resolve({ result: '她冲上楼' })
    await sending
    expect(t.ai.state).toMatchObject({ stage: 'preview', x: 840, y: 90 })
    expect(t.editor.diff()).toEqual({ from: 3, to: 7, text: '她冲上楼' })
    t.ai.accept()
    expect(t.editor.text()).toBe('雨夜里她冲上楼。灯灭了。')
    expect(t.ai.stage()).toBe('closed')
    expect(t.shown()).toEqual(['success:已替换'])
  })

  it('inserts at the caret without a selection and counts the inserted characters', async () => {
    const t = setup({ select: [3, 3] })
    t.ai.open()
    expect(t.ai.state.mode).toBe('insert')
    t.ai.state.prompt = '加一句'
    const sending = t.ai.send()
    t.last().resolve({ result: '一二三四五六七八九十壹贰' })
    await sending
    t.ai.accept()
    expect(t.editor.text()).toBe('雨夜里一二三四五六七八九十壹贰她走上楼。灯灭了。')
    expect(t.shown()).toEqual(['success:已插入 12 字'])
  })

  it('maps the selection through typing made while loading, and refuses a passage that changed', async () => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    let sending = t.ai.send()
    t.editor.edit(0, 0, '前')
    sending = (t.last().resolve({ result: '新' }), sending)
    await sending
    expect(t.editor.diff()).toEqual({ from: 4, to: 8, text: '新' })
    t.ai.close()
    expect(t.editor.diff()).toBeNull()

    t.ai.open()
    t.ai.state.prompt = '改'
    sending = t.ai.send()
    t.editor.edit(6, 1, '跑') // "她走上楼" (after "前") → "她走跑楼"
    t.last().resolve({ result: '新' })
    await sending
    expect(t.editor.diff()).toBeNull()
    expect(t.ai.state).toMatchObject({ visible: true, stage: 'idle', prompt: '改' })
    expect(t.shown()).toEqual([`warning:${STALE_PASSAGE}`])
  })

  it.each([
    ['Escape', (t: ReturnType<typeof setup>) => t.ai.close()],
    ['Ctrl+K again', (t: ReturnType<typeof setup>) => t.ai.open()],
    ['a chapter switch', (t: ReturnType<typeof setup>) => (t.setChapter(2), t.ai.handOver())],
    ['a chapter switch without the hook', (t: ReturnType<typeof setup>) => t.setChapter(2)],
  ])('drops a late answer after %s', async (_name, act) => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const sending = t.ai.send()
    act(t)
    t.last().resolve({ result: '迟到的答案' })
    await sending
    expect(t.editor.diff()).toBeNull()
    expect(t.ai.state.stage).not.toBe('preview')
    expect(t.shown()).toEqual([])
  })

  it.each<[string, [number, number], { reject: unknown } | { resolve: unknown }, string]>([
    ['a service message', [3, 7], { reject: new EnvelopeCodeError(500, '额度用完了') }, 'AI 处理失败：额度用完了'],
    ['an answer without a text result', [3, 7], { resolve: { result: 42 } }, 'AI 处理失败：未返回改写结果'],
    ['an empty result in rewrite mode', [3, 7], { resolve: { result: '' } }, 'AI 处理失败：未返回改写结果'],
    ['a blank result in rewrite mode', [3, 7], { resolve: { result: ' \n ' } }, 'AI 处理失败：未返回改写结果'],
    ['an empty result in insert mode', [3, 3], { resolve: { result: '' } }, 'AI 处理失败：未返回改写结果'],
  ])('fails with %s, keeping the prompt', async (_name, select, answer, toastText) => {
    const t = setup({ select })
    t.ai.open()
    t.ai.state.prompt = '改一改'
    const sending = t.ai.send()
    if ('reject' in answer) t.last().reject(answer.reject)
    else t.last().resolve(answer.resolve)
    await sending
    expect(t.ai.state).toMatchObject({ visible: true, stage: 'idle', prompt: '改一改' })
    expect(t.editor.diff()).toBeNull()
    expect(t.shown()).toEqual([`error:${toastText}`])
  })

  it('applies a scene with the scene name as the prompt, and redo asks the inline edit with it', async () => {
    const t = setup()
    t.ai.open()
    let run = t.ai.applyScene('tension')
    expect(t.sent[0]).toEqual(['scene', 1, 'tension', '她走上楼', '雨夜里'])
    t.last().resolve({ result: 'A', scene: { name: '加强紧张感' } })
    await run
    expect(t.ai.state).toMatchObject({ stage: 'preview', prompt: '加强紧张感' })
    run = t.ai.redo()
    expect(t.editor.diff()).toBeNull()
    expect(t.sent[1]).toEqual(['edit', 1, '加强紧张感', '她走上楼', '雨夜里'])
    t.last().resolve({ result: 'B' })
    await run
    expect(t.editor.diff()?.text).toBe('B')
  })

  it.each<[string, string, [number, number], (t: ReturnType<typeof setup>) => void, string[]]>([
    // Text typed before the passage moves it; the redo goes where the preview is now.
    ['insert mode after typing before the caret', '开头。结尾。', [3, 3], (t) => t.editor.edit(0, 0, '序'), ['序开头。', '结尾。']],
    ['rewrite mode after typing before the passage', '开头。雨夜。', [3, 6], (t) => t.editor.edit(0, 0, '序'), ['序开头。', '']],
    ['the second of two equal passages after typing before it', '好的好的', [2, 4], (t) => t.editor.edit(0, 0, '嗯'), ['嗯好的', '']],
  ])('重写 in %s asks again for the passage where the preview stands', async (_n, text, select, typed, [before, after]) => {
    const t = setup({ text, select })
    t.ai.open()
    t.ai.state.prompt = '改'
    let run = t.ai.send()
    t.last().resolve({ result: '甲' })
    await run
    typed(t)
    run = t.ai.redo()
    t.last().resolve({ result: '乙' })
    await run
    expect(t.shown()).toEqual([])
    t.ai.accept()
    expect(t.editor.text()).toBe(`${before}乙${after}`)
  })

  it('a redo on a preview that went away asks nothing and says so', async () => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const run = t.ai.send()
    t.last().resolve({ result: '新' })
    await run
    t.editor.rejectAiDiff()
    await t.ai.redo()
    expect(t.sent).toHaveLength(1)
    expect(t.ai.state).toMatchObject({ visible: true, stage: 'idle', prompt: '改' })
    expect(t.shown()).toEqual([`warning:${STALE_PREVIEW}`])
  })

  it('drops an answer once the editor’s text changed hands, even on the same chapter', async () => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const run = t.ai.send()
    t.handOver()
    t.last().resolve({ result: '迟到的答案' })
    await run
    expect(t.editor.diff()).toBeNull()
    expect(t.ai.state.stage).not.toBe('preview')
  })

  it('says the preview is gone when accepting changes nothing', async () => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const sending = t.ai.send()
    t.last().resolve({ result: '新' })
    await sending
    t.editor.rejectAiDiff()
    t.ai.accept()
    expect(t.ai.state).toMatchObject({ visible: true, stage: 'idle' })
    expect(t.shown()).toEqual([`warning:${STALE_PREVIEW}`])
  })

  it('opening again drops a pending preview; without a chapter it warns', async () => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const sending = t.ai.send()
    t.last().resolve({ result: '新' })
    await sending
    t.ai.open()
    expect(t.editor.diff()).toBeNull()
    expect(t.ai.state).toMatchObject({ stage: 'idle', prompt: '' })
    t.ai.close()
    t.setChapter(null)
    t.ai.open()
    expect(t.ai.stage()).toBe('closed')
    expect(t.shown()).toEqual(['warning:请先打开一章'])
  })

  it('loads the scene list once per visit; a failing list leaves typed prompts working', async () => {
    const t = setup({ scenes: () => Promise.reject(new Error('down')) })
    t.ai.open()
    await settle()
    t.ai.close()
    t.ai.open()
    await settle()
    expect(t.sceneLoads()).toBe(1)
    expect(t.ai.scenes.items).toEqual([])
    t.ai.state.prompt = '改'
    const sending = t.ai.send()
    t.last().resolve({ result: '新' })
    await sending
    expect(t.ai.stage()).toBe('preview')
    expect(t.shown()).toEqual([])
  })

  it('shows the hint for two selected characters and hides it with one or when handed over', () => {
    const t = setup()
    t.ai.selectionChanged('她走')
    expect(t.ai.hint).toEqual({ visible: true, x: 235, y: 208 })
    t.ai.selectionChanged('她')
    expect(t.ai.hint.visible).toBe(false)
    // Finding the caret lays the page out: typing and streamed pieces (an empty selection) never ask.
    t.ai.selectionChanged('')
    expect(t.editor.caretReads()).toBe(1)
    t.ai.selectionChanged('她走')
    t.ai.handOver()
    expect(t.ai.hint.visible).toBe(false)
  })
})

describe('keys in the popup', () => {
  it.each([
    ['重写', '.inline-ai-redo', false],
    ['拒绝', '.inline-ai-reject', false],
    ['接受', '.inline-ai-accept', false],
    ['the popup around the buttons', '.inline-ai-shown', true],
  ])('Enter on %s is its own: only outside a button does it accept', async (_n, target, accepts) => {
    const t = setup()
    t.ai.open()
    t.ai.state.prompt = '改'
    const run = t.ai.send()
    t.last().resolve({ result: '新' })
    await run
    const popup = mount(InlineAiPopup, { props: { ai: t.ai }, attachTo: document.body })
    const event = new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true })
    popup.find(target).element.dispatchEvent(event)
    // A button's Enter keeps its default: the browser turns it into that button's click.
    expect(event.defaultPrevented).toBe(accepts)
    expect(t.ai.stage()).toBe(accepts ? 'closed' : 'preview')
    popup.unmount()
  })
})
