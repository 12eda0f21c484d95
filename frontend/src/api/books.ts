import { http } from '@/http'
import { dataOr, hasFields, itemsOf, pathId, type FieldSpec } from './types'
import { AuthorError, MalformedAnswerError } from '@/errors'

/** Channel (`type`). */
export const BOOK_CHANNELS = [
  { id: 1, label: '男频' },
  { id: 2, label: '女频' },
  { id: 3, label: '不限' },
] as const
export const DEFAULT_BOOK_CHANNEL = 1

/** Publication state (`serial_status`). */
export const SERIAL_STATUSES = [
  { id: 0, label: '连载中' },
  { id: 1, label: '已完结' },
  { id: 2, label: '暂停' },
] as const

/** Genre (`category_id`), in the order the chips show them. */
export const BOOK_GENRES = [
  { id: 1, label: '玄幻' },
  { id: 2, label: '奇幻' },
  { id: 3, label: '仙侠' },
  { id: 4, label: '武侠' },
  { id: 5, label: '都市' },
  { id: 6, label: '历史' },
  { id: 7, label: '军事' },
  { id: 8, label: '科幻' },
  { id: 9, label: '游戏' },
  { id: 10, label: '体育' },
  { id: 11, label: '言情' },
  { id: 12, label: '古言' },
  { id: 13, label: '现言' },
  { id: 14, label: '纯爱' },
  { id: 15, label: '现实' },
  { id: 16, label: '悬疑' },
  { id: 17, label: '诡异' },
  { id: 18, label: '短篇' },
] as const

const labelIn = (table: readonly { id: number; label: string }[], id: number | null | undefined): string =>
  table.find((row) => row.id === id)?.label ?? ''

export const channelLabel = (id: number | null | undefined) => labelIn(BOOK_CHANNELS, id)
export const genreLabel = (id: number | null | undefined) => labelIn(BOOK_GENRES, id)
export const serialStatusLabel = (id: number | null | undefined) => labelIn(SERIAL_STATUSES, id)

export const TIMEOUTS = {
  coverUpload: 60_000,
  aiCover: 120_000,
  importPreview: 180_000,
  importCreate: 240_000,
  bookScan: 5_000,
} as const

export interface BookStats {
  characters: number
  places: number
  plot_points: number
  entities: number
}

export interface Book {
  id: number
  name: string
  one_liner: string
  intro: string
  type: number
  category_id: number
  keywords: string[]
  target_words: number
  serial_status: number
  cover_image: string
  words_count: number
  updated_at: string
  stats?: BookStats
}

/** What the wizard may send when it creates a book. */
export interface BookCreateFields {
  name: string
  intro?: string
  type?: number
  category_id?: number
  target_words?: number
  keywords?: string[]
  one_liner?: string
}

export type BookUpdateFields =
  | Partial<Pick<Book, 'name' | 'one_liner' | 'intro' | 'type' | 'category_id' | 'target_words' | 'serial_status'>>
  | { cover_image: string }

export interface RevenueConfig {
  mode: 'flat' | 'share' | 'mixed'
  flat_price_per_kword: number
  share_price_per_kword: number
  share_avg_subs: number
  share_split_percent: number
  mixed_flat_words: number
}

export const DEFAULT_REVENUE_CONFIG: Readonly<RevenueConfig> = Object.freeze({
  mode: 'share',
  flat_price_per_kword: 50,
  share_price_per_kword: 0.05,
  share_avg_subs: 30_000,
  share_split_percent: 60,
  mixed_flat_words: 0,
})

export interface CoverGenerateOptions {
  style?: string
  apply?: boolean
}

export interface DailyQuote {
  content: string
  source?: string
}

export interface DailyChallenge {
  title: string
  content: string
}

export interface ImportPreviewChapter {
  name: string
  content: string
  words_count: number
}
export interface ImportPreviewVolume {
  name: string
  chapters: ImportPreviewChapter[]
}
export interface ImportPreview {
  volumes: ImportPreviewVolume[]
  total_words: number
  ai_assisted: boolean
}

