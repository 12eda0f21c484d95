import type { State } from '../state.js'
import { bookOf, library, type ChapterRecord } from './library.js'
import { moveToTrash } from './trash.js'

export const SETTING_TYPES = ['character', 'place', 'world', 'system', 'faction', 'item', 'timeline'] as const
export type SettingType = (typeof SETTING_TYPES)[number]

export interface GalleryImage {
  url: string
  style: string
  prompt: string
}

export interface SettingMetaRecord {
  face?: string
  reference_images: string[]
  gallery: GalleryImage[]
  [appearanceKey: string]: unknown
}

/** A world-building setting of a book (character, place, item…). */
export interface SettingRecord {
  id: number
  user_id: number
  book_id: number
  type: SettingType
  name: string
  aliases: string[]
  summary: string | null
  content: string | null
  importance: number
  linked_entity_id: number | null
  cover_url: string
  meta: SettingMetaRecord
  created_at: string
  updated_at: string
}

export interface StoredImage {
  type: string
  data: Buffer
}

interface SettingsArea {
  live: SettingRecord[]
  /** Records in the recycle bin, by id; their trash entries restore them from here. */
  trashed: Map<number, SettingRecord & { deleted_at: string }>
  /** Reference uploads and generated pictures, by file name. */
  images: Map<string, StoredImage>
  /** Generated images per user and month ("<user>:<yyyy-mm>"). */
  imagesUsed: Map<string, number>
  /** Test settings of the AI answers (`/__control/worldbuild`). */
  behaviour: WorldbuildBehaviour
}

export interface WorldbuildBehaviour {
  /** AI extraction proposes nothing. */
  emptyCandidates: boolean
  /** How long an image generation takes. */
  imageDelayMs: number
  /** The monthly allowance of generated images. */
  imageQuota: number
  /** The content review withholds `blocked` images and lets `returned` through (counted against the allowance). */
  auditBlocked: { blocked: number; returned: number } | null
}

export const MONTHLY_IMAGE_QUOTA = 20
export const MAX_REFERENCE_IMAGES = 3

type SeedSetting = Pick<SettingRecord, 'type' | 'name' | 'importance'> & Partial<Pick<SettingRecord, 'aliases' | 'summary' | 'content' | 'linked_entity_id'>>

const SEEDS: Record<number, SeedSetting[]> = {
  1: [
    { type: 'character', name: '沈棠', importance: 9, aliases: ['小沈', '沈姑娘'], summary: '新来的守灯人，在塔顶发现了一叠没有寄出的信。', content: '二十六岁，寡言，一头银白短发，习惯数台阶。\n\n来雾港之前在城里的档案馆工作。' },
    { type: 'character', name: '周海生', importance: 7, aliases: ['老周', '周伯'], summary: '住在码头最东头的老渔民，知道灯塔停用的真相。', content: '' },
    { type: 'character', name: '梅秀兰', importance: 4, summary: '码头上卖鱼的女人，第三个失踪的人。' },
    { type: 'place', name: '灯塔', importance: 10, aliases: ['老灯塔'], summary: '三十年前停用的灯塔，一百二十七级台阶。', linked_entity_id: 1001 },
    { type: 'world', name: '雾港', importance: 8, summary: '海雾终年不散的港口小镇。' },
    { type: 'system', name: '点灯规矩', importance: 6, aliases: ['守灯规矩'], summary: '天黑以前点灯，天亮以前别下楼。' },
    { type: 'faction', name: '码头帮', importance: 3, summary: '把持着雾港码头生意的一伙人。' },
    { type: 'item', name: '未寄出的信', importance: 5, aliases: ['旧信'], summary: '邮票停在三十年前的一叠信。' },
    { type: 'timeline', name: '停灯之夜', importance: 2, summary: '三十年前灯塔最后一次熄灭的那一夜。' },
  ],
  3: [
    { type: 'character', name: '顾青', importance: 10, aliases: ['小子'], summary: '山村少年，在后山捡到一把锈剑。' },
    { type: 'character', name: '剑中前辈', importance: 8, aliases: ['前辈', '剑灵'], summary: '住在锈剑里、脾气很坏的前辈。' },
    { type: 'place', name: '后山', importance: 5, summary: '顾青捡到锈剑的地方。' },
    { type: 'world', name: '云州', importance: 7, summary: '十三宗以剑为尊的大陆。' },
    { type: 'system', name: '剑诀九重', importance: 6, summary: '云州剑修的九重境界。' },
    { type: 'faction', name: '云州十三宗', importance: 4, aliases: ['十三宗'], summary: '云州最大的十三个剑宗。' },
    { type: 'item', name: '锈剑', importance: 9, summary: '一把会说话的剑。' },
    { type: 'timeline', name: '宗门大比', importance: 1, summary: '十三宗每十年一次的比试。' },
  ],
}

