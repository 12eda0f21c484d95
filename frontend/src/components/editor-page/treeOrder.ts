import { LOOSE_VOLUME_ID, type BookStructure, type ChapterSummary, type Volume } from '@/api/chapters'

/** Each chapter of a volume carries the volume it lives in; volume 0's loose chapters carry null. */
export type TreeChapter = ChapterSummary & { volume_id?: number | null }
export interface TreeVolume extends Omit<Volume, 'chapters'> {
  chapters: TreeChapter[]
}

export function copyVolumes(structure: BookStructure | null): TreeVolume[] {
  if (!structure) return []
  return structure.volumes.map((v) => ({ ...v, chapters: v.chapters.map((c) => ({ ...c })) }))
}

/** Changes of names and counts inside a held structure show in this text. */
export function structureSignature(structure: BookStructure | null): string {
  if (!structure) return ''
  const parts: string[] = []
  for (const v of structure.volumes) {
    parts.push(`v${v.id}:${v.name}`)
    for (const c of v.chapters) parts.push(`c${c.id}:${c.name}:${c.words_count}`)
  }
  return parts.join('|')
}

/** Which volumes in which order, each with its chapters in theirs. */
export function orderSignature(volumes: { id: number; chapters: { id: number }[] }[]): string {
  return volumes.map((v) => `${v.id}:${v.chapters.map((c) => c.id).join(',')}`).join('|')
}

/**
 * Names and counts from the structure into the working copy, without adding, removing or moving
 * anything. A chapter is found by id in any working volume, as a drag may have moved it.
 */
export function patchNames(working: TreeVolume[], structure: BookStructure): void {
  const chapters = new Map<number, TreeChapter>()
  for (const v of working) for (const c of v.chapters) chapters.set(c.id, c)
  for (const v of structure.volumes) {
    const mine = working.find((w) => w.id === v.id)
    if (mine) mine.name = v.name
    for (const c of v.chapters) {
      const entry = chapters.get(c.id)
      if (!entry) continue
      entry.name = c.name
      entry.words_count = c.words_count
    }
  }
}

/** The order the rows show after a drag: volume rows, each with the chapter rows of its list. */
export function readOrder(root: ParentNode, working: TreeVolume[]): TreeVolume[] {
  const volumes = new Map(working.map((v) => [v.id, v]))
  const chapters = new Map<number, TreeChapter>()
  for (const v of working) for (const c of v.chapters) chapters.set(c.id, c)
  const result: TreeVolume[] = []
  for (const row of root.querySelectorAll<HTMLElement>('.tree-volume[data-vol-id]')) {
    const id = Number(row.dataset.volId)
    const volume = volumes.get(id)
    if (!volume) continue
    const list = row.querySelector<HTMLElement>(`.chapter-list[data-vol-id="${id}"]`)
    const rows = list ? list.querySelectorAll<HTMLElement>('.chapter-row[data-ch-id]') : []
    const own: TreeChapter[] = []
    for (const r of rows) {
      const chapter = chapters.get(Number(r.dataset.chId))
      if (chapter) own.push({ ...chapter, volume_id: id === LOOSE_VOLUME_ID ? null : id })
    }
    result.push({ ...volume, chapters: own })
  }
  return result
}
