import { storageGet, storageRemove, storageSet } from '@/storage'

/** Unsaved state of one chapter, kept until a save confirms the same text. */
export interface ChapterDraft {
  title: string
  content: string
  /** The version stamp the page held for the chapter when the draft was written (the service's clock). */
  saved_remote_at: string | null
  /** When the draft was written, ISO-8601 from the local clock. */
  stashed_at: string
}

export const DRAFT_PREFIX = 'quillora_draft_'

export function draftKey(chapterId: number): string {
  return `${DRAFT_PREFIX}${chapterId}`
}

/** Where drafts live; the page uses local storage, tests may pass their own. */
export interface DraftStore {
  read(chapterId: number): ChapterDraft | null
  /** False when the storage is full or unavailable. */
  write(chapterId: number, draft: ChapterDraft): boolean
  remove(chapterId: number): void
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

/** A value that is not a JSON object reads as no draft; missing members read as empty text. */
export function parseDraft(raw: string | null): ChapterDraft | null {
  if (raw === null) return null
  let value: unknown
  try {
    value = JSON.parse(raw)
  } catch {
    return null
  }
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const v = value as Record<string, unknown>
  return {
    title: text(v.title),
    content: text(v.content),
    saved_remote_at: typeof v.saved_remote_at === 'string' && v.saved_remote_at !== '' ? v.saved_remote_at : null,
    stashed_at: text(v.stashed_at),
  }
}

export const localDraftStore: DraftStore = {
  read: (chapterId) => parseDraft(storageGet(draftKey(chapterId))),
  write: (chapterId, draft) => storageSet(draftKey(chapterId), JSON.stringify(draft)),
  remove: (chapterId) => storageRemove(draftKey(chapterId)),
}

export function draftHolds(draft: ChapterDraft, title: string, content: string): boolean {
  return draft.title === title && draft.content === content
}

/** Age in whole minutes, rounded, at least 1; an unreadable time counts as 1. */
export function draftAgeMinutes(draft: ChapterDraft, nowMs: number): number {
  const at = Date.parse(draft.stashed_at)
  if (!Number.isFinite(at)) return 1
  return Math.max(1, Math.round((nowMs - at) / 60_000))
}
