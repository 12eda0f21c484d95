import { SETTING_TYPE_ORDER, type SettingKind } from '@/api/worldbuild'
import { formatDate } from '@/format'

export { importanceLevel } from '@/api/worldbuild'

export interface SettingTypeInfo {
  type: SettingKind
  /** Side tab, list heading, new-record title and the detail view's chip. */
  label: string
  /** How a recycle-bin row names its type. */
  binName: string
  /** Follows "例如：" in the name field. */
  example: string
  /** Whether the AI can draw pictures of records of this type. */
  images: boolean
  /** Title of the card's AI image button. */
  imageTitle: string
}

const TABLE: Record<SettingKind, Omit<SettingTypeInfo, 'type'>> = {
  character: { label: '人物档案', binName: '人物', example: '陈道之 · 主角', images: true, imageTitle: 'AI 生成立绘' },
  place: { label: '场景', binName: '场景', example: '青冥山 · 主角故乡', images: true, imageTitle: 'AI 生成场景图' },
  world: { label: '世界观', binName: '世界观', example: '青冥大陆', images: true, imageTitle: 'AI 生成世界观图' },
  system: { label: '功法体系', binName: '功法体系', example: '气炁九转', images: false, imageTitle: '' },
  faction: { label: '组织势力', binName: '组织势力', example: '苍穹宗', images: true, imageTitle: 'AI 生成势力徽章' },
  item: { label: '道具器物', binName: '道具', example: '诛仙剑', images: true, imageTitle: 'AI 生成物品图' },
  timeline: { label: '时间线', binName: '时间线', example: '元启 0 年 · 大裂变', images: false, imageTitle: '' },
}

export const SETTING_TYPES: SettingTypeInfo[] = SETTING_TYPE_ORDER.map((type) => ({ type, ...TABLE[type] }))

export function isSettingKind(value: unknown): value is SettingKind {
  return typeof value === 'string' && (SETTING_TYPE_ORDER as readonly string[]).includes(value)
}

export function typeInfo(type: SettingKind): SettingTypeInfo {
  return { type, ...TABLE[type] }
}

/** The type's tab label; a type outside the table shows as given. */
export const typeLabel = (type: string): string => (isSettingKind(type) ? TABLE[type].label : type)
export const binName = (type: string): string => (isSettingKind(type) ? TABLE[type].binName : type)
export const namePlaceholder = (type: string): string => `例如：${isSettingKind(type) ? TABLE[type].example : '陈某某'}`
export const hasImages = (type: string): boolean => isSettingKind(type) && TABLE[type].images

/** The local date of a service time stamp; empty when there is none or it does not parse. */
export function localDate(iso: string | null | undefined): string {
  return iso ? formatDate(Date.parse(iso)) : ''
}
