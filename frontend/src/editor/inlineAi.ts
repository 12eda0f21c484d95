import { reactive } from 'vue'
import type { AiScene } from '@/api/aiAssistant'
import type { TrackedRange } from '@/components/editor/textInserts'
import { AuthorError, errorText } from '@/errors'
import type { ToastService } from '@/services/toast'
import type { InlineAiStage } from './pageOps'
import { codePoints } from './clock'

export type InlineAiMode = 'rewrite' | 'insert'

export interface InlineAiState {
  visible: boolean
  x: number
  y: number
  stage: Exclude<InlineAiStage, 'closed'>
  prompt: string
  mode: InlineAiMode
  selection: string
  selectionFrom: number
  selectionTo: number
  context: string
  result: string
}

export interface SelectionHintState {
  visible: boolean
  x: number
  y: number
}

/** What the popup needs of the rich-text editor. */
export interface InlineAiEditor {
  getSelectionText(): string
  getSelectionRange(): { from: number; to: number } | null
  getContextBeforeCursor(n?: number): string
  getCursorScreenPos(): { x: number; y: number } | null
  showAiDiff(from: number, to: number, newText: string): void
  acceptAiDiff(): boolean
  rejectAiDiff(): void
  hasPendingAiDiff(): boolean
  /** Where the pending preview stands now, mapped through every edit made since it was shown; null without one. */
  pendingAiDiffRange(): { from: number; to: number } | null
  trackRange(from: number, to: number): TrackedRange | null
  textBetween(from: number, to: number): string
}

export interface InlineAiCalls {
  inlineEdit(chapterId: number, prompt: string, selection: string, context: string): Promise<{ result: string }>
  applyScene(chapterId: number, slug: string, selection: string, context: string): Promise<{ result: string; scene: { name: string } }>
  listAiScenes(): Promise<{ items: AiScene[] }>
}

export interface InlineAiDeps {
  calls: InlineAiCalls
  toast: ToastService
  chapterId(): number | null
  /** The editor's text generation (moved on by every hand-over); absent: one for the whole visit. */
  textGeneration?(): number
  editor(): InlineAiEditor | null
  viewport(): { width: number; height: number }
  /** Runs after the popup is drawn: the focus goes into its input. */
  focusInput(): void
  warn?(message: string, error: unknown): void
}

export const CONTEXT_CHARS = 1_000
export const STALE_PASSAGE = '原文已改动，请重新选择'
export const STALE_PREVIEW = '预览已失效'
const NO_RESULT = '未返回改写结果'

type Size = { width: number; height: number }
type Point = { x: number; y: number }

/** Beside the caret, kept inside the window; centred high up when the caret is unknown. */
export function popupPlacement(caret: Point | null, win: Size): Point {
  if (!caret) return { x: win.width / 2 - 190, y: 120 }
  return { x: Math.min(win.width - 400, Math.max(20, caret.x)), y: Math.min(win.height - 240, caret.y + 6) }
}

/** With a preview showing, the popup moves to the top right, out of the text's way. */
export function previewPlacement(win: Size): Point {
  return { x: Math.max(20, win.width - 360), y: 90 }
}

/** A dragged popup keeps its header reachable. */
export function dragClamp(at: Point, win: Size): Point {
  return { x: Math.min(Math.max(0, at.x), win.width - 320), y: Math.min(Math.max(0, at.y), win.height - 80) }
}

/** Whether a selection is long enough for the hint. */
const wantsHint = (selected: string) => codePoints(selected) >= 2

/** Below the selection's end; null when the hint is not to be shown. */
export function hintPlacement(selected: string, caret: Point | null, win: Size): Point | null {
  if (!wantsHint(selected) || !caret) return null
  return { x: Math.min(win.width - 150, Math.max(20, caret.x - 65)), y: Math.min(win.height - 50, caret.y + 8) }
}

/**
 * The popup's text for a service answer: its `result` as text, or null when there is none. A blank
 * result is none: previewed, it would delete the passage on acceptance.
 */
function resultText(answer: unknown): string | null {
  const result = answer && typeof answer === 'object' ? (answer as { result?: unknown }).result : undefined
  return typeof result === 'string' && result.trim() !== '' ? result : null
}

