export const PICKER_TABS = [
  { key: 'all', label: '全部' },
  { key: 'character', label: '人物' },
  { key: 'place', label: '场景' },
  { key: 'world', label: '世界' },
  { key: 'system', label: '体系' },
  { key: 'faction', label: '势力' },
  { key: 'item', label: '道具' },
  { key: 'timeline', label: '时间线' },
] as const

export type PickerTab = (typeof PICKER_TABS)[number]['key']

export interface PickableSetting {
  id: number
  type: string
  name: string
  summary?: string | null
}

export const typeLabel = (type: string) => PICKER_TABS.find((t) => t.key === type && t.key !== 'all')?.label ?? type

export function filterSettings<T extends PickableSetting>(records: readonly T[], tab: PickerTab, search: string): T[] {
  const needle = search.trim().toLowerCase()
  return records.filter(
    (r) =>
      (tab === 'all' || r.type === tab) &&
      (!needle || r.name.toLowerCase().includes(needle) || (r.summary ?? '').toLowerCase().includes(needle)),
  )
}

/** The count shown on each tab: always for "全部", for a type only when it has records. */
export function tabCounts(records: readonly PickableSetting[]): Partial<Record<PickerTab, number>> {
  const counts: Partial<Record<PickerTab, number>> = { all: records.length }
  for (const r of records) {
    const tab = PICKER_TABS.find((t) => t.key === r.type)
    if (tab) counts[tab.key] = (counts[tab.key] ?? 0) + 1
  }
  return counts
}
