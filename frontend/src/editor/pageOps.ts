import type { InjectionKey } from 'vue'
import type { ChapterSession } from './chapterSession'

/** What the editor page offers the tree, the tool dock and the AI features that live inside it. */
export interface EditorPageOps {
  openChapter(chapterId: number): Promise<void>
  markChapterDirty(): void
  saveChapter(silent?: boolean): Promise<void>
  loadStructure(): Promise<void>
  closeContextMenu(): void
  /** The page's chapter session, for features that read the open chapter's state. */
  readonly session: ChapterSession
}

/**
 * Hooks the AI features register with the page; the page calls whichever are present.
 * After a save: `loadChapterSuggestions`, then `scheduleMentionScan`. On opening a chapter:
 * `resetMentionScan` with the loaded text's length, then `loadChapterSuggestions`.
 */
export interface EditorFeatureHooks {
  loadChapterSuggestions?(): void
  scheduleMentionScan?(): void
  resetMentionScan?(contentLength: number): void
}

export const EDITOR_PAGE_OPS: InjectionKey<EditorPageOps> = Symbol('editorPageOps')
export const EDITOR_FEATURE_HOOKS: InjectionKey<EditorFeatureHooks> = Symbol('editorFeatureHooks')

/** Enter and Esc that confirm or cancel an IME composition belong to the IME alone. */
export function isComposing(event: KeyboardEvent): boolean {
  return event.isComposing || event.keyCode === 229
}
