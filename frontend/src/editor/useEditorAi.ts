import { nextTick, onBeforeUnmount } from 'vue'
import { aiAssistant } from '@/api/aiAssistant'
import type { ToastService } from '@/services/toast'
import type { ChapterSession } from './chapterSession'
import { createContinueWriting, type ContinueEditor } from './continueWriting'
import { createInlineAi, type InlineAiEditor } from './inlineAi'
import type { EditorFeatureHooks } from './pageOps'

export type EditorAiEditor = InlineAiEditor & ContinueEditor

/** The page's inline AI popup and continuation, registered on its feature hooks. */
export function useEditorAi(deps: {
  session: ChapterSession
  hooks: EditorFeatureHooks
  toast: ToastService
  editor(): EditorAiEditor | null
  focusPopupInput(): void
}) {
  const s = deps.session.state
  const chapterId = () => deps.session.shownChapterId()

  const inline = createInlineAi({
    calls: aiAssistant,
    toast: deps.toast,
    chapterId,
    textGeneration: () => deps.session.textGeneration,
    editor: deps.editor,
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
    focusInput: () => void nextTick(deps.focusPopupInput),
    warn: (message, error) => console.warn(message, error),
  })

  const continuation = createContinueWriting({
    stream: aiAssistant.continueChapterStream,
    toast: deps.toast,
    chapterId,
    content: () => s.content,
    editor: deps.editor,
    nextRender: () => nextTick(),
    onFrame: (run) => requestAnimationFrame(run),
  })

  const hooks = deps.hooks
  const own: EditorFeatureHooks = {
    openInlineAi: () => inline.open(),
    closeInlineAi: () => inline.close(),
    acceptInlineAi: () => inline.accept(),
    inlineAiStage: () => inline.stage(),
    continueWritingRuns: () => continuation.runs(),
    stopContinueWriting: () => continuation.stop(),
    beforeHandOver: () => {
      inline.handOver()
      continuation.halt()
    },
  }
  Object.assign(hooks, own)
  onBeforeUnmount(() => {
    for (const key of Object.keys(own) as (keyof EditorFeatureHooks)[]) {
      if (hooks[key] === own[key]) delete hooks[key]
    }
  })

  return { inline, continuation }
}
