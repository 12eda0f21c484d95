import { reactive } from 'vue'
import type { AskOutcome, ChapterAiHistory, ContinueOutcome } from '@/api/aiAssistant'
import type { ToastService } from '@/services/toast'

export type AiTabMode = 'ask' | 'edit' | 'agent'

export interface AiTabMessage {
  role: 'user' | 'assistant'
  content: string
  /** An answer that failed part way: what arrived stays in `content`, the failure beside it. */
  error?: string
}

export interface AiTabCalls {
  fetchChapterAiHistory(chapterId: number): Promise<ChapterAiHistory>
  askChapterStream(chapterId: number, question: string, onChunk: (text: string) => void, signal?: AbortSignal): Promise<AskOutcome>
  continueChapterStream(
    chapterId: number,
    cursorText: string,
    length: number,
    onChunk: (text: string) => void,
    style?: string | null,
    signal?: AbortSignal,
  ): Promise<ContinueOutcome>
}

export interface AiTabDeps {
  calls: AiTabCalls
  toast: ToastService
  chapterId(): number | null
  cursorText(): string
  /** The text goes to the open chapter; a text made for another chapter is confirmed first. Answers whether it went. */
  insert(text: string, madeFor: number): Promise<boolean>
  scrollToEnd(): void
}

export const ASK_CHIPS = ['这一章主要讲了什么？', '人物动机是什么？', '伏笔有哪些？', '可以怎么改进？']
export const AGENT_CONTEXT_CHARS = 3_000
export const AGENT_LENGTH = 500

/** What the Agent sends: the chapter's tail, then the segments adopted so far, cut to its last 3,000 characters. */
export function agentContext(cursorText: string, adopted: string[]): string {
  const text = `${cursorText}\n\n${adopted.join('\n\n')}`
  return text.length > AGENT_CONTEXT_CHARS ? text.slice(text.length - AGENT_CONTEXT_CHARS) : text
}

/** The AI tab's three modes; one stream at a time, each bound to the chapter it was started for. */
export function createAiTab(deps: AiTabDeps) {
  const state = reactive({
    mode: 'ask' as AiTabMode,
    busy: false,
    messages: [] as AiTabMessage[],
    askInput: '',
    editResult: '',
    /** An error text in the result area is shown, never offered for insertion. */
    editFailed: false,
    /** Why the result stopped early; the part that arrived stays in `editResult`. */
    editError: '',
    editChapterId: null as number | null,
    goal: '',
    adopted: [] as string[],
    pending: '',
    pendingChapterId: null as number | null,
  })
  let abort: AbortController | null = null
  /** Bumped by a chapter change and by a stop: a stream of an older run no longer writes. */
  let run = 0
  /** The mode whose stream runs. */
  let running: AiTabMode | null = null
  let historyLoad = 0

  function begin(mode: AiTabMode): { mine: number; signal: AbortSignal } {
    const controller = new AbortController()
    abort = controller
    running = mode
    state.busy = true
    return { mine: ++run, signal: controller.signal }
  }

  function end(mine: number): boolean {
    if (mine !== run) return false
    state.busy = false
    abort = null
    running = null
    return true
  }

  /** The author's stop: what came so far stays. */
  function stop(): void {
    if (!state.busy) return
    run++
    abort?.abort()
    abort = null
    running = null
    state.busy = false
  }

  async function chapterChanged(): Promise<void> {
    // A question running for the chapter left goes on unseen; its answer is not this chapter's.
    // An Edit or Agent stream runs on for the chapter it was started for and is offered with it.
    if (state.busy && running === 'ask') {
      run++
      abort = null
      running = null
      state.busy = false
    }
    state.messages = []
    const id = deps.chapterId()
    const load = ++historyLoad
    if (id === null) return
    try {
      const history = await deps.calls.fetchChapterAiHistory(id)
      if (load !== historyLoad || deps.chapterId() !== id) return
      state.messages = history.messages.map((m) => ({ role: m.role === 'user' ? 'user' : 'assistant', content: String(m.content ?? '') }))
      deps.scrollToEnd()
    } catch {
      // An empty list says enough.
    }
  }

  async function ask(text: string, fromInput: boolean): Promise<void> {
    const question = text.trim()
    const id = deps.chapterId()
    if (!question || id === null || state.busy) return
    if (fromInput) state.askInput = ''
    historyLoad++
    state.messages.push({ role: 'user', content: question }, { role: 'assistant', content: '' })
    const answer = state.messages[state.messages.length - 1]!
    const { mine, signal } = begin('ask')
    deps.scrollToEnd()
    const outcome = await deps.calls.askChapterStream(
      id,
      question,
      (piece) => {
        if (mine !== run) return
        answer.content += piece
        deps.scrollToEnd()
      },
      signal,
    )
    if (!end(mine)) return
    if (!outcome.ok) {
      answer.error = `（错误：${outcome.error || '未知'}）`
      deps.toast.error(`AI 出错：${outcome.error || '请求失败'}`)
    }
    deps.scrollToEnd()
  }

  async function continueEdit(length: number): Promise<void> {
    const id = deps.chapterId()
    if (id === null || state.busy) return
    state.editResult = ''
    state.editFailed = false
    state.editError = ''
    state.editChapterId = id
    const { mine, signal } = begin('edit')
    const outcome = await deps.calls.continueChapterStream(
      id,
      deps.cursorText() ?? '',
      length,
      (piece) => {
        if (mine === run) state.editResult += piece
      },
      null,
      signal,
    )
    if (!end(mine)) return
    if (!outcome.ok) {
      state.editError = `（错误：${outcome.error || '未知'}）`
      state.editFailed = true
      deps.toast.error(`AI 续写失败：${outcome.error || '请求失败'}`)
    }
  }

  async function insertEdit(): Promise<void> {
    const text = state.editResult
    if (!text || state.editFailed || state.busy || state.editChapterId === null) return
    if (!(await deps.insert(text, state.editChapterId))) return
    if (state.editResult === text) state.editResult = ''
  }

  async function advance(): Promise<void> {
    const id = deps.chapterId()
    const goal = state.goal.trim()
    if (id === null || state.busy || !goal) return
    state.pending = ''
    state.pendingChapterId = id
    const { mine, signal } = begin('agent')
    const outcome = await deps.calls.continueChapterStream(
      id,
      agentContext(deps.cursorText() ?? '', state.adopted),
      AGENT_LENGTH,
      (piece) => {
        if (mine === run) state.pending += piece
      },
      goal,
      signal,
    )
    if (!end(mine)) return
    if (!outcome.ok) {
      deps.toast.error(`Agent 推进失败：${outcome.error || '请求失败'}`)
      state.pending = ''
    }
  }

  async function adopt(): Promise<void> {
    const text = state.pending
    if (!text || state.busy || state.pendingChapterId === null) return
    if (!(await deps.insert(text, state.pendingChapterId))) return
    state.adopted.push(text)
    if (state.pending === text) state.pending = ''
  }

  function rewrite(): Promise<void> {
    if (state.busy) return Promise.resolve()
    state.pending = ''
    return advance()
  }

  function reset(): void {
    if (state.busy) return
    state.adopted = []
    state.pending = ''
    state.goal = ''
  }

  return { state, stop, chapterChanged, ask, continueEdit, insertEdit, advance, adopt, rewrite, reset }
}

export type AiTabModel = ReturnType<typeof createAiTab>
