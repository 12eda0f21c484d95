import type { LocationQuery, LocationQueryRaw } from 'vue-router'
import type { SettingKind } from '@/api/worldbuild'
import { isSettingKind } from './settingTypes'

const first = (raw: unknown): unknown => (Array.isArray(raw) ? raw[0] : raw)

/** A positive whole id, or null: missing, 0 and anything not a number count as none. */
export function idOf(raw: unknown): number | null {
  const text = first(raw)
  if (typeof text !== 'string' || !/^\d+$/.test(text)) return null
  const id = Number(text)
  return Number.isSafeInteger(id) && id > 0 ? id : null
}

export interface PageQuery {
  type: SettingKind | null
  /** Open this record's edit form once the list is there. */
  setting: number | null
  /** Open this record's detail view once the list is there. */
  highlight: number | null
}

export function readPageQuery(query: LocationQuery): PageQuery {
  const type = first(query.type)
  return { type: isSettingKind(type) ? type : null, setting: idOf(query.setting), highlight: idOf(query.highlight) }
}

/** What the query becomes once its one-off ids were acted on: only `type`, when it was there. */
export function keptQuery(query: LocationQuery): LocationQueryRaw {
  return query.type === undefined ? {} : { type: query.type }
}