/** The inline AI popup: asking, waiting, previewing; no answer lands unless it still fits. */
export function createInlineAi(deps: InlineAiDeps) {
  const state = reactive<InlineAiState>({
    visible: false,
    x: 0,
    y: 0,
    stage: 'idle',
    prompt: '',
    mode: 'insert',
    selection: '',
    selectionFrom: 0,
    selectionTo: 0,
    context: '',
    result: '',
  })
  const hint = reactive<SelectionHintState>({ visible: false, x: 0, y: 0 })
  const scenes = reactive<{ items: AiScene[]; loaded: boolean }>({ items: [], loaded: false })
  /** The request an answer must belong to; any other answer is late and dropped. */
  let requestId = 0
  /** The chapter the popup was opened on, and the generation of its text then. */
  let chapterId: number | null = null
  let generation = 0
  const textGeneration = () => deps.textGeneration?.() ?? 0
  let tracked: TrackedRange | null = null

  const releaseTrack = () => {
    tracked?.release()
    tracked = null
  }

  function stage(): InlineAiStage {
    return state.visible ? state.stage : 'closed'
  }

  function loadScenes(): void {
    if (scenes.loaded) return
    scenes.loaded = true
    deps.calls.listAiScenes().then(
      (answer) => (scenes.items = Array.isArray(answer?.items) ? answer.items : []),
      (error) => deps.warn?.('场景模板加载失败', error),
    )
  }

  function open(): void {
    const id = deps.chapterId()
    if (id === null) {
      deps.toast.warning('请先打开一章')
      return
    }
    const editor = deps.editor()
    if (!editor) return
    hint.visible = false
    if (editor.hasPendingAiDiff()) editor.rejectAiDiff()
    requestId++
    releaseTrack()
    const selection = editor.getSelectionText()
    const range = editor.getSelectionRange() ?? { from: 0, to: 0 }
    const mode: InlineAiMode = selection ? 'rewrite' : 'insert'
    const at = popupPlacement(editor.getCursorScreenPos(), deps.viewport())
    chapterId = id
    generation = textGeneration()
    Object.assign(state, {
      visible: true,
      x: at.x,
      y: at.y,
      stage: 'idle',
      prompt: '',
      mode,
      selection,
      selectionFrom: range.from,
      selectionTo: mode === 'rewrite' ? range.to : range.from,
      context: editor.getContextBeforeCursor(CONTEXT_CHARS),
      result: '',
    })
    loadScenes()
    deps.focusInput()
  }

  /** Runs one request; its answer shows only while this popup still waits for it on its chapter. */
  async function request(ask: (chapterId: number) => Promise<{ result: string; prompt?: string }>): Promise<void> {
    const id = deps.chapterId()
    const editor = deps.editor()
    if (id === null || !editor || !state.visible || id !== chapterId || textGeneration() !== generation) return
    const mine = ++requestId
    releaseTrack()
    tracked = editor.trackRange(state.selectionFrom, state.selectionTo)
    state.stage = 'loading'
    let answer: { result: string; prompt?: string }
    try {
      answer = await ask(id)
    } catch (error) {
      if (!current(mine)) return
      releaseTrack()
      state.stage = 'idle'
      deps.toast.error(`AI 处理失败：${errorText(error)}`)
      return
    }
    if (!current(mine)) return
    const range = tracked?.range() ?? null
    releaseTrack()
    const liveEditor = deps.editor()
    if (answer.prompt !== undefined) state.prompt = answer.prompt
    if (!liveEditor || !range || (state.mode === 'rewrite' && liveEditor.textBetween(range.from, range.to) !== state.selection)) {
      state.stage = 'idle'
      deps.toast.warning(STALE_PASSAGE)
      return
    }
    state.selectionFrom = range.from
    state.selectionTo = range.to
    state.result = answer.result
    liveEditor.showAiDiff(range.from, range.to, answer.result)
    state.stage = 'preview'
    Object.assign(state, previewPlacement(deps.viewport()))
  }

  function current(mine: number): boolean {
    return mine === requestId && state.visible && state.stage === 'loading' && deps.chapterId() === chapterId && textGeneration() === generation
  }

  function withResult<T>(answer: T): T & { result: string } {
    const text = resultText(answer)
    if (text === null) throw new AuthorError(NO_RESULT)
    return { ...(answer as T), result: text }
  }

  function send(): Promise<void> {
    const prompt = state.prompt.trim()
    if (!prompt || deps.chapterId() === null || state.stage === 'loading') return Promise.resolve()
    return request(async (id) => withResult(await deps.calls.inlineEdit(id, prompt, state.selection, state.context)))
  }

  function applyScene(slug: string): Promise<void> {
    if (deps.chapterId() === null || state.stage === 'loading') return Promise.resolve()
    return request(async (id) => {
      const answer = withResult(await deps.calls.applyScene(id, slug, state.selection, state.context))
      const name = answer.scene && typeof answer.scene.name === 'string' && answer.scene.name ? answer.scene.name : slug
      return { result: answer.result, prompt: name }
    })
  }

  function accept(): void {
    const editor = deps.editor()
    if (!state.visible || state.stage !== 'preview' || !editor) return
    const result = state.result
    if (!editor.acceptAiDiff()) {
      state.stage = 'idle'
      state.result = ''
      deps.toast.warning(STALE_PREVIEW)
      return
    }
    deps.toast.success(state.mode === 'rewrite' ? '已替换' : `已插入 ${codePoints(result)} 字`)
    hide()
  }

  function redo(): Promise<void> {
    if (!state.visible || state.stage !== 'preview') return Promise.resolve()
    const editor = deps.editor()
    // The passage has moved with whatever was typed while the preview showed: its place is the preview's now.
    const range = editor?.pendingAiDiffRange() ?? null
    if (editor?.hasPendingAiDiff()) editor.rejectAiDiff()
    state.stage = 'idle'
    state.result = ''
    if (!range) {
      deps.toast.warning(STALE_PREVIEW)
      return Promise.resolve()
    }
    state.selectionFrom = range.from
    state.selectionTo = range.to
    return send()
  }

  function hide(): void {
    requestId++
    releaseTrack()
    state.visible = false
    state.stage = 'idle'
  }

  function close(): void {
    const editor = deps.editor()
    if (state.stage === 'preview' && editor?.hasPendingAiDiff()) editor.rejectAiDiff()
    hide()
  }

  /** Before the editor's text changes hands: the popup goes, its preview with it. */
  function handOver(): void {
    if (state.visible) close()
    hint.visible = false
  }

  function selectionChanged(selected: string): void {
    // The caret's place makes the engine lay the page out at once: not for every keystroke and
    // streamed piece, whose selection is empty.
    const caret = wantsHint(selected) ? (deps.editor()?.getCursorScreenPos() ?? null) : null
    const at = hintPlacement(selected, caret, deps.viewport())
    if (at) Object.assign(hint, { visible: true, ...at })
    else hint.visible = false
  }

  function dragTo(at: Point): void {
    Object.assign(state, dragClamp(at, deps.viewport()))
  }

  return { state, hint, scenes, stage, open, send, applyScene, accept, redo, close, handOver, selectionChanged, dragTo }
}

export type InlineAi = ReturnType<typeof createInlineAi>
