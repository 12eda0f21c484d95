import type { Entity } from '@/api/notebook'
import type { Setting, SettingCreateFields } from '@/api/worldbuild'
import type { SettingRefPayload } from '@/markdown'

const LABELS: Record<string, string> = { character: '人物', place: '场景', item: '道具' }

export const entityLabel = (type: string): string => LABELS[type] ?? '实体'

export type ImportanceLevel = 'high' | 'mid' | 'low'

/** A card's band: a missing importance reads as low here, unlike the world-building page's default of 5. */
export function entityImportanceLevel(importance: number | null | undefined): ImportanceLevel {
  if (typeof importance !== 'number' || !Number.isFinite(importance)) return 'low'
  return importance >= 8 ? 'high' : importance >= 4 ? 'mid' : 'low'
}

/** The found names no record links to yet. */
export function unlinkedEntities(entities: readonly Entity[], settings: readonly Setting[]): Entity[] {
  const linked = new Set(settings.map((s) => s.linked_entity_id).filter((id) => id !== null && id !== undefined))
  return entities.filter((e) => !linked.has(e.id))
}

const contains = (text: string | null | undefined, query: string): boolean => (text ?? '').toLowerCase().includes(query)

export function matchingSettings(settings: readonly Setting[], search: string): Setting[] {
  const q = search.trim().toLowerCase()
  if (!q) return [...settings]
  return settings.filter((s) => contains(s.name, q) || contains(s.summary, q))
}

export function matchingEntities(entities: readonly Entity[], search: string): Entity[] {
  const q = search.trim().toLowerCase()
  if (!q) return [...entities]
  return entities.filter((e) => contains(e.name, q) || (e.aliases ?? []).some((a) => contains(a, q)) || contains(e.description, q))
}

export const SUMMARY_LIMIT = 500

/** The first characters of a text, counted in code points so a character outside the BMP is never halved. */
export function firstCodePoints(text: string, limit: number): string {
  const points = Array.from(text)
  return points.length <= limit ? text : points.slice(0, limit).join('')
}

/** The new record that adopts a found name and links it. */
export function adoptionFields(entity: Entity): SettingCreateFields {
  const description = entity.description?.trim() ? entity.description : null
  return {
    type: entity.type,
    name: entity.name,
    ...(description ? { summary: firstCodePoints(description, SUMMARY_LIMIT) } : {}),
    importance: typeof entity.importance === 'number' ? entity.importance : 5,
    linked_entity_id: entity.id,
  }
}

/** A record as a reference in the text: its own type, the tab's only when the record lacks one. */
export function referenceOf(setting: Pick<Setting, 'id' | 'type' | 'name'>, tabType: string): SettingRefPayload {
  return { id: setting.id, type: setting.type || tabType, name: setting.name }
}

/** The aliases a record gathered when found names were merged into it. */
export function mergedAliases(setting: Setting): string[] {
  const value = setting.meta?.merged_aliases
  return Array.isArray(value) ? value.filter((a): a is string => typeof a === 'string' && a !== '') : []
}
