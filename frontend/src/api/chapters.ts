import { http } from '@/http'
import { dataOr, pathId, type ApiEnvelope } from './types'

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
  updated_at: string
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
export class ChapterConflictError extends Error {
  readonly conflict: ChapterConflict
  constructor(conflict: ChapterConflict) {
    super('远端已被修改')
    this.name = 'ChapterConflictError'
    this.conflict = conflict
  }
}

/** A 2xx answer that still is no save: another envelope code, or no new version stamp. */
export class ChapterSaveError extends Error {
  /** The envelope's code when it carried one (404: the chapter is gone). */
  readonly code: number | null
  constructor(message: string, code: number | null) {
    super(message)
    this.name = 'ChapterSaveError'
    this.code = code
  }
}

const bookPath = (bookId: number | string) => `/api/mobile/notebook/books/${pathId(bookId)}`
const chapterPath = (chapterId: number | string) => `/api/mobile/notebook/chapters/${pathId(chapterId)}`
const volumePath = (volumeId: number | string) => `/api/mobile/notebook/volumes/${pathId(volumeId)}`

export async function getBookStructure(bookId: number | string): Promise<BookStructure> {
  const res = await http.get(`${bookPath(bookId)}/structure`)
  const data = dataOr<Partial<BookStructure>>(res.data, {})
  return {
    book: data.book ?? { id: Number(bookId) || 0, name: '', words_count: 0 },
    volumes: Array.isArray(data.volumes) ? data.volumes.map((v) => ({ ...v, chapters: Array.isArray(v.chapters) ? v.chapters : [] })) : [],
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

export async function getChapter(chapterId: number | string): Promise<Chapter> {
  const res = await http.get(chapterPath(chapterId))
  const data = dataOr<Partial<Chapter> | null>(res.data, null)
  if (!data) return data as unknown as Chapter
  return { ...data, target_words: data.target_words ?? 0 } as Chapter
}

/**
 * Saves a chapter. A 2xx answer counts as saved only when its envelope code is absent or 200 and, for a
 * text save, it carries the new version stamp; code 409 raises the conflict, anything else a save error.
 */
export async function updateChapter(chapterId: number | string, fields: ChapterUpdateFields): Promise<ChapterSaveResult> {
  const res = await http.patch(chapterPath(chapterId), fields)
  const body = (res.data ?? {}) as Partial<ApiEnvelope<unknown>>
  const code = typeof body.code === 'number' ? body.code : null
  if (code === 409) throw new ChapterConflictError((body.data ?? {}) as ChapterConflict)
  const message = typeof body.message === 'string' && body.message.trim() ? body.message : null
  if (code !== null && code !== 200) {
    throw new ChapterSaveError(message ?? `服务返回了异常结果（${code}）`, code)
  }
  const data = body.data as Partial<ChapterSaveResult> | null | undefined
  const isTextSave = 'content' in fields || 'name' in fields
  if (isTextSave && (!data || typeof data.updated_at !== 'string' || data.updated_at === '')) {
    throw new ChapterSaveError('服务没有返回新的版本，保存未确认', code)
  }
  return (data ?? {}) as ChapterSaveResult
}

export async function deleteChapter(chapterId: number | string): Promise<void> {
  await http.delete(chapterPath(chapterId))
}
