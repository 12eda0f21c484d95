import type { Outline, OutlineBackground, OutlineSummary } from '@/api/outline'

export const STATUS_LABELS: Record<string, { label: string; tone: 'orange' | 'green' | 'red' }> = {
  pending: { label: '生成中', tone: 'orange' },
  done: { label: '已完成', tone: 'green' },
  failed: { label: '失败', tone: 'red' },
}

export const statusLabel = (status: string) => STATUS_LABELS[status]?.label ?? status

export const TOPIC_LABELS: Record<string, string> = {
  setting: '时空背景',
  world_rules: '世界规则',
  tone: '整体调性',
  power_system: '力量体系',
  factions: '势力格局',
}

export const topicLabel = (key: string) => TOPIC_LABELS[key] ?? key

export const outlineTitle = (title: string | null | undefined) => title || '未命名大纲'

/** Month/day without leading zeros, in local time; nothing for a date that does not parse. */
export function monthDay(iso: string): string {
  const at = new Date(iso)
  return Number.isNaN(at.getTime()) ? '' : `${at.getMonth() + 1}/${at.getDate()}`
}

/** The list card's meta line as parts; the page puts "·" between them. */
export function metaParts(o: OutlineSummary): { text: string; book?: boolean }[] {
  const parts: { text: string; book?: boolean }[] = []
  if (o.book_name) parts.push({ text: `📖 ${o.book_name}`, book: true })
  if (o.genre) parts.push({ text: o.genre })
  parts.push({ text: `${o.chapters_count ?? 0} 章` })
  const date = monthDay(o.created_at)
  if (date) parts.push({ text: date })
  return parts
}

export const metaLine = (o: OutlineSummary) => metaParts(o).map((p) => p.text).join(' · ')

/** Background entries as the right column shows them, whatever form the service sent. */
export function backgroundRows(background: OutlineBackground | null | undefined): { heading: string; text: string; list: string[] | null }[] {
  if (!background) return []
  if (Array.isArray(background)) return background.map((e) => ({ heading: e.key ?? '', text: e.value ?? '', list: null }))
  return Object.entries(background).map(([key, value]) => ({
    heading: topicLabel(key),
    text: Array.isArray(value) ? '' : String(value ?? ''),
    list: Array.isArray(value) ? value : null,
  }))
}

export function backgroundCount(background: OutlineBackground | null | undefined): number {
  if (!background) return 0
  return Array.isArray(background) ? background.length : Object.keys(background).length
}

export function importCounts(o: Outline): { imported: number; total: number } {
  const counts = o.imported_counts
  const imported = (counts?.characters ?? 0) + (counts?.backgrounds ?? 0)
  return { imported, total: (o.characters?.length ?? 0) + backgroundCount(o.background) }
}

export function importLabel(o: Outline, importing: boolean): string {
  if (importing) return '导入中…'
  const { imported, total } = importCounts(o)
  if (imported === 0) return '导入到Forgeloom'
  if (imported >= total) return '已全部导入 ✓'
  return `继续导入（${total - imported} 项待入）`
}

export const beatNumber = (index: number | null | undefined, position: number) => (typeof index === 'number' ? index : position + 1)

/** The whole outline as Markdown; citations stay as written. */
export function outlineMarkdown(o: Outline): string {
  let md = `# ${o.title || '大纲'}\n\n`
  if (o.logline) md += `> ${o.logline}\n\n`
  md += '## 角色卡\n\n'
  for (const c of o.characters ?? []) {
    md += `### ${c.name ?? ''} ${c.role ? `（${c.role}）` : ''}\n`
    if (c.archetype) md += `- 构型：${c.archetype}\n`
    if (c.frame) md += `- 外框：${c.frame}\n`
    if (c.core) md += `- 内核：${c.core}\n`
    if (c.arc) md += `- 弧线：${c.arc}\n`
    md += '\n'
  }
  md += '## 章节梗概\n\n'
  ;(o.chapters ?? []).forEach((beat, position) => {
    md += `### 第 ${beatNumber(beat.index, position)} 章 · ${beat.title ?? ''}\n\n${beat.summary ?? ''}\n\n`
    if (beat.key_events?.length) {
      md += '关键事件：\n'
      for (const e of beat.key_events) md += `- ${e}\n`
      md += '\n'
    }
  })
  return md
}
