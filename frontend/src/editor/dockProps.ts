import type { Ref } from 'vue'
import type { SettingRefPayload } from '@/markdown'
import type { TabInsertRequest } from './tabInsert'

/** What the dock's tabs show or use that changes while the author types (at most once a frame). */
export interface DockLive {
  /** The open chapter's count as the status bar shows it, 1,500 ms after the last change. */
  chapterWords: number
  /** Characters gained during this visit of the editor page. */
  sessionWords: number
  activeSeconds: number
  idleSeconds: number
  /** The last 1,500 characters of the open chapter's Markdown. */
  cursorText: string
}

/** The values the editor page hands the tool dock and the dock hands every tab. */
export interface ToolDockTabProps {
  bookId: number
  chapterId: number | null
  /** The book's `words_count` from its structure; 0 while none is loaded. */
  totalWords: number
  totalChapters: number
  /** The chapter's `target_words`; 0 = no target. */
  chapterTarget: number
  /**
   * The figures that change with every keystroke, as one reference that stays the same: a tab reads
   * `.value` only where it shows or uses them, so typing renders that part again and not the dock,
   * its rail or the tab around it.
   */
  live: Readonly<Ref<DockLive>>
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
