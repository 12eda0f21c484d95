import { http } from '@/http'
import { AuthorError, MalformedAnswerError } from '@/errors'
import { checkedData, dataOr, hasFields, isRecord, pathId } from './types'

export interface ChapterSummary {
  id: number
  name: string
  words_count: number
  updated_at: string
}

/** Volume id 0 is the pseudo-volume of the chapters that belong to no volume. */
export const LOOSE_VOLUME_ID = 0

export interface Volume {
  id: number
  name: string
  chapters: ChapterSummary[]
}

export interface BookStructure {
  book: { id: number; name: string; words_count: number }
  volumes: Volume[]
}

export interface Chapter {
  id: number
  name: string
  /** Markdown (ChapterText). */
  content: string
  /** 0 = no chapter target. */
  target_words: number
  /** The version stamp, sent back unchanged as `if_unchanged_since`. */
  updated_at: string
}

export interface ChapterSaveResult {
  name: string
  words_count: number
  /** The new version stamp; a service may leave it out, and the next save then goes without one. */
  updated_at?: string
  book_words_count?: number
}

export interface ChapterConflict {
  remote_name: string
  remote_content: string
  remote_words_count: number
  remote_updated_at: string
}

export type ChapterUpdateFields =
  | { name: string; content: string; if_unchanged_since?: string }
  | { name: string; content: string; force: true }
  | { target_words: number }

export interface ReorderVolume {
  id: number
  order: number
  chapters: { id: number; order: number }[]
}

/** The service refused the save because the chapter changed since the stamp that was sent. */
export class ChapterConflictError extends AuthorError {
  readonly conflict: ChapterConflict
  constructor(conflict: ChapterConflict) {
    super('远端已被修改')
    this.name = 'ChapterConflictError'
    this.conflict = conflict
  }
}


const bookPath = (bookId: number | string) => `/api/mobile/notebook/books/${pathId(bookId)}`
const chapterPath = (chapterId: number | string) => `/api/mobile/notebook/chapters/${pathId(chapterId)}`
const volumePath = (volumeId: number | string) => `/api/mobile/notebook/volumes/${pathId(volumeId)}`

const isChapterSummary = (c: unknown) => hasFields(c, { id: 'integer', name: 'string', words_count: 'number?', updated_at: 'string?' })
const isVolume = (v: unknown) =>
  hasFields(v, { id: 'integer', name: 'string', chapters: 'array' }) && (v.chapters as unknown[]).every(isChapterSummary)
const isStructure = (d: unknown) =>
  hasFields(d, { book: 'object', volumes: 'array' }) &&
  hasFields(d.book, { id: 'integer', name: 'string', words_count: 'number?' }) &&
  (d.volumes as unknown[]).every(isVolume)

/** The book's volumes and chapters; an answer of another shape is refused, never read as an empty book. */
export async function getBookStructure(bookId: number | string): Promise<BookStructure> {
  const res = await http.get(`${bookPath(bookId)}/structure`)
  const data = checkedData<BookStructure>(res.data, isStructure)
  return {
    book: { ...data.book, words_count: data.book.words_count ?? 0 },
    volumes: data.volumes.map((v) => ({
      ...v,
      chapters: v.chapters.map((c) => ({ ...c, words_count: c.words_count ?? 0, updated_at: c.updated_at ?? '' })),
    })),
  }
}

export async function createVolume(bookId: number | string, name?: string): Promise<Volume> {
  const res = await http.post(`${bookPath(bookId)}/volumes`, name === undefined ? {} : { name })
  return dataOr<Volume>(res.data, null as unknown as Volume)
}

export async function updateVolume(volumeId: number | string, fields: { name: string }): Promise<Volume> {
  const res = await http.patch(volumePath(volumeId), fields)
  return dataOr<Volume>(res.data, null as unknown as Volume)
}

export async function deleteVolume(volumeId: number | string, moveChaptersTo?: number | null): Promise<void> {
  const hasTarget = moveChaptersTo !== undefined && moveChaptersTo !== null
  await http.delete(volumePath(volumeId), hasTarget ? { params: { move_chapters_to: moveChaptersTo } } : undefined)
}

export async function reorderStructure(bookId: number | string, volumes: ReorderVolume[]): Promise<void> {
  await http.post(`${bookPath(bookId)}/reorder`, { volumes })
}

/** Builds the reorder body from volumes in display order. */
export function reorderBody(volumes: Pick<Volume, 'id' | 'chapters'>[]): ReorderVolume[] {
  return volumes.map((v, order) => ({ id: v.id, order, chapters: v.chapters.map((c, i) => ({ id: c.id, order: i })) }))
}

export async function createChapter(bookId: number | string, fields: { volume_id?: number } = {}): Promise<{ id: number } & Partial<Chapter>> {
  const res = await http.post(`${bookPath(bookId)}/chapters`, fields)
  return dataOr(res.data, null as unknown as { id: number })
}

const isChapter = (d: unknown) =>
  hasFields(d, { id: 'integer', name: 'string', content: 'string', target_words: 'number?', updated_at: 'string?' })
const isSaveResult = (d: unknown) =>
  hasFields(d, { name: 'string?', words_count: 'number?', updated_at: 'string?', book_words_count: 'number?' })

/** One chapter; envelope code 404 raises an error whose `code` is 404, any other bad answer a failure. */
export async function getChapter(chapterId: number | string): Promise<Chapter> {
  const res = await http.get(chapterPath(chapterId))
  const data = checkedData<Chapter>(res.data, isChapter)
  // The answer for another chapter than the one asked for is no answer to this call.
  if (typeof chapterId === 'number' && data.id !== chapterId) throw new MalformedAnswerError()
  return { ...data, target_words: data.target_words ?? 0, updated_at: data.updated_at ?? '' }
}

/**
 * Saves a chapter. Code 409 inside a 2xx answer raises the conflict; another code, or a text save
 * answered without `data`, is a failure. A result without `updated_at` is a save with no stamp.
 */
export async function updateChapter(chapterId: number | string, fields: ChapterUpdateFields): Promise<ChapterSaveResult> {
  const res = await http.patch(chapterPath(chapterId), fields)
  const body: unknown = res.data
  if (isRecord(body) && body.code === 409) {
    throw new ChapterConflictError((isRecord(body.data) ? body.data : {}) as unknown as ChapterConflict)
  }
  const isTextSave = 'content' in fields || 'name' in fields
  const data = checkedData<ChapterSaveResult | null>(body, (d) => (isTextSave ? isSaveResult(d) : d == null || isRecord(d)))
  return (data ?? {}) as ChapterSaveResult
}

export async function deleteChapter(chapterId: number | string): Promise<void> {
  await http.delete(chapterPath(chapterId))
}
