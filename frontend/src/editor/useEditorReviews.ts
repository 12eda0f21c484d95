import { onBeforeUnmount } from 'vue'
import { useRouter } from 'vue-router'
import type { Editor } from '@tiptap/core'
import { aiAssistant, type PolishStyle } from '@/api/aiAssistant'
import { worldbuild } from '@/api/worldbuild'
import type { SettingRefPayload } from '@/markdown'
import { useDialogService } from '@/services/dialog'
import { useToast } from '@/services/toast'
import type { ChapterSession } from './chapterSession'
import type { EditorFeatureHooks, EditorPageOps } from './pageOps'
import { createConsistencyCheck, createPolish } from './reviews'
import { cardPosition, createSettingCard } from './settingCard'
import { createSuggestions } from './suggestions'

/** What the reviews need of the editor instance the page shows. */
interface EditorAccess {
  editor(): Editor | null
  getCursorScreenPos?(): { x: number; y: number } | null
}

export interface ReviewPageParts {
  session: ChapterSession
  ops: EditorPageOps
  featureHooks: EditorFeatureHooks
  /** The editor component of the open chapter, or null. */
  editorAccess(): EditorAccess | null
}

/**
 * Reference suggestions, the setting card, the consistency check and polish, wired into the
 * editor page through its feature hooks.
 */
export function useEditorReviews(page: ReviewPageParts) {
  const router = useRouter()
  const toast = useToast()
  const dialogs = useDialogService()
  const s = page.session.state
  const editor = () => page.editorAccess()?.editor() ?? null

  const suggestions = createSuggestions({
    calls: aiAssistant,
    toast: toast,
    dialogs: dialogs,
    openId: () => s.openId,
    contentLength: () => s.content.length,
    lastChangeAt: () => s.lastEditAt,
    now: () => Date.now(),
    editor,
    markChapterDirty: () => page.ops.markChapterDirty(),
  })

  const card = createSettingCard(worldbuild)

  const check = createConsistencyCheck({
    consistencyCheck: (id, scope) => aiAssistant.consistencyCheck(id, scope),
    toast: toast,
    openId: () => s.openId,
    flushSave: async () => {
      if (s.saveState === 'dirty' || s.saveState === 'error') await page.session.saveChapter(true)
      await page.session.settled()
    },
  })

  const polish = createPolish({
    polishText: (text, style, chapterId) => aiAssistant.polishText(text, style, chapterId),
    toast: toast,
    openId: () => s.openId,
    editor,
    contextMenuText: () => page.ops.contextMenuText(),
    closeContextMenu: () => page.ops.closeContextMenu(),
  })

  Object.assign(page.featureHooks, {
    loadChapterSuggestions: () => void suggestions.loadChapterSuggestions(),
    scheduleMentionScan: () => suggestions.scheduleMentionScan(),
    resetMentionScan: (length: number) => suggestions.resetMentionScan(length),
    openPolish: (style?: string) => void polish.open(style as PolishStyle | undefined),
    polishRuns: () => polish.runs(),
    contextMenuOpened: () => polish.noteContextMenu(),
  } satisfies EditorFeatureHooks)

  function openSettingPopup(ref: Pick<SettingRefPayload, 'id' | 'type'>): void {
    const caret = page.editorAccess()?.getCursorScreenPos?.() ?? null
    void card.open(ref.id, ref.type, cardPosition(caret, window.innerWidth, window.innerHeight))
  }

  async function openMentionedChapter(chapterId: number): Promise<void> {
    card.close()
    const bookId = s.bookId
    await page.ops.openChapter(chapterId)
    if (s.bookId !== bookId || s.openId !== chapterId) return
    await router.replace({ name: 'editor', params: { bookId: String(bookId), chapterId: String(chapterId) } })
  }

  onBeforeUnmount(() => {
    suggestions.dispose()
    card.close()
    check.close()
    polish.close()
  })

  return { suggestions, card, check, polish, openSettingPopup, openMentionedChapter }
}

export type EditorReviews = ReturnType<typeof useEditorReviews>