function seedSettings(state: State): SettingsArea {
  const stamp = state.clock.iso()
  let id = 1
  const live: SettingRecord[] = []
  for (const [bookId, seeds] of Object.entries(SEEDS)) {
    for (const s of seeds) {
      live.push({
        id: id++,
        user_id: 1,
        book_id: Number(bookId),
        type: s.type,
        name: s.name,
        aliases: s.aliases ?? [],
        summary: s.summary ?? null,
        content: s.content ?? null,
        importance: s.importance,
        linked_entity_id: s.linked_entity_id ?? null,
        cover_url: '',
        meta: { reference_images: [], gallery: [] },
        created_at: stamp,
        updated_at: stamp,
      })
    }
  }
  return {
    live,
    trashed: new Map(),
    images: new Map(),
    imagesUsed: new Map(),
    behaviour: { emptyCandidates: false, imageDelayMs: 1500, imageQuota: MONTHLY_IMAGE_QUOTA, auditBlocked: null },
  }
}

const settingsArea = { name: 'worldSettings', seed: seedSettings }

export function settingsStore(state: State): SettingsArea {
  return state.area(settingsArea)
}

/** The live settings; restored ones come back here. */
export function worldSettings(state: State): SettingRecord[] {
  return settingsStore(state).live
}

export function settingsOfBook(state: State, bookId: number): SettingRecord[] {
  return worldSettings(state).filter((s) => s.book_id === bookId)
}

/** A live setting of the user's own books, else undefined (unknown and foreign ids alike). */
export function ownSetting(state: State, userId: number, id: number | null): SettingRecord | undefined {
  if (id === null) return undefined
  const setting = worldSettings(state).find((s) => s.id === id)
  return setting && setting.user_id === userId && bookOf(state, userId, setting.book_id) ? setting : undefined
}

export function settingView(s: SettingRecord, options: { full?: boolean } = {}) {
  return {
    id: s.id,
    book_id: s.book_id,
    type: s.type,
    name: s.name,
    aliases: [...s.aliases],
    summary: s.summary,
    // Lists carry no long text; a page that edits a record loads it whole.
    content: options.full ? s.content : '',
    importance: s.importance,
    linked_entity_id: s.linked_entity_id,
    cover_url: s.cover_url,
    meta: { ...s.meta, reference_images: [...s.meta.reference_images], gallery: s.meta.gallery.map((g) => ({ ...g })) },
    updated_at: s.updated_at,
  }
}

/** Every type with its count, in the order the pages list them. */
export function countsOf(settings: SettingRecord[]): Record<SettingType, number> {
  const counts = Object.fromEntries(SETTING_TYPES.map((t) => [t, 0])) as Record<SettingType, number>
  for (const s of settings) counts[s.type] += 1
  return counts
}

export function isSettingType(value: unknown): value is SettingType {
  return typeof value === 'string' && (SETTING_TYPES as readonly string[]).includes(value)
}

const length = (text: string) => [...text].length

export interface SettingFields {
  type?: SettingType
  name?: string
  aliases?: string[]
  summary?: string | null
  content?: string | null
  importance?: number
  linked_entity_id?: number | null
}

/** Checks and normalises the fields of a create or update; answers the problem text when one is wrong. */
export function readSettingFields(body: Record<string, unknown>, creating: boolean): SettingFields | string {
  const out: SettingFields = {}
  if (creating || 'type' in body) {
    if (!isSettingType(body.type)) return '设定类型须为 character、place、world、system、faction、item 或 timeline'
    out.type = body.type
  }
  if (creating || 'name' in body) {
    const name = typeof body.name === 'string' ? body.name.trim() : ''
    if (length(name) < 1 || length(name) > 200) return '名称须为 1 到 200 个字'
    out.name = name
  }
  if ('aliases' in body && body.aliases !== null) {
    if (!Array.isArray(body.aliases) || body.aliases.some((a) => typeof a !== 'string')) return '别名须为文本列表'
    const aliases = [...new Set((body.aliases as string[]).map((a) => a.trim()).filter(Boolean))]
    if (aliases.length > 20) return '别名最多 20 个'
    out.aliases = aliases
  }
  for (const key of ['summary', 'content'] as const) {
    if (!(key in body)) continue
    const value = body[key]
    if (value !== null && typeof value !== 'string') return `${key} 须为文本`
    out[key] = value as string | null
  }
  if (typeof out.summary === 'string' && length(out.summary) > 500) return '简介最多 500 个字'
  if ('importance' in body && body.importance !== null) {
    const n = body.importance
    if (typeof n !== 'number' || !Number.isInteger(n) || n < 1 || n > 10) return '重要度须为 1 到 10 的整数'
    out.importance = n
  }
  if ('linked_entity_id' in body) {
    const id = body.linked_entity_id
    if (id !== null && !(typeof id === 'number' && Number.isSafeInteger(id))) return 'linked_entity_id 须为整数'
    out.linked_entity_id = id as number | null
  }
  return out
}

