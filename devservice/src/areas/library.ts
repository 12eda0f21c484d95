import type { State } from '../state.js'
import { seedLibrary } from './librarySeed.js'

export interface RevenueConfigRecord {
  mode: 'flat' | 'share' | 'mixed'
  flat_price_per_kword: number
  share_price_per_kword: number
  share_avg_subs: number
  share_split_percent: number
  mixed_flat_words: number
}

export interface BookRecord {
  id: number
  user_id: number
  name: string
  one_liner: string
  intro: string
  type: number
  category_id: number
  keywords: string[]
  target_words: number
  serial_status: number
  cover_image: string
  created_at: string
  updated_at: string
  station: string
  /** Display order of the volumes, the pseudo-volume 0 included. */
  volume_order: number[]
  revenue_config: RevenueConfigRecord | null
  ai_covers_generated: number
  scan_requested_at: string | null
}

export interface VolumeRecord {
  id: number
  book_id: number
  name: string
}

export interface ChapterRecord {
  id: number
  book_id: number
  /** 0 for a chapter outside every volume. */
  volume_id: number
  name: string
  content: string
  words_count: number
  target_words: number
  order: number
  created_at: string
  updated_at: string
}

export interface Library {
  books: BookRecord[]
  volumes: VolumeRecord[]
  chapters: ChapterRecord[]
  /** Uploaded and generated cover images by file name. */
  covers: Map<string, { type: string; data: Buffer }>
}

export const libraryArea = {
  name: 'library',
  seed: (state: State): Library => seedLibrary(state),
}

export function library(state: State): Library {
  return state.area(libraryArea)
}

/** Characters other than white space, after markup tags are removed (a setting reference counts by its name). */
export function countChars(text: string): number {
  const plain = text.replace(/<[^>]*>/g, '')
  let n = 0
  for (const ch of plain) if (!/\s/u.test(ch)) n++
  return n
}

/** A fresh version stamp that always differs from (and sorts after) the previous one. */
export function nextStamp(state: State, previous?: string): string {
  const now = state.clock.iso()
  if (!previous || now > previous) return now
  const prev = Date.parse(previous)
  return new Date((Number.isFinite(prev) ? prev : state.clock.now()) + 1).toISOString()
}

export function bookOf(state: State, userId: number, bookId: number | null): BookRecord | undefined {
  if (bookId === null) return undefined
  return library(state).books.find((b) => b.id === bookId && b.user_id === userId)
}

export function chaptersOfVolume(lib: Library, bookId: number, volumeId: number): ChapterRecord[] {
  return lib.chapters.filter((c) => c.book_id === bookId && c.volume_id === volumeId).sort((a, b) => a.order - b.order)
}

export function bookWords(lib: Library, bookId: number): number {
  return lib.chapters.filter((c) => c.book_id === bookId).reduce((sum, c) => sum + c.words_count, 0)
}

/** `settingCounts`: the book's live world-building records by type, which the shelf's tags show. */
export function bookView(lib: Library, book: BookRecord, settingCounts: Record<string, number>) {
  const chapters = lib.chapters.filter((c) => c.book_id === book.id)
  return {
    id: book.id,
    name: book.name,
    one_liner: book.one_liner,
    intro: book.intro,
    type: book.type,
    category_id: book.category_id,
    keywords: [...book.keywords],
    target_words: book.target_words,
    serial_status: book.serial_status,
    cover_image: book.cover_image,
    words_count: bookWords(lib, book.id),
    chapters_count: chapters.length,
    created_at: book.created_at,
    updated_at: book.updated_at,
    stats: statsOf(chapters, settingCounts),
  }
}

// The same records the book's world-building page lists, so the shelf and that page agree.
function statsOf(chapters: ChapterRecord[], settingCounts: Record<string, number>) {
  return {
    characters: settingCounts.character ?? 0,
    places: settingCounts.place ?? 0,
    plot_points: chapters.length,
    entities: Object.values(settingCounts).reduce((sum, n) => sum + n, 0),
  }
}

export function chapterView(c: ChapterRecord) {
  return {
    id: c.id,
    book_id: c.book_id,
    volume_id: c.volume_id,
    name: c.name,
    content: c.content,
    words_count: c.words_count,
    target_words: c.target_words,
    updated_at: c.updated_at,
  }
}

export function chapterSummary(c: ChapterRecord) {
  return { id: c.id, name: c.name, words_count: c.words_count, updated_at: c.updated_at }
}

export function structureOf(lib: Library, book: BookRecord) {
  const order = book.volume_order.includes(0) ? book.volume_order : [0, ...book.volume_order]
  const volumes = order
    .map((vid) => (vid === 0 ? { id: 0, name: '未分卷' } : lib.volumes.find((v) => v.id === vid && v.book_id === book.id)))
    .filter((v): v is { id: number; name: string } => !!v)
    .map((v) => ({ id: v.id, name: v.name, chapters: chaptersOfVolume(lib, book.id, v.id).map(chapterSummary) }))
  return { book: { id: book.id, name: book.name, words_count: bookWords(lib, book.id) }, volumes }
}

/** Appends a chapter at the end of its volume. */
export function addChapter(
  state: State,
  book: BookRecord,
  fields: { volume_id: number; name: string; content?: string; target_words?: number },
): ChapterRecord {
  const lib = library(state)
  const siblings = chaptersOfVolume(lib, book.id, fields.volume_id)
  const stamp = state.clock.iso()
  const content = fields.content ?? ''
  const chapter: ChapterRecord = {
    id: state.nextId('chapter', 5000),
    book_id: book.id,
    volume_id: fields.volume_id,
    name: fields.name,
    content,
    words_count: countChars(content),
    target_words: fields.target_words ?? 0,
    order: siblings.length ? siblings[siblings.length - 1]!.order + 1 : 0,
    created_at: stamp,
    updated_at: stamp,
  }
  lib.chapters.push(chapter)
  return chapter
}

export function addVolume(state: State, book: BookRecord, name: string): VolumeRecord {
  const volume: VolumeRecord = { id: state.nextId('volume', 500), book_id: book.id, name }
  library(state).volumes.push(volume)
  book.volume_order.push(volume.id)
  return volume
}

export function touchBook(state: State, book: BookRecord): void {
  book.updated_at = nextStamp(state, book.updated_at)
}

/** A book record with the service's defaults; `fields` win over them, the times are `stamp`. */
export function bookRecord(id: number, userId: number, stamp: string, fields: Partial<BookRecord> & { name: string }): BookRecord {
  return {
    id,
    user_id: userId,
    one_liner: '',
    intro: '',
    type: 1,
    category_id: 0,
    keywords: [],
    target_words: 0,
    serial_status: 0,
    cover_image: '',
    station: 'desktop',
    volume_order: [0],
    revenue_config: null,
    ai_covers_generated: 0,
    scan_requested_at: null,
    ...fields,
    created_at: stamp,
    updated_at: stamp,
  }
}

export function newBook(state: State, userId: number, fields: Partial<BookRecord> & { name: string }): BookRecord {
  const book = bookRecord(state.nextId('book', 100), userId, state.clock.iso(), fields)
  library(state).books.push(book)
  return book
}
