import type { State } from '../state.js'
import { backgroundEntries, citedIds, outlines, type OutlineRecord } from './outlines.js'
import { createSettingRecord, worldSettings, type SettingRecord, type SettingType } from './worldSettings.js'

export type ImportType = 'character' | 'background'

const TOPIC_LABELS: Record<string, string> = {
  setting: '时空背景',
  world_rules: '世界规则',
  tone: '整体调性',
  power_system: '力量体系',
  factions: '势力格局',
}

const TOPIC_TYPES: Record<string, SettingType> = { power_system: 'system', factions: 'faction' }

/** The live records of a book. */
export function bookSettings(state: State, userId: number, bookId: number): SettingRecord[] {
  return worldSettings(state).filter((s) => s.user_id === userId && s.book_id === bookId)
}

function addSetting(state: State, o: OutlineRecord, fields: { type: SettingType; name: string; summary: string; content: string }): SettingRecord {
  return createSettingRecord(state, o.user_id, o.book_id!, {
    type: fields.type,
    name: fields.name,
    summary: fields.summary || null,
    content: fields.content || null,
  })
}

const characterContent = (c: OutlineRecord['characters'][number]) =>
  [c.frame && `外框：${c.frame}`, c.core && `内核：${c.core}`, c.arc && `弧线：${c.arc}`].filter(Boolean).join('\n')

/**
 * Imports what was not imported before; the counts only grow. Answers the text for the author.
 */
export function importOutline(state: State, o: OutlineRecord, types: ImportType[]): string {
  const done = (o.imported ??= { characters: [], backgrounds: [] })
  let characters = 0
  let backgrounds = 0
  if (types.includes('character')) {
    o.characters.forEach((c, position) => {
      if (done.characters.includes(position)) return
      const setting = addSetting(state, o, {
        type: 'character',
        name: c.name?.trim() || `角色 ${position + 1}`,
        summary: c.role ?? '',
        content: characterContent(c),
      })
      done.characters.push(position)
      o.roots.push({ setting_id: setting.id, kind: 'character_root' })
      characters++
    })
  }
  if (types.includes('background')) {
    for (const entry of backgroundEntries(o.background)) {
      if (done.backgrounds.includes(entry.key)) continue
      const name = entry.topic !== null ? (TOPIC_LABELS[entry.topic] ?? entry.topic) : entry.heading || [...entry.value].slice(0, 12).join('')
      const setting = addSetting(state, o, {
        type: (entry.topic ? TOPIC_TYPES[entry.topic] : undefined) ?? 'world',
        name,
        summary: '',
        content: entry.value,
      })
      done.backgrounds.push(entry.key)
      o.roots.push({ setting_id: setting.id, kind: 'background_root' })
      backgrounds++
    }
  }
  const added = [characters && `${characters} 个人物`, backgrounds && `${backgrounds} 条背景设定`].filter(Boolean)
  return added.length ? `已导入 ${added.join('、')}` : '没有新的内容需要导入'
}

/** Every place in the author's outlines that points at this setting: import roots, then beat citations. */
export function outlineRefsOf(state: State, setting: { id: number; user_id: number; book_id: number }) {
  const items: {
    kind: string
    outline_id: number
    outline_title: string
    chapter_index: number | null
    chapter_title: string
  }[] = []
  const mine = outlines(state).outlines.filter((o) => o.user_id === setting.user_id)
  for (const o of mine) {
    for (const root of o.roots) {
      if (root.setting_id === setting.id) items.push({ kind: root.kind, outline_id: o.id, outline_title: o.title, chapter_index: null, chapter_title: '' })
    }
  }
  for (const o of mine) {
    if (o.book_id !== setting.book_id) continue
    o.chapters.forEach((beat, position) => {
      if (citedIds(beat.summary).includes(setting.id)) {
        items.push({ kind: 'chapter_ref', outline_id: o.id, outline_title: o.title, chapter_index: position, chapter_title: beat.title })
      }
    })
  }
  return items
}