export interface ImportBookFields {
  name: string
  intro?: string
  type: number
  /** 0 when no genre was chosen. */
  category_id: number | null
}
export interface ImportVolume {
  name: string
  chapters: { name: string; content: string }[]
}
export interface ImportResult {
  book_id: number
  /** How many chapters the service kept; null when its answer did not say. */
  chapters_count: number | null
  total_words: number
}

/** Book ids in paths: integers stay as they are, anything else is encoded. */
const bookPath = (bookId: number | string) => `/api/mobile/notebook/books/${pathId(bookId)}`

const isBlank = (v: unknown) => v === undefined || v === null || (typeof v === 'string' && v.trim() === '') || (Array.isArray(v) && v.length === 0)

export const BOOK_SPEC: FieldSpec = {
  id: 'integer',
  name: 'string?',
  one_liner: 'string?',
  intro: 'string?',
  type: 'number?',
  category_id: 'number?',
  keywords: 'array?',
  target_words: 'number?',
  serial_status: 'number?',
  cover_image: 'string?',
  words_count: 'number?',
  updated_at: 'string?',
  stats: 'object?',
}

export async function listMyBooks(): Promise<Book[]> {
  const res = await http.get('/api/mobile/notebook/my/books')
  return itemsOf<Book>(dataOr<unknown>(res.data, null), BOOK_SPEC)
}

export async function createBook(fields: BookCreateFields): Promise<Book> {
  // A field left empty is left out rather than sent empty.
  const body: Record<string, unknown> = {}
  for (const [key, value] of Object.entries(fields)) {
    if (key === 'name') continue
    if (!isBlank(value)) body[key] = value
  }
  body.name = typeof fields.name === 'string' ? fields.name.trim() : fields.name
  body.station = 'desktop'
  const res = await http.post('/api/mobile/notebook/books', body)
  // Callers open the new book by its id; an answer without one is no book.
  const book = dataOr<unknown>(res.data, null)
  if (!hasFields(book, { id: 'integer', name: 'string' })) throw new MalformedAnswerError()
  return book as unknown as Book
}

export async function updateBook(bookId: number | string, fields: BookUpdateFields): Promise<Book> {
  const res = await http.patch(bookPath(bookId), fields)
  return dataOr<Book>(res.data, null as unknown as Book)
}

export async function deleteBook(bookId: number | string): Promise<void> {
  await http.delete(bookPath(bookId))
}

export async function uploadBookCover(bookId: number | string, image: Blob, filename = 'cover.png'): Promise<{ cover_image: string }> {
  const form = new FormData()
  form.append('image', image, image instanceof File ? image.name : filename)
  const res = await http.post(`${bookPath(bookId)}/cover`, form, { timeout: TIMEOUTS.coverUpload })
  return dataOr(res.data, { cover_image: '' })
}

export async function generateBookCover(bookId: number | string, options: CoverGenerateOptions = {}): Promise<{ image_url: string }> {
  const res = await http.post(`${bookPath(bookId)}/cover/generate`, options, { timeout: TIMEOUTS.aiCover })
  return dataOr(res.data, { image_url: '' })
}

export async function getRevenueConfig(bookId: number | string): Promise<RevenueConfig> {
  const res = await http.get(`${bookPath(bookId)}/revenue-config`)
  const config = dataOr<{ config?: RevenueConfig | null }>(res.data, {}).config
  return config ?? { ...DEFAULT_REVENUE_CONFIG }
}

export async function saveRevenueConfig(bookId: number | string, config: RevenueConfig): Promise<RevenueConfig> {
  const res = await http.put(`${bookPath(bookId)}/revenue-config`, config)
  const saved = dataOr<{ config?: RevenueConfig | null }>(res.data, {}).config
  return saved ?? config
}

const amount = (v: unknown): number => {
  const n = typeof v === 'number' ? v : typeof v === 'string' && v.trim() !== '' ? Number(v) : NaN
  return Number.isFinite(n) ? n : 0
}

