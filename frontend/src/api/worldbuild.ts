import { http } from '@/http'
import { dataOr, isRecord, itemsOf, pathId } from './types'
import { givenParams } from './notebook'

/** The kinds of setting record, in the order every page lists them. */
export const SETTING_TYPE_ORDER = ['character', 'place', 'world', 'system', 'faction', 'item', 'timeline'] as const
export type SettingKind = (typeof SETTING_TYPE_ORDER)[number]

export type SettingCounts = Record<SettingKind, number>

export interface SettingGalleryImage {
  url: string
  style: string
  prompt: string
}

export interface SettingMeta {
  face?: string
  reference_images?: string[]
  gallery?: SettingGalleryImage[]
  [appearanceKey: string]: unknown
}

export interface Setting {
  id: number
  book_id?: number
  type: SettingKind | string
  name: string
  aliases: string[]
  summary: string | null
  content: string | null
  importance: number
  linked_entity_id: number | null
  cover_url: string
  meta: SettingMeta | null
  updated_at: string
  deleted_at?: string
}

export interface SettingMention {
  chapter_id: number
  chapter_name: string
  mentions_count: number
  snippets: string[]
}

export interface SettingMentions {
  items: SettingMention[]
  total_chapters: number
  total_mentions: number
}

export interface SettingOutlineRef {
  kind: 'character_root' | 'background_root' | 'chapter_ref'
  outline_id: number
  outline_title: string
  chapter_index: number | null
  chapter_title: string
}

export interface SettingOutlineRefs {
  items: SettingOutlineRef[]
  total: number
}

export interface SettingCandidate {
  name: string
  summary: string
  content: string
  importance: number
}

export interface SettingImageRequest {
  style: string
  pose?: string
  user_hint: string
  count: number
  advanced: Record<string, string>
  auto_extract?: boolean
  apply_as_face: boolean
}

export interface SettingImageQuota {
  quota: number
  used_month: number
}

export interface SettingImageResult {
  image_urls: string[]
  quota: SettingImageQuota
  audit_blocked?: number
  extracted?: Record<string, string>
}

export interface SettingCreateFields {
  type: SettingKind | string
  name: string
  aliases?: string[] | null
  summary?: string | null
  content?: string | null
  importance?: number | null
  linked_entity_id?: number | null
}

export type SettingUpdateFields = Partial<Pick<Setting, 'name' | 'aliases' | 'summary' | 'content' | 'importance'>>

/** Time-outs of the calls that wait on uploads or image generation. */
export const WORLDBUILD_TIMEOUTS = { referenceUpload: 60_000, generateImage: 180_000 } as const

const WB = '/api/mobile/worldbuild'
const bookPath = (bookId: number | string) => `${WB}/books/${pathId(bookId)}`
const settingPath = (settingId: number | string) => `${WB}/settings/${pathId(settingId)}`

export function emptyCounts(): SettingCounts {
  return Object.fromEntries(SETTING_TYPE_ORDER.map((t) => [t, 0])) as SettingCounts
}

/** Every type's count; a type the answer leaves out counts 0. */
function countsOf(data: unknown): SettingCounts {
  const counts = emptyCounts()
  const given = isRecord(data) ? data.counts : null
  if (isRecord(given)) {
    for (const type of SETTING_TYPE_ORDER) {
      const n = given[type]
      if (typeof n === 'number' && Number.isFinite(n)) counts[type] = n
    }
  }
  return counts
}

/** The `setting` of an answer's `data`, or null when there is none. */
function settingOf(body: unknown): Setting | null {
  const data = dataOr<unknown>(body, null)
  const setting = isRecord(data) ? data.setting : null
  return isRecord(setting) ? (setting as unknown as Setting) : null
}

/** Only the keys that hold a value: undefined and null are left out, an emptied text is sent. */
function definedFields(fields: Record<string, unknown>, keys: readonly string[]): Record<string, unknown> {
  const out: Record<string, unknown> = {}
  for (const key of keys) {
    const value = fields[key]
    if (value !== undefined && value !== null) out[key] = value
  }
  return out
}

async function listSettings(bookId: number | string, type?: string | null): Promise<{ items: Setting[]; counts: SettingCounts }> {
  const res = await http.get(`${bookPath(bookId)}/settings`, { params: givenParams({ type: type || undefined }) })
  const data = dataOr<unknown>(res.data, null)
  return { items: itemsOf<Setting>(data), counts: countsOf(data) }
}

async function getSetting(settingId: number | string): Promise<Setting | null> {
  return settingOf((await http.get(settingPath(settingId))).data)
}

