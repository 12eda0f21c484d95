import { storageGet, storageRemove, storageSet } from '@/storage'

/** Unsaved state of one text (a chapter, a note), kept until a save confirms the same text. */
export interface TextDraft {
  title: string
  content: string
  /** The version stamp the page held for the text when the draft was written (the service's clock). */
  saved_remote_at: string | null
  /** When the draft was written, ISO-8601 from the local clock. */
  stashed_at: string
  /**
   * "cloud": not the author's unsent edit but a saved version the author replaced (by a restored
   * draft or by keeping the local text in a conflict), kept so that it can be taken back.
   */
  origin?: 'cloud'
}

export type ChapterDraft = TextDraft
export type NoteDraft = TextDraft

export const DRAFT_PREFIX = 'quillora_draft_'
export const NOTE_DRAFT_PREFIX = 'quillora_note_draft_'

export function draftKey(chapterId: number): string {
  return `${DRAFT_PREFIX}${chapterId}`
}

/** Drafts whose question was closed without an answer; later edits must not overwrite them. */
export function unansweredDraftKey(chapterId: number): string {
  return `${DRAFT_PREFIX}${chapterId}_unanswered`
}

export function noteDraftKey(noteId: number): string {
  return `${NOTE_DRAFT_PREFIX}${noteId}`
}

/** Where drafts live, one slot per key; pages use local storage, tests may pass their own. */
export interface DraftStore<K = number, D = TextDraft> {
  read(id: K): D | null
  /** False when the storage is full or unavailable. */
  write(id: K, draft: D): boolean
  remove(id: K): void
  /** The unanswered drafts of the key, oldest first. */
  readUnanswered(id: K): D[]
  /** Replaces them; an empty list removes the key. False when the storage refused. */
  writeUnanswered(id: K, drafts: D[]): boolean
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
export function parseDraft(raw: string | null): TextDraft | null {
  return textDraftOf(parseJson(raw))
}

/** A JSON list of drafts; entries that are no draft are dropped. */
export function parseDraftList(raw: string | null): TextDraft[] {
  return parseListWith(raw, textDraftOf)
}

function parseListWith<D>(raw: string | null, draftOf: (value: unknown) => D | null): D[] {
  const value = parseJson(raw)
  if (!Array.isArray(value)) return []
  return value.map(draftOf).filter((d): d is D => d !== null)
}

export function textDraftOf(value: unknown): TextDraft | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const v = value as Record<string, unknown>
  return {
    title: text(v.title),
    content: text(v.content),
    saved_remote_at: typeof v.saved_remote_at === 'string' && v.saved_remote_at !== '' ? v.saved_remote_at : null,
    stashed_at: text(v.stashed_at),
    ...(v.origin === 'cloud' ? { origin: 'cloud' as const } : {}),
  }
}

export interface KeyedDraftStoreOptions<K, D> {
  /** The storage key of one draft. */
  keyOf(id: K): string
  /** The value read back; anything it refuses reads as no draft. */
  draftOf(value: unknown): D | null
}

/** Drafts in local storage, one JSON value per key, with the key's unanswered list beside it under "<key>_unanswered". */
export function keyedDraftStore<K, D>(options: KeyedDraftStoreOptions<K, D>): DraftStore<K, D> {
  const { keyOf, draftOf } = options
  const unansweredOf = (id: K) => `${keyOf(id)}_unanswered`
  return {
    read: (id) => draftOf(parseJson(storageGet(keyOf(id)))),
    write: (id, draft) => storageSet(keyOf(id), JSON.stringify(draft)),
    remove: (id) => storageRemove(keyOf(id)),
    readUnanswered: (id) => parseListWith(storageGet(unansweredOf(id)), draftOf),
    writeUnanswered(id, drafts) {
      if (drafts.length) return storageSet(unansweredOf(id), JSON.stringify(drafts))
      storageRemove(unansweredOf(id))
      return true
    },
  }
}

export const localDraftStore: DraftStore = keyedDraftStore({ keyOf: draftKey, draftOf: textDraftOf })
export const noteDraftStore: DraftStore = keyedDraftStore({ keyOf: noteDraftKey, draftOf: textDraftOf })

/** A draft store that keeps in memory whatever the durable store refused, for as long as the page lives. */
export interface FallbackDraftStore<K = number, D = TextDraft> extends DraftStore<K, D> {
  /** Keys whose current draft only memory holds. */
  volatileIds(): K[]
  /** Any draft, current or unanswered, that a reload or a closed window would lose. */
  holdsVolatile(): boolean
  /** Tries the durable store again for what only memory holds. */
  flush(): void
}

export function withMemoryFallback<K, D>(durable: DraftStore<K, D>): FallbackDraftStore<K, D> {
  const current = new Map<K, D>()
  const unanswered = new Map<K, D[]>()
  const store: FallbackDraftStore<K, D> = {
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

export function draftHolds(draft: Pick<TextDraft, 'title' | 'content'>, title: string, content: string): boolean {
  return draft.title === title && draft.content === content
}

/** Age in whole minutes, rounded, at least 1; an unreadable time counts as 1. */
export function draftAgeMinutes(draft: Pick<TextDraft, 'stashed_at'>, nowMs: number): number {
  const at = Date.parse(draft.stashed_at)
  if (!Number.isFinite(at)) return 1
  return Math.max(1, Math.round((nowMs - at) / 60_000))
}

/** Two version stamps name the same version: the same text, or the same moment written another way. */
export function sameStamp(a: string | null, b: string | null): boolean {
  if (a === b) return true
  if (a === null || b === null) return false
  const ms = Date.parse(a)
  return Number.isFinite(ms) && ms === Date.parse(b)
}

/** A set-aside list with `draft` added at its end, unless one already holds its text. */
export function withSetAside<D extends Pick<TextDraft, 'title' | 'content'>>(list: D[], draft: D): D[] {
  return list.some((d) => draftHolds(d, draft.title, draft.content)) ? list : [...list, draft]
}
