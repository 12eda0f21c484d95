import { reactive } from 'vue'
import type { ContinueOutcome } from '@/api/aiAssistant'
import { errorText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { codePoints } from './clock'

/** What the continuation needs of the rich-text editor. */
export interface ContinueEditor {
  focusEnd(): void
  /** A piece at the selection's head, without taking the focus; false when it could not go in. */
  insertStreamPiece(text: string): boolean
  /** An IME composition is under way in the editor (absent: never). */
  composing?(): boolean
  /**
   * The author's latest keystroke or input is not on screen before the frame of this time: no frame
   * has drawn it yet, or this one is the first to (absent: never).
   */
  authorInputUndrawn?(frameTime: number): boolean
}

export type ContinueStream = (
  chapterId: number,
  cursorText: string,
  length: number,
  onChunk: (text: string) => void,
  style?: string | null,
  signal?: AbortSignal,
) => Promise<ContinueOutcome>

export interface ContinueWritingDeps {
  stream: ContinueStream
  toast: ToastService
  chapterId(): number | null
  /** The open chapter's Markdown. */
  content(): string
  editor(): ContinueEditor | null
  /** Resolves after the next render. */
  nextRender(): Promise<void>
  /** Runs the callback before the next frame is drawn, with the frame's time; the pieces of one frame go in together. */
  onFrame(run: (frameTime: number) => void): void
}

export const TAIL_CHARS = 1_500
export const MIN_TAIL_CHARS = 20
export const CONTINUE_LENGTH = 200
export const TOO_SHORT = '当前章节内容太少，先写几句让 AI 有上下文'
/** How many frames in a row pieces give way to the author's keystrokes before they go in anyway. */
export const MAX_FRAMES_GIVEN_WAY = 6

export interface ContinueState {
  active: boolean
  chars: number
}

/**
 * The end-of-chapter continuation: pieces follow the cursor, and nothing lands once it stopped or its
 * chapter left. While the author composes with an IME, pieces wait and then follow the committed text.
 */
export function createContinueWriting(deps: ContinueWritingDeps) {
  const state = reactive<ContinueState>({ active: false, chars: 0 })
  let abort: AbortController | null = null
  /** Bumped by every start and stop: pieces of another run are dropped. */
  let run = 0
  let pending = ''
  /** The run whose frame is asked for: the pieces of one frame go in together. */
  let frameFor: number | null = null
  /** The end of a run waiting for held pieces to go in. */
  let onDrained: (() => void) | null = null
  /** Frames in a row whose pieces waited for a keystroke to be drawn first. */
  let framesGivenWay = 0

  function askFrame(mine: number, chapterId: number): void {
    if (frameFor === mine) return
    frameFor = mine
    deps.onFrame((frameTime) => {
      if (frameFor === mine) frameFor = null
      flush(mine, chapterId, frameTime)
    })
  }

  function drained(): void {
    const done = onDrained
    onDrained = null
    done?.()
  }

  /** In a frame (its time given) that draws the author's keystroke, pieces wait: beside it they would hold it back a frame. */
  function flush(mine: number, chapterId: number, frameTime?: number): void {
    // A frame asked by a run that has ended: its pieces went with it.
    if (mine !== run) return
    if (pending && state.active && deps.chapterId() === chapterId) {
      const editor = deps.editor()
      // A composition holds the author's unfinished syllables: a piece put in now would break it
      // and leave them in the text. The pieces wait for the commit and then follow it.
      if (editor?.composing?.()) {
        askFrame(mine, chapterId)
        return
      }
      if (frameTime !== undefined && editor?.authorInputUndrawn?.(frameTime) && framesGivenWay < MAX_FRAMES_GIVEN_WAY) {
        framesGivenWay++
        askFrame(mine, chapterId)
        return
      }
      framesGivenWay = 0
      const text = pending
      pending = ''
      if (editor?.insertStreamPiece(text)) state.chars += codePoints(text)
    }
    pending = ''
    drained()
  }

  /** Puts in what is held; resolves once it is in, or once the run was ended meanwhile. */
  function drain(mine: number, chapterId: number): Promise<void> {
    flush(mine, chapterId)
    if (!pending || mine !== run) return Promise.resolve()
    return new Promise((resolve) => (onDrained = resolve))
  }

  async function start(): Promise<void> {
    if (state.active) return
    const chapterId = deps.chapterId()
    if (chapterId === null) {
      deps.toast.warning('请先打开一章')
      return
    }
    const tail = deps.content().slice(-TAIL_CHARS)
    if (tail.length < MIN_TAIL_CHARS) {
      deps.toast.warning(TOO_SHORT)
      return
    }
    const mine = ++run
    // Taken before the render wait, so a second press meanwhile starts nothing.
    state.active = true
    state.chars = 0
    pending = ''
    framesGivenWay = 0
    deps.editor()?.focusEnd()
    await deps.nextRender()
    if (mine !== run) return
    if (deps.chapterId() !== chapterId) {
      state.active = false
      return
    }
    const controller = new AbortController()
    abort = controller
    let outcome: ContinueOutcome
    try {
      outcome = await deps.stream(
        chapterId,
        tail,
        CONTINUE_LENGTH,
        (piece) => {
          if (mine !== run || !state.active) return
          pending += piece
          askFrame(mine, chapterId)
        },
        null,
        controller.signal,
      )
    } catch (error) {
      if (mine !== run) return
      await drain(mine, chapterId)
      if (mine !== run) return
      finish()
      if (!controller.signal.aborted) deps.toast.error(`AI 续写失败：${errorText(error)}`)
      return
    }
    if (mine !== run) return
    // What came before the end still goes in (after a composition under way), ahead of the closing toast.
    await drain(mine, chapterId)
    if (mine !== run) return
    finish()
    if (outcome.ok) deps.toast.success(`续写完成（${state.chars} 字）`)
    else deps.toast.error(`AI 续写失败：${outcome.error || '请求失败'}`)
  }

  function finish(): void {
    state.active = false
    abort = null
  }

  /** The author's stop: the count of what went in so far. */
  function stop(): void {
    if (!state.active) return
    halt()
    deps.toast.info(`已中断（已生成 ${state.chars} 字）`)
  }

  /** Ends the run without a word (the text changes hands); nothing more of it lands. */
  function halt(): void {
    if (!state.active) return
    run++
    pending = ''
    abort?.abort()
    finish()
    drained()
  }

  return { state, start, stop, halt, runs: () => state.active }
}

export type ContinueWriting = ReturnType<typeof createContinueWriting>