async function listSettingOutlineRefs(settingId: number | string): Promise<SettingOutlineRefs> {
  const res = await http.get(`${settingPath(settingId)}/outline-refs`)
  return dataOr<SettingOutlineRefs>(res.data, { items: [], total: 0 })
}

async function listSettingMentions(settingId: number | string): Promise<SettingMentions> {
  const res = await http.get(`${settingPath(settingId)}/mentions`)
  return dataOr<SettingMentions>(res.data, { items: [], total_chapters: 0, total_mentions: 0 })
}

const CREATE_KEYS = ['type', 'name', 'aliases', 'summary', 'content', 'importance', 'linked_entity_id'] as const
const UPDATE_KEYS = ['name', 'aliases', 'summary', 'content', 'importance'] as const

async function createSetting(bookId: number | string, fields: SettingCreateFields): Promise<Setting | null> {
  const res = await http.post(`${bookPath(bookId)}/settings`, definedFields({ ...fields }, CREATE_KEYS))
  return settingOf(res.data)
}

async function updateSetting(settingId: number | string, fields: SettingUpdateFields): Promise<Setting | null> {
  const res = await http.patch(settingPath(settingId), definedFields({ ...fields }, UPDATE_KEYS))
  return settingOf(res.data)
}

async function deleteSetting(settingId: number | string): Promise<void> {
  await http.delete(settingPath(settingId))
}

async function listTrashedSettings(bookId: number | string): Promise<Setting[]> {
  const res = await http.get(`${bookPath(bookId)}/settings-trash`)
  return itemsOf<Setting>(dataOr<unknown>(res.data, null))
}

async function restoreSetting(settingId: number | string): Promise<Setting | null> {
  return settingOf((await http.post(`${settingPath(settingId)}/restore`)).data)
}

async function purgeSetting(settingId: number | string): Promise<void> {
  await http.delete(`${settingPath(settingId)}/purge`)
}

async function aiGenerateSettings(bookId: number | string, request: { type: string; count: number }): Promise<SettingCandidate[]> {
  const res = await http.post(`${bookPath(bookId)}/ai-generate`, { type: request.type, count: request.count })
  return itemsOf<SettingCandidate>(dataOr<unknown>(res.data, null))
}

async function mergeEntityIntoSetting(settingId: number | string, entityId: number): Promise<Setting | null> {
  return settingOf((await http.post(`${settingPath(settingId)}/merge-entity`, { entity_id: entityId })).data)
}

async function uploadSettingReference(settingId: number | string, file: Blob): Promise<{ reference_images: string[] }> {
  const form = new FormData()
  form.append('image', file)
  const res = await http.post(`${settingPath(settingId)}/reference-image`, form, { timeout: WORLDBUILD_TIMEOUTS.referenceUpload })
  return dataOr(res.data, { reference_images: [] })
}

async function deleteSettingReference(settingId: number | string, index: number): Promise<{ reference_images: string[] }> {
  const res = await http.delete(`${settingPath(settingId)}/reference-image`, { params: { index } })
  return dataOr(res.data, { reference_images: [] })
}

async function generateSettingImage(settingId: number | string, request: SettingImageRequest): Promise<SettingImageResult> {
  const res = await http.post(`${settingPath(settingId)}/generate-image`, request, { timeout: WORLDBUILD_TIMEOUTS.generateImage })
  return dataOr<SettingImageResult>(res.data, null as unknown as SettingImageResult)
}

async function setSettingFace(settingId: number | string, url: string): Promise<unknown> {
  const res = await http.post(`${settingPath(settingId)}/set-face`, { url })
  return dataOr<unknown>(res.data, null)
}

/** A setting's importance band, the same on every page that shows it. */
export function importanceLevel(importance: number | null | undefined): 'high' | 'mid' | 'low' {
  const n = typeof importance === 'number' ? importance : 5
  return n >= 8 ? 'high' : n >= 4 ? 'mid' : 'low'
}

/** The setting records of a book, their recycle bin, AI extraction and images. */
export const worldbuild = {
  listSettings,
  getSetting,
  listSettingOutlineRefs,
  listSettingMentions,
  createSetting,
  updateSetting,
  deleteSetting,
  listTrashedSettings,
  restoreSetting,
  purgeSetting,
  aiGenerateSettings,
  mergeEntityIntoSetting,
  uploadSettingReference,
  deleteSettingReference,
  generateSettingImage,
  setSettingFace,
}

export default worldbuild
