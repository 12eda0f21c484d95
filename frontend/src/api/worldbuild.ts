import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, isRecord, itemsOf, numberField, pathId, type FieldSpec } from './types'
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

export const SETTING_SPEC: FieldSpec = {
  id: 'integer',
  book_id: 'integer?',
  type: 'string?',
  name: 'string?',
  aliases: 'array?',
  summary: 'string?',
  content: 'string?',
  importance: 'number?',
  linked_entity_id: 'integer?',
  cover_url: 'string?',
  meta: 'object?',
  updated_at: 'string?',
  deleted_at: 'string?',
}

/** The `setting` of an answer's `data`, or null when there is none. */
function settingOf(body: unknown): Setting | null {
  const data = dataOr<unknown>(body, null)
  const setting = isRecord(data) ? data.setting : null
  if (setting === undefined || setting === null) return null
  if (!hasFields(setting, SETTING_SPEC)) throw new MalformedAnswerError()
  return setting as unknown as Setting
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
  return { items: itemsOf<Setting>(data, SETTING_SPEC), counts: countsOf(data) }
}

async function getSetting(settingId: number | string): Promise<Setting | null> {
  return settingOf((await http.get(settingPath(settingId))).data)
}

async function listSettingOutlineRefs(settingId: number | string): Promise<SettingOutlineRefs> {
  const res = await http.get(`${settingPath(settingId)}/outline-refs`)
  const data = dataOr<Record<string, unknown> | null>(res.data, null)
  return { items: itemsOf<SettingOutlineRef>(data, { outline_id: 'integer' }), total: numberField(data?.total) }
}

async function listSettingMentions(settingId: number | string): Promise<SettingMentions> {
  const res = await http.get(`${settingPath(settingId)}/mentions`)
  const data = dataOr<Record<string, unknown> | null>(res.data, null)
  return {
    items: itemsOf<SettingMention>(data, { chapter_id: 'integer', chapter_name: 'string?', mentions_count: 'number?', snippets: 'array?' }),
    total_chapters: numberField(data?.total_chapters),
    total_mentions: numberField(data?.total_mentions),
  }
}

const CREATE_KEYS = ['type', 'name', 'aliases', 'summary', 'content', 'importance', 'linked_entity_id'] as const
const UPDATE_KEYS = ['name', 'aliases', 'summary', 'content', 'importance'] as const

/**
 * A create answers with the record it made; an answer without one is malformed, not "no record": the
 * record may well have been made, which the callers check before they offer a retry.
 */
async function createSetting(bookId: number | string, fields: SettingCreateFields): Promise<Setting> {
  const res = await http.post(`${bookPath(bookId)}/settings`, definedFields({ ...fields }, CREATE_KEYS))
  const made = settingOf(res.data)
  if (!made) throw new MalformedAnswerError()
  return made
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
  return itemsOf<Setting>(dataOr<unknown>(res.data, null), SETTING_SPEC)
}

async function restoreSetting(settingId: number | string): Promise<Setting | null> {
  return settingOf((await http.post(`${settingPath(settingId)}/restore`)).data)
}

async function purgeSetting(settingId: number | string): Promise<void> {
  await http.delete(`${settingPath(settingId)}/purge`)
}

