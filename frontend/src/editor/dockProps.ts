import type { SettingRefPayload } from '@/markdown'
import type { TabInsertRequest } from './tabInsert'

/** The values the editor page hands the tool dock and the dock hands every tab. */
export interface ToolDockTabProps {
  bookId: number
  chapterId: number | null
  /** The open chapter's count as the status bar shows it, 1,500 ms after the last change. */
  chapterWords: number
  /** The book's `words_count` from its structure; 0 while none is loaded. */
  totalWords: number
  totalChapters: number
  /** Characters gained during this visit of the editor page. */
  sessionWords: number
  activeSeconds: number
  idleSeconds: number
  /** The chapter's `target_words`; 0 = no target. */
  chapterTarget: number
  /** The last 1,500 characters of the open chapter's Markdown. */
  cursorText: string
  /** Set by the dock: "character", "place" or "item" for the entity tabs, else "". */
  entityType: string
}

/** What a tab may answer; the dock passes each through to the page unchanged. */
export interface ToolDockTabEmits {
  /** A text for the chapter's end; the request, when given, hears whether it went in. */
  insert: [text: string, request?: TabInsertRequest]
  insertRef: [ref: SettingRefPayload]
  'edit-target': []
}