export function createSettingRecord(state: State, userId: number, bookId: number, fields: SettingFields): SettingRecord {
  const stamp = state.clock.iso()
  const record: SettingRecord = {
    id: state.nextId('setting', 1000),
    user_id: userId,
    book_id: bookId,
    type: fields.type!,
    name: fields.name!,
    aliases: fields.aliases ?? [],
    summary: fields.summary ?? null,
    content: fields.content ?? null,
    importance: fields.importance ?? 5,
    linked_entity_id: fields.linked_entity_id ?? null,
    cover_url: '',
    meta: { reference_images: [], gallery: [] },
    created_at: stamp,
    updated_at: stamp,
  }
  worldSettings(state).push(record)
  return record
}

/** A stamp later than the record's last one, even on a frozen clock. */
export function touchSetting(state: State, setting: SettingRecord): void {
  const now = state.clock.iso()
  setting.updated_at = now > setting.updated_at ? now : new Date(Date.parse(setting.updated_at) + 1).toISOString()
}

/** Moves a setting into its book's recycle bin, which is also the global trash. */
export function trashSetting(state: State, setting: SettingRecord, deletedAt?: string): void {
  const store = settingsStore(state)
  store.live = store.live.filter((s) => s !== setting)
  const entry = moveToTrash(state, {
    type: 'setting',
    id: setting.id,
    user_id: setting.user_id,
    name: setting.name,
    meta: library(state).books.find((b) => b.id === setting.book_id)?.name ?? '',
    parent: { type: 'book', id: setting.book_id },
    deleted_at: deletedAt,
    restore: () => {
      if (!bookOf(state, setting.user_id, setting.book_id)) return '所属作品已删除，请先恢复作品'
      const now = settingsStore(state)
      now.trashed.delete(setting.id)
      touchSetting(state, setting)
      now.live.push(setting)
      return null
    },
    purge: () => {
      settingsStore(state).trashed.delete(setting.id)
    },
  })
  store.trashed.set(setting.id, { ...setting, deleted_at: entry.deleted_at })
}

/** A trashed setting of the user's, else undefined. */
export function trashedSetting(state: State, userId: number, id: number | null) {
  if (id === null) return undefined
  const s = settingsStore(state).trashed.get(id)
  return s && s.user_id === userId ? s : undefined
}

const SNIPPET_RADIUS = 24

/** Chapters whose text holds references to the setting (`setting-ref data-id`), with snippets around them. */
export function mentionsOf(state: State, setting: SettingRecord) {
  const chapters = library(state).chapters.filter((c) => c.book_id === setting.book_id)
  const items = chapters
    .map((c) => mentionOfChapter(c, setting.id))
    .filter((m): m is NonNullable<typeof m> => m !== null)
  return {
    items,
    total_chapters: items.length,
    total_mentions: items.reduce((n, m) => n + m.mentions_count, 0),
  }
}

function mentionOfChapter(chapter: ChapterRecord, settingId: number) {
  const re = /<setting-ref\b[^>]*\bdata-id="(\d+)"[^>]*>([\s\S]*?)<\/setting-ref>/g
  const snippets: string[] = []
  let count = 0
  for (const m of chapter.content.matchAll(re)) {
    if (Number(m[1]) !== settingId) continue
    count++
    if (snippets.length < 3) {
      const start = Math.max(0, m.index - SNIPPET_RADIUS * 3)
      const before = plainText(chapter.content.slice(start, m.index)).slice(-SNIPPET_RADIUS)
      const after = plainText(chapter.content.slice(m.index + m[0].length, m.index + m[0].length + SNIPPET_RADIUS * 3)).slice(0, SNIPPET_RADIUS)
      snippets.push(`${before}${plainText(m[2] ?? '')}${after}`.trim())
    }
  }
  return count ? { chapter_id: chapter.id, chapter_name: chapter.name, mentions_count: count, snippets } : null
}

/** Text without markup, line breaks folded to blanks. */
export function plainText(markdown: string): string {
  return markdown.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ')
}

/** The used-up count of generated images in the clock's month. */
export function imageUsageKey(state: State, userId: number): string {
  return `${userId}:${state.clock.iso().slice(0, 7)}`
}