async function aiGenerateSettings(bookId: number | string, request: { type: string; count: number }): Promise<SettingCandidate[]> {
  const res = await http.post(`${bookPath(bookId)}/ai-generate`, { type: request.type, count: request.count })
  // An answer without candidates is the AI finding nothing, which the page words as such.
  const data = dataOr<unknown>(res.data, null)
  return data === null ? [] : itemsOf<SettingCandidate>(data, { name: 'string?', summary: 'string?', content: 'string?' })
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

async function generateSettingImage(settingId: number | string, request: SettingImageRequest, signal?: AbortSignal): Promise<SettingImageResult> {
  const res = await http.post(`${settingPath(settingId)}/generate-image`, request, { timeout: WORLDBUILD_TIMEOUTS.generateImage, signal })
  return dataOr<SettingImageResult>(res.data, null as unknown as SettingImageResult)
}

async function setSettingFace(settingId: number | string, url: string): Promise<unknown> {
  const res = await http.post(`${settingPath(settingId)}/set-face`, { url })
  return isRecord(res.data) ? res.data.data ?? null : null
}

/** A setting's importance band, the same on every page that shows it. */
export function importanceLevel(importance: number | null | undefined): 'high' | 'mid' | 'low' {
  const n = typeof importance === 'number' ? importance : 5
  return n >= 8 ? 'high' : n >= 4 ? 'mid' : 'low'
}

export interface StyleOption {
  value: string
  label: string
}

export interface PosePreset extends StyleOption {
  hint: string
}

export interface AdvancedField {
  key: string
  label: string
  placeholder: string
}

export type ImageKind = 'character' | 'place' | 'world' | 'faction' | 'item'

export const CHARACTER_STYLES: readonly StyleOption[] = [
  { value: 'anime', label: '二次元' },
  { value: 'realistic', label: '写实' },
  { value: 'guofeng', label: '国风' },
  { value: 'ink', label: '水墨' },
  { value: 'cg', label: 'CG 厚涂' },
]

export const STYLES_BY_TYPE: Readonly<Record<ImageKind, readonly StyleOption[]>> = {
  character: CHARACTER_STYLES,
  place: [
    { value: 'cinematic', label: '电影概念' },
    { value: 'anime', label: '动画背景' },
    { value: 'realistic', label: '写实' },
    { value: 'guofeng', label: '国风' },
    { value: 'ink', label: '水墨' },
  ],
  world: [
    { value: 'epic', label: '史诗概念' },
    { value: 'anime', label: '动画风' },
    { value: 'realistic', label: '写实' },
    { value: 'guofeng', label: '国风' },
    { value: 'cyberpunk', label: '赛博朋克' },
  ],
  faction: [
    { value: 'heraldic', label: '徽章' },
    { value: 'guofeng', label: '国风' },
    { value: 'flat', label: '扁平 logo' },
    { value: 'fantasy', label: '奇幻' },
    { value: 'dark', label: '暗黑' },
  ],
  item: [
    { value: 'game_asset', label: '游戏资产' },
    { value: 'realistic', label: '实物摄影' },
    { value: 'guofeng', label: '国风' },
    { value: 'anime', label: '动画' },
    { value: 'painterly', label: '油画' },
  ],
}

/** The first style of the type, else `anime`. */
export function defaultStyleForType(type: string): string {
  return (STYLES_BY_TYPE as Record<string, readonly StyleOption[] | undefined>)[type]?.[0]?.value ?? 'anime'
}

export const POSE_PRESETS: readonly PosePreset[] = [
  { value: 'portrait_half_front', label: '半身正面', hint: '正脸 / 头肩 / 默认' },
  { value: 'portrait_3quarter', label: '3/4 侧面', hint: '微侧 / 头肩' },
  { value: 'portrait_half_side', label: '半身侧面', hint: '纯侧脸 / 头肩' },
  { value: 'portrait_closeup', label: '近脸特写', hint: '面部放大 / 强调眼睛' },
  { value: 'portrait_full', label: '全身立绘', hint: '头到脚 / 标准立绘' },
  { value: 'portrait_action', label: '动作姿态', hint: '动态 / 战斗 / 戏剧性' },
]

/** A character's appearance fields; the service keeps the values it recognises under the same keys in `meta`. */
export const ADVANCED_FIELD_LABELS: readonly AdvancedField[] = [
  { key: 'hair_style', label: '发型', placeholder: '马尾 / 短发 / 双马尾 / 银白长发披肩' },
  { key: 'hair_color', label: '发色', placeholder: '银白 / 黑色 / 栗棕' },
  { key: 'eye_shape', label: '眼型', placeholder: '丹凤眼 / 圆眼 / 桃花眼' },
  { key: 'eye_color', label: '眼睛颜色', placeholder: '碧绿 / 琥珀色 / 漆黑' },
  { key: 'nose_shape', label: '鼻型', placeholder: '挺鼻 / 小巧 / 鹰钩鼻' },
  { key: 'mouth_shape', label: '嘴型', placeholder: '樱桃小口 / 薄唇 / 抿唇' },
  { key: 'face_features', label: '面部特征', placeholder: '泪痣 / 雀斑 / 一道疤痕' },
  { key: 'accessories', label: '装饰物', placeholder: '玉冠 / 耳坠 / 发簪' },
  { key: 'outfit', label: '服饰', placeholder: '素白衣裙 / 玄色长袍 / 现代制服' },
  { key: 'other', label: '其他', placeholder: '气质冷艳 / 站姿挺拔' },
]

/** The precision fields of the kinds other than characters. */
export const ADVANCED_FIELDS_BY_TYPE: Readonly<Partial<Record<ImageKind, readonly AdvancedField[]>>> = {
  place: [
    { key: 'geo_type', label: '地理类型', placeholder: '城市 / 森林 / 宫殿 / 沙漠' },
    { key: 'time_of_day', label: '时间段', placeholder: '黎明 / 正午 / 黄昏 / 夜晚' },
    { key: 'weather', label: '天气', placeholder: '晴 / 雨 / 雪 / 雾' },
    { key: 'season', label: '季节', placeholder: '春 / 夏 / 秋 / 冬' },
    { key: 'atmosphere', label: '氛围', placeholder: '神秘 / 温馨 / 恐怖 / 史诗' },
    { key: 'architecture', label: '建筑风格', placeholder: '古典 / 中世纪 / 中式古建 / 未来' },
    { key: 'key_features', label: '标志性元素', placeholder: '灯塔 / 大钟 / 神坛 / 巨树' },
  ],
  world: [
    { key: 'world_type', label: '世界类型', placeholder: '大陆 / 星球 / 修真界 / 异世界' },
    { key: 'era', label: '时代背景', placeholder: '上古 / 中古 / 近代 / 未来' },
    { key: 'civilization', label: '主要文明', placeholder: '玄幻仙侠 / 西方魔法 / 蒸汽朋克' },
    { key: 'geography', label: '主要地理', placeholder: '山脉 / 海洋 / 沙漠 / 浮岛' },
    { key: 'mood', label: '总体基调', placeholder: '史诗 / 凋零 / 繁荣 / 神秘' },
  ],
  faction: [
    { key: 'totem', label: '图腾', placeholder: '龙 / 凤 / 剑 / 莲花' },
    { key: 'color', label: '主色调', placeholder: '金 / 朱红 / 玄黑 / 翠绿' },
    { key: 'alignment', label: '阵营倾向', placeholder: '正派 / 邪派 / 中立' },
    { key: 'shape', label: '徽章外形', placeholder: '圆形 / 盾形 / 菱形' },
    { key: 'extras', label: '附加元素', placeholder: '火焰 / 月亮 / 星辰' },
  ],
  item: [
    { key: 'category', label: '物品类型', placeholder: '武器 / 法器 / 丹药 / 书籍' },
    { key: 'material', label: '主要材质', placeholder: '玄铁 / 寒玉 / 神木 / 黄金' },
    { key: 'rarity', label: '稀有度', placeholder: '凡品 / 灵品 / 仙品 / 神品' },
    { key: 'effect', label: '特效', placeholder: '火焰光晕 / 寒气 / 雷光' },
    { key: 'shape', label: '外形特征', placeholder: '长剑 / 圆鼎 / 卷轴 / 玉佩' },
  ],
}

/** The setting records of a book, their recycle bin, AI extraction and images. */
export const worldbuild = {
  CHARACTER_STYLES,
  STYLES_BY_TYPE,
  POSE_PRESETS,
  ADVANCED_FIELD_LABELS,
  ADVANCED_FIELDS_BY_TYPE,
  defaultStyleForType,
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
