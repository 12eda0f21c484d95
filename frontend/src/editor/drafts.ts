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

/** Drafts whose question was closed without an answer; later edits must not overwrite them. */
export function unansweredDraftKey(chapterId: number): string {
  return `${DRAFT_PREFIX}${chapterId}_unanswered`
}

/** Where drafts live; the page uses local storage, tests may pass their own. */
export interface DraftStore {
  read(chapterId: number): ChapterDraft | null
  /** False when the storage is full or unavailable. */
  write(chapterId: number, draft: ChapterDraft): boolean
  remove(chapterId: number): void
  /** The chapter's unanswered drafts, oldest first. */
  readUnanswered(chapterId: number): ChapterDraft[]
  /** Replaces them; an empty list removes the key. False when the storage refused. */
  writeUnanswered(chapterId: number, drafts: ChapterDraft[]): boolean
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

function parseJson(raw: string | null): unknown {
  if (raw === null) return null
  try {
    return JSON.parse(raw)
  } catch {
    return null
  }
}

/** A value that is not a JSON object reads as no draft; missing members read as empty text. */
export function parseDraft(raw: string | null): ChapterDraft | null {
  return draftOf(parseJson(raw))
}

/** A JSON list of drafts; entries that are no draft are dropped. */
export function parseDraftList(raw: string | null): ChapterDraft[] {
  const value = parseJson(raw)
  if (!Array.isArray(value)) return []
  return value.map(draftOf).filter((d): d is ChapterDraft => d !== null)
}

function draftOf(value: unknown): ChapterDraft | null {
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
  readUnanswered: (chapterId) => parseDraftList(storageGet(unansweredDraftKey(chapterId))),
  writeUnanswered(chapterId, drafts) {
    if (drafts.length) return storageSet(unansweredDraftKey(chapterId), JSON.stringify(drafts))
    storageRemove(unansweredDraftKey(chapterId))
    return true
  },
}

/** A draft store that keeps in memory whatever the durable store refused, for as long as the page lives. */
export interface FallbackDraftStore extends DraftStore {
  /** Chapters whose current draft only memory holds. */
  volatileIds(): number[]
  /** Any draft, current or unanswered, that a reload or a closed window would lose. */
  holdsVolatile(): boolean
  /** Tries the durable store again for what only memory holds. */
  flush(): void
}

export function withMemoryFallback(durable: DraftStore): FallbackDraftStore {
  const current = new Map<number, ChapterDraft>()
  const unanswered = new Map<number, ChapterDraft[]>()
  const store: FallbackDraftStore = {
    read: (id) => current.get(id) ?? durable.read(id),
    write(id, draft) {
      if (durable.write(id, draft)) {
        current.delete(id)
        return true
      }
      current.set(id, draft)
      return false
    },
    remove(id) {
      current.delete(id)
      durable.remove(id)
    },
    readUnanswered: (id) => unanswered.get(id) ?? durable.readUnanswered(id),
    writeUnanswered(id, drafts) {
      if (durable.writeUnanswered(id, drafts)) {
        unanswered.delete(id)
        return true
      }
      unanswered.set(id, drafts)
      return false
    },
    volatileIds: () => [...current.keys()],
    holdsVolatile: () => current.size > 0 || unanswered.size > 0,
    flush() {
      for (const [id, draft] of [...current]) store.write(id, draft)
      for (const [id, drafts] of [...unanswered]) store.writeUnanswered(id, drafts)
    },
  }
  return store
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
