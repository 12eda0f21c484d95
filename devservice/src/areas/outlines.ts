import type { State } from '../state.js'
import { seedOutlines } from './outlineSeed.js'

export interface OutlineCharacterRecord {
  name?: string
  role?: string
  archetype?: string
  frame?: string
  core?: string
  arc?: string
}

export interface OutlineChapterRecord {
  index?: number
  title: string
  summary: string
  key_events: string[]
  archetype_used: string
}

export type OutlineBackgroundRecord = { key?: string; value: string }[] | Record<string, string | string[]>

/** A setting record that an import made from one of the outline's cards or background entries. */
export interface OutlineRootRef {
  setting_id: number
  kind: 'character_root' | 'background_root'
}

export interface OutlineRecord {
  id: number
  user_id: number
  title: string
  logline: string
  main_line: string
  status: 'pending' | 'done' | 'failed'
  book_id: number | null
  genre: string
  mode: 'character' | 'event'
  channel: number
  target_words: number
  characters: OutlineCharacterRecord[]
  chapters: OutlineChapterRecord[]
  background: OutlineBackgroundRecord
  /** Positions of imported characters and keys of imported background entries; null before any import. */
  imported: { characters: number[]; backgrounds: string[] } | null
  roots: OutlineRootRef[]
  created_at: string
}

/** How the next generations answer; tests change it through /__control/outlines. */
export interface GenerationBehaviour {
  status: OutlineRecord['status']
  delayMs: number
}

export interface OutlinesArea {
  outlines: OutlineRecord[]
  generation: GenerationBehaviour
}

export const DEFAULT_GENERATION: Readonly<GenerationBehaviour> = Object.freeze({ status: 'done', delayMs: 2000 })

export const outlinesArea = {
  name: 'outlines',
  seed: (state: State): OutlinesArea => ({ outlines: seedOutlines(state), generation: { ...DEFAULT_GENERATION } }),
}

export function outlines(state: State): OutlinesArea {
  return state.area(outlinesArea)
}

export function outlineOf(state: State, userId: number, id: number | null): OutlineRecord | undefined {
  if (id === null) return undefined
  return outlines(state).outlines.find((o) => o.id === id && o.user_id === userId)
}

export const SETTING_LINK = /@\[([^\]]+)\]\(setting:(\d+)\)/g

/** Ids cited in a summary, in order, each once. */
export function citedIds(summary: string): number[] {
  const ids: number[] = []
  for (const m of summary.matchAll(SETTING_LINK)) {
    const id = Number(m[2])
    if (Number.isSafeInteger(id) && !ids.includes(id)) ids.push(id)
  }
  return ids
}

/** Background entries as import units: a list by position, an object by topic. */
export function backgroundEntries(background: OutlineBackgroundRecord): { key: string; heading: string; value: string; topic: string | null }[] {
  if (Array.isArray(background)) {
    return background.map((e, i) => ({ key: String(i), heading: e.key ?? '', value: e.value, topic: null }))
  }
  return Object.entries(background).map(([topic, value]) => ({
    key: topic,
    heading: topic,
    value: Array.isArray(value) ? value.join('\n') : value,
    topic,
  }))
}
