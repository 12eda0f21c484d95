import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOf, dataOr, hasFields, isRecord, itemsOf, listField, paginationOf, pathId, type FieldSpec, type Pagination } from './types'

const BASE = '/api/mobile/outline'

/** The service answers a generation only once the whole outline is written. */
export const GENERATE_TIMEOUT_MS = 240_000
export const DEFAULT_OUTLINE_PAGE_SIZE = 20

export type Lens = 'male' | 'female' | 'both'

export interface RecipeEntry {
  id: string
  name: string
  tagline: string
  lens?: Lens[] | null
  /** Character types only. */
  behaviors?: string[]
  /** Archetypes only. */
  purpose?: string
}

export interface RecipeGenre {
  id: string
  label: string
}

export interface OutlineRecipes {
  characters: RecipeEntry[]
  archetypes: RecipeEntry[]
  genres: RecipeGenre[]
}

export type OutlineMode = 'character' | 'event'
export type OutlineChannel = 1 | 2 | 3
export type OutlineTargetWords = 0 | 100000 | 300000 | 1000000

export interface OutlineRequest {
  genre?: string
  main_line?: string
  archetype_ids: string[]
  character_ids: string[]
  book_id?: number
  extra: {
    title_hint: string
    channel: OutlineChannel
    target_words: OutlineTargetWords
    mode: OutlineMode
  }
}

export type OutlineStatus = 'pending' | 'done' | 'failed'

export interface OutlineSummary {
  id: number
  title: string
  status: OutlineStatus | string
  logline?: string | null
  main_line?: string | null
  book_name?: string | null
  genre?: string | null
  chapters_count: number
  created_at: string
}

export interface OutlineCharacter {
  name?: string
  role?: string
  archetype?: string
  frame?: string
  core?: string
  arc?: string
}

export interface OutlineChapter {
  index?: number | null
  title?: string
  summary?: string
  key_events?: string[]
  archetype_used?: string
}

export interface OutlineBackgroundEntry {
  key?: string
  value: string
}

export type OutlineBackground = OutlineBackgroundEntry[] | Record<string, string | string[]>

export interface OutlineBookRef {
  id: number
  name: string
}

export interface Outline {
  id: number
  title: string
  logline?: string | null
  status: OutlineStatus | string
  book?: OutlineBookRef | null
  characters: OutlineCharacter[]
  chapters: OutlineChapter[]
  background: OutlineBackground
  imported_counts?: { characters: number; backgrounds: number } | null
}

export interface OutlineMention {
  id: number
  name: string
  type?: string
}

export interface OutlineChapterUpdate {
  chapter: Partial<OutlineChapter>
  mentions: OutlineMention[]
}

export type BindChoice = { mode: 'create' } | { mode: 'existing'; book_id: number }

export interface BindResult {
  created: boolean
  book_id: number
  book_name: string
}

export type ImportType = 'character' | 'background'
export const DEFAULT_IMPORT_TYPES: readonly ImportType[] = ['character', 'background']

export const OUTLINE_SUMMARY_SPEC: FieldSpec = {
  id: 'integer',
  title: 'string?',
  status: 'string?',
  logline: 'string?',
  main_line: 'string?',
  book_name: 'string?',
  genre: 'string?',
  chapters_count: 'number?',
  created_at: 'string?',
}
const OUTLINE_SPEC: FieldSpec = { id: 'integer', title: 'string?', logline: 'string?', status: 'string?', book: 'object?', characters: 'array?', chapters: 'array?', imported_counts: 'object?' }
const OUTLINE_CHARACTER_SPEC: FieldSpec = { name: 'string?', role: 'string?', archetype: 'string?', frame: 'string?', core: 'string?', arc: 'string?' }
const OUTLINE_CHAPTER_SPEC: FieldSpec = { index: 'number?', title: 'string?', summary: 'string?', key_events: 'array?', archetype_used: 'string?' }

