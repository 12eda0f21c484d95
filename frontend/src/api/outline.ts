import { http } from '@/http'
import { dataOr, EMPTY_PAGINATION, itemsOf, paginationOf, pathId, type Pagination } from './types'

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
  return dataOr<Outline>(res.data, null as unknown as Outline)
}

export async function listMyOutlines(perPage = DEFAULT_OUTLINE_PAGE_SIZE): Promise<{ items: OutlineSummary[]; pagination: Pagination }> {
  const res = await http.get(`${BASE}/my`, { params: { per_page: perPage } })
  const data = dataOr<unknown>(res.data, null)
  if (data === null) return { items: [], pagination: { ...EMPTY_PAGINATION } }
  return { items: itemsOf<OutlineSummary>(data), pagination: paginationOf(data) }
}

export async function getOutline(outlineId: number | string): Promise<Outline> {
  const res = await http.get(`${BASE}/${pathId(outlineId)}`)
  return dataOr<Outline>(res.data, null as unknown as Outline)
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
