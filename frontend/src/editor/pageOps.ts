import type { InjectionKey } from 'vue'
import type { ChapterSession } from './chapterSession'

/** What the editor page offers the tree, the tool dock and the AI features that live inside it. */
export interface EditorPageOps {
  openChapter(chapterId: number): Promise<void>
  markChapterDirty(): void
  saveChapter(silent?: boolean): Promise<void>
  loadStructure(): Promise<void>
  closeContextMenu(): void
  /** The chapter-target dialog for the open chapter, filled with its current target (the dock's `edit-target`). */
  openTargetDialog(): void
  /** The selection the editor's context menu was opened on, trimmed ("" when none). */
  contextMenuText(): string
  /** The page's chapter session, for features that read the open chapter's state. */
  readonly session: ChapterSession
}

/** Where the inline AI popup stands; "closed" when it is not shown. */
export type InlineAiStage = 'closed' | 'idle' | 'loading' | 'preview'

/**
 * Hooks the AI features register with the page; the page calls whichever are present, and a
 * missing hook makes its step a no-op.
 * After a save: `loadChapterSuggestions`, then `scheduleMentionScan`. On opening a chapter:
 * `resetMentionScan` with the loaded text's length, then `loadChapterSuggestions`.
 */
export interface EditorFeatureHooks {
  loadChapterSuggestions?(): void
  scheduleMentionScan?(): void
  resetMentionScan?(contentLength: number): void
  openInlineAi?(): void
  closeInlineAi?(): void
  acceptInlineAi?(): void
  inlineAiStage?(): InlineAiStage
  /** Whether a continuation is streaming into the chapter. */
  continueWritingRuns?(): boolean
  stopContinueWriting?(): void
  openPolish?(style?: string): void
  /** The editor's context menu just opened on the current selection. */
  contextMenuOpened?(): void
  /** Whether a polish request is running (the context menu's polish item waits for it). */
  polishRuns?(): boolean
  /** The editor's text is about to change hands (see `SessionHooks.beforeHandOver`). */
  beforeHandOver?(): void
  /** Closes the tool dock's flyout; answers whether one was open. */
  closeDockFlyout?(): boolean
}

export const EDITOR_PAGE_OPS: InjectionKey<EditorPageOps> = Symbol('editorPageOps')
export const EDITOR_FEATURE_HOOKS: InjectionKey<EditorFeatureHooks> = Symbol('editorFeatureHooks')

/** Enter and Esc that confirm or cancel an IME composition belong to the IME alone. */
export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}
