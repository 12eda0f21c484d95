import { reactive } from 'vue'
import type { Editor } from '@tiptap/core'
import type { ConsistencyReport, ConsistencyScope, PolishStyle } from '@/api/aiAssistant'
import { replaceWithPlainText } from '@/components/editor/plainText'
import { errorText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { codePoints } from './clock'

export const POLISH_MAX_CHARS = 2_000

export const POLISH_STYLES: { value: PolishStyle; label: string }[] = [
  { value: 'natural', label: '自然' },
  { value: 'expressive', label: '生动' },
  { value: 'concise', label: '精炼' },
  { value: 'formal', label: '正式' },
]

export const CHECK_SCOPES: { value: ConsistencyScope; icon: string; title: string; line: string }[] = [
  { value: 'current', icon: '📄', title: '仅本章', line: '几秒' },
  { value: 'with_prev_3', icon: '📑', title: '本章 + 前 3 章', line: '跨章不一致也能查' },
  { value: 'whole_book', icon: '📚', title: '全书 ✨', line: '交稿前总扫' },
]

export const SEVERITY_LOOK: Record<string, { label: string; color: string }> = {
  high: { label: '严重', color: '#F44336' },
  medium: { label: '中等', color: '#FFA726' },
  low: { label: '轻微', color: '#66BB6A' },
}

export interface ConsistencyDeps {
  consistencyCheck(chapterId: number, scope: ConsistencyScope): Promise<ConsistencyReport>
  toast: ToastService
  openId(): number | null
  /** Saves what the open chapter still has unsaved; the check reads the service's text. */
  flushSave(): Promise<void>
}

/** The consistency check panel. An answer of a closed or superseded check is dropped. */
export function createConsistencyCheck(deps: ConsistencyDeps) {
  const state = reactive({
    visible: false,
    stage: 'scope' as 'scope' | 'loading' | 'report',
    loading: false,
    result: null as ConsistencyReport | null,
  })
  let seq = 0

  function open(): void {
    if (deps.openId() === null) {
      deps.toast.warning('请先打开一章')
      return
    }
    seq++
    Object.assign(state, { visible: true, stage: 'scope', loading: false, result: null })
  }

  async function run(scope: ConsistencyScope): Promise<void> {
    const chapterId = deps.openId()
    if (chapterId === null || state.loading) return
    const mine = ++seq
    Object.assign(state, { stage: 'loading', loading: true })
    try {
      await deps.flushSave()
      if (mine !== seq) return
      const report = await deps.consistencyCheck(chapterId, scope)
      if (mine !== seq) return
      state.result = report
      state.stage = 'report'
    } catch (error) {
      if (mine !== seq) return
      deps.toast.error(`检文失败：${errorText(error)}`)
      state.stage = 'scope'
    } finally {
      if (mine === seq) state.loading = false
    }
  }

  function again(): void {
    seq++
    Object.assign(state, { stage: 'scope', loading: false, result: null })
  }

  function close(): void {
    seq++
    Object.assign(state, { visible: false, loading: false })
  }

  return { state, open, run, again, close }
}

/** A passage of the chapter, where it stood when the context menu opened. */
export interface PassageRange {
  from: number
  to: number
  /** The document's text of the range then, to see whether it still holds the passage. */
  text: string
}

export function passageRangeOf(editor: Editor): PassageRange | null {
  const { from, to, empty } = editor.state.selection
  if (empty) return null
  return { from, to, text: editor.state.doc.textBetween(from, to, '\n') }
}

function stillHolds(editor: Editor, range: PassageRange): boolean {
  const size = editor.state.doc.content.size
  return range.to <= size && editor.state.doc.textBetween(range.from, range.to, '\n') === range.text
}

/** Paragraphs as the editor holds them: blank lines between them are no paragraphs of their own. */
const asParagraphs = (text: string) => text.replace(/\r\n?/g, '\n').replace(/\n{2,}/g, '\n').trim()

/** The polished text as paragraphs of their own after the passage; the rest of its paragraph follows them. */
function belowText(editor: Editor, at: number, text: string): string {
  const $at = editor.state.doc.resolve(at)
  const restFollows = $at.parentOffset < $at.parent.content.size
  return `\n${text}${restFollows ? '\n' : ''}`
}

export interface PolishDeps {
  polishText(text: string, style: PolishStyle, chapterId?: number | null): Promise<{ polished: string }>
  toast: ToastService
  openId(): number | null
  editor(): Editor | null
  /** The trimmed selection the context menu was opened on. */
  contextMenuText(): string
  closeContextMenu(): void
}

/**
 * Polish of a selected passage. Its result lands only on the range it was made for, through an
 * editor transaction (undoable, raising the change event), and only while that range still holds
 * the passage; the answer of a closed or superseded request is dropped.
 */
export function createPolish(deps: PolishDeps) {
  const state = reactive({
    visible: false,
    loading: false,
    original: '',
    polished: '',
    style: 'natural' as PolishStyle,
  })
  let range: PassageRange | null = null
  let menuRange: PassageRange | null = null
  let seq = 0

  /** The context menu opened: the range its selection covers now is the one a polish acts on. */
  function noteContextMenu(): void {
    const editor = deps.editor()
    menuRange = editor ? passageRangeOf(editor) : null
  }

  async function open(style?: PolishStyle): Promise<void> {
    const again = state.visible
    const passage = again ? state.original : deps.contextMenuText().trim()
    const target = again ? range : menuRange
    deps.closeContextMenu()
    if (!passage) return
    if (codePoints(passage) > POLISH_MAX_CHARS) {
      deps.toast.warning('润色单次不超过 2000 字')
      return
    }
    range = target
    const mine = ++seq
    Object.assign(state, { visible: true, loading: true, original: passage, polished: '', style: style ?? state.style ?? 'natural' })
    const chapterId = deps.openId()
    try {
      const { polished } = await deps.polishText(passage, state.style, chapterId ?? undefined)
      if (mine !== seq) return
      state.polished = polished ?? ''
    } catch (error) {
      if (mine !== seq) return
      deps.toast.error(`润色失败：${errorText(error)}`)
      state.visible = false
    } finally {
      if (mine === seq) state.loading = false
    }
  }

  function setStyle(style: PolishStyle): void {
    if (state.loading) return
    void open(style)
  }

  function retry(): void {
    if (!state.loading) void open(state.style)
  }

  function apply(how: 'replace' | 'below'): void {
    const text = asParagraphs(state.polished)
    if (state.loading || !text) return
    const editor = deps.editor()
    if (!editor || editor.isDestroyed || !range || !stillHolds(editor, range)) {
      deps.toast.warning('原文已改动，请重新选择')
      return
    }
    const tr =
      how === 'replace'
        ? replaceWithPlainText(editor.state, text, range.from, range.to)
        : replaceWithPlainText(editor.state, belowText(editor, range.to, text), range.to, range.to)
    editor.view.dispatch(tr.scrollIntoView())
    editor.commands.focus()
    close()
    deps.toast.success(how === 'replace' ? '已替换原文' : '已插入下方')
  }

  function close(): void {
    seq++
    range = null
    Object.assign(state, { visible: false, loading: false })
  }

  return { state, noteContextMenu, open, setStyle, retry, apply, close, runs: () => state.loading }
}

export type ConsistencyCheck = ReturnType<typeof createConsistencyCheck>
export type Polish = ReturnType<typeof createPolish>