/** The royalty estimate for a number of characters; not rounded, the caller formats it. */
export function estimateRevenue(config: Partial<RevenueConfig> | null | undefined, characters: unknown): number {
  const c = config ?? {}
  const words = Math.max(0, amount(characters))
  const flat = amount(c.flat_price_per_kword)
  const shareRate = (amount(c.share_price_per_kword) * amount(c.share_avg_subs) * amount(c.share_split_percent)) / 100
  switch (c.mode) {
    case 'flat':
      return (words / 1000) * flat
    case 'share':
      return (words / 1000) * shareRate
    case 'mixed': {
      const flatWords = Math.min(words, Math.max(0, amount(c.mixed_flat_words)))
      const rest = Math.max(0, words - flatWords)
      return (flatWords / 1000) * flat + (rest / 1000) * shareRate
    }
    default:
      return 0
  }
}

export async function getDailyQuote(): Promise<DailyQuote | null> {
  try {
    const res = await http.get('/api/mobile/daily/quote')
    const quote = dataOr<DailyQuote | null>(res.data, null)
    return quote && typeof quote === 'object' ? quote : null
  } catch {
    return null
  }
}

export async function getDailyChallenge(): Promise<DailyChallenge | null> {
  try {
    const res = await http.get('/api/mobile/daily/challenge')
    const challenge = dataOr<DailyChallenge | null>(res.data, null)
    return challenge && typeof challenge === 'object' ? challenge : null
  } catch {
    return null
  }
}

export interface PreviewImportOptions {
  /** Whole per cent of the file sent so far (0-100), while the upload runs. */
  onUploadProgress?(percent: number): void
  /** Aborts the upload and the parse, e.g. when the wizard goes away. */
  signal?: AbortSignal
}

export async function previewImport(file: Blob, aiAssist: boolean, options: PreviewImportOptions = {}): Promise<ImportPreview | null> {
  const form = new FormData()
  form.append('file', file, file instanceof File ? file.name : 'manuscript.txt')
  form.append('ai_assist', aiAssist ? '1' : '0')
  const { onUploadProgress, signal } = options
  const res = await http.post('/api/mobile/notebook/import/preview', form, {
    timeout: TIMEOUTS.importPreview,
    signal,
    onUploadProgress: onUploadProgress
      ? (event) => {
          const total = event.total || file.size
          if (total > 0) onUploadProgress(Math.min(100, Math.max(0, Math.floor((event.loaded / total) * 100))))
        }
      : undefined,
  })
  return dataOr<ImportPreview | null>(res.data, null)
}

/** Raised when the import answered without a `book_id`; carries the envelope's message when it had one. */
export class ImportFailedError extends AuthorError {
  constructor(readonly serviceMessage: string | null) {
    super(serviceMessage || '后端返回数据为空')
    this.name = 'ImportFailedError'
  }
}

export async function createImport(book: ImportBookFields, volumes: ImportVolume[]): Promise<ImportResult> {
  const bookBody: Record<string, unknown> = {
    name: book.name.trim(),
    type: book.type,
    category_id: book.category_id || 0,
  }
  if (book.intro && book.intro.trim() !== '') bookBody.intro = book.intro
  const res = await http.post('/api/mobile/notebook/import/create', { book: bookBody, volumes }, { timeout: TIMEOUTS.importCreate })
  const data = dataOr<Partial<ImportResult>>(res.data, {})
  if (typeof data.book_id !== 'number') {
    const message = (res.data as { message?: unknown } | null)?.message
    throw new ImportFailedError(typeof message === 'string' && message.trim() ? message : null)
  }
  return {
    book_id: data.book_id,
    chapters_count: typeof data.chapters_count === 'number' ? data.chapters_count : null,
    total_words: data.total_words ?? 0,
  }
}

export async function startBookScan(bookId: number | string): Promise<void> {
  await http.post(`${bookPath(bookId)}/scan`, { force: false }, { timeout: TIMEOUTS.bookScan })
}