const isText = (v: unknown) => typeof v === 'string'
const isTextList = (v: unknown) => Array.isArray(v) && v.every(isText)

function backgroundOf(value: unknown): OutlineBackground {
  if (value === undefined || value === null) return []
  if (Array.isArray(value)) return listField<OutlineBackgroundEntry>(value, { key: 'string?', value: 'string' })
  if (isRecord(value) && Object.values(value).every((v) => isText(v) || isTextList(v))) return value as Record<string, string | string[]>
  throw new MalformedAnswerError()
}

/** An outline as the detail page reads it; absent lists read as empty. */
function outlineOf(body: unknown): Outline {
  const data = dataOf<Record<string, unknown>>(body, OUTLINE_SPEC)
  const chapters = listField<OutlineChapter>(data.chapters, OUTLINE_CHAPTER_SPEC)
  if (!chapters.every((c) => c.key_events == null || isTextList(c.key_events))) throw new MalformedAnswerError()
  if (data.book != null && !hasFields(data.book, { id: 'integer', name: 'string?' })) throw new MalformedAnswerError()
  return {
    ...(data as unknown as Outline),
    characters: listField<OutlineCharacter>(data.characters, OUTLINE_CHARACTER_SPEC),
    chapters,
    background: backgroundOf(data.background),
  }
}

export async function getOutlineRecipes(): Promise<OutlineRecipes> {
  const res = await http.get(`${BASE}/recipes`)
  const data = dataOr<Partial<OutlineRecipes> | null>(res.data, null)
  return {
    characters: Array.isArray(data?.characters) ? data.characters : [],
    archetypes: Array.isArray(data?.archetypes) ? data.archetypes : [],
    genres: Array.isArray(data?.genres) ? data.genres : [],
  }
}

export async function generateOutline(request: OutlineRequest): Promise<Outline> {
  const res = await http.post(`${BASE}/generate`, request, { timeout: GENERATE_TIMEOUT_MS })
  return outlineOf(res.data)
}

export async function listMyOutlines(perPage = DEFAULT_OUTLINE_PAGE_SIZE): Promise<{ items: OutlineSummary[]; pagination: Pagination }> {
  const res = await http.get(`${BASE}/my`, { params: { per_page: perPage } })
  const data = dataOr<unknown>(res.data, null)
  const items = itemsOf<OutlineSummary>(data, OUTLINE_SUMMARY_SPEC).slice(0, Math.max(0, perPage))
  return { items, pagination: paginationOf(data) }
}

export async function getOutline(outlineId: number | string): Promise<Outline> {
  const res = await http.get(`${BASE}/${pathId(outlineId)}`)
  return outlineOf(res.data)
}

/** `position` is the beat's place in `chapters`, counting from 0, not its `index`. */
export async function updateOutlineChapter(
  outlineId: number | string,
  position: number,
  changes: { summary: string; key_events: string[] },
): Promise<OutlineChapterUpdate> {
  const res = await http.patch(`${BASE}/${pathId(outlineId)}/chapters/${pathId(position)}`, {
    summary: changes.summary,
    key_events: changes.key_events,
  })
  const data = dataOr<Partial<OutlineChapterUpdate> | null>(res.data, null)
  return { chapter: data?.chapter ?? {}, mentions: Array.isArray(data?.mentions) ? data.mentions : [] }
}

export async function bindOutlineBook(outlineId: number | string, choice: BindChoice): Promise<BindResult> {
  const res = await http.post(`${BASE}/${pathId(outlineId)}/bind-book`, choice)
  return dataOr<BindResult>(res.data, null as unknown as BindResult)
}

export async function importOutlineToWorldbuild(
  outlineId: number | string,
  types: readonly ImportType[] = DEFAULT_IMPORT_TYPES,
): Promise<{ message: string }> {
  const res = await http.post(`${BASE}/${pathId(outlineId)}/import-to-worldbuild`, { types: [...types] })
  return dataOr<{ message: string }>(res.data, { message: '' })
}
