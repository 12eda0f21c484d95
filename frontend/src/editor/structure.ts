import type { BookStructure, ChapterSummary, Volume } from '@/api/chapters'

/** All chapters in display order: volumes in their order, each volume's chapters in theirs. */
export function chaptersInOrder(structure: BookStructure | null): ChapterSummary[] {
  if (!structure) return []
  return structure.volumes.flatMap((v) => v.chapters)
}

/** The first chapter with that id in any volume. */
export function findChapter(structure: BookStructure | null, id: number): ChapterSummary | null {
  if (!structure) return null
  for (const v of structure.volumes) {
    const found = v.chapters.find((c) => c.id === id)
    if (found) return found
  }
  return null
}

export function totalChapters(structure: BookStructure | null): number {
  if (!structure) return 0
  return structure.volumes.reduce((sum, v) => sum + v.chapters.length, 0)
}

type OrderedVolume = { id: number; chapters: { id: number }[] }

/**
 * The held structure's volumes in the order a drag left them. The drag saw the tree as it was when
 * it started; what the page learned since wins over it: a volume or chapter that is gone stays out,
 * a volume the order does not name comes after the named ones, and a chapter it does not place
 * (created since, or its volume deleted) ends its volume as the structure has it.
 */
export function orderOnto(structure: BookStructure, order: OrderedVolume[]): Volume[] {
  const volumeById = new Map(structure.volumes.map((v) => [v.id, v]))
  const chapterById = new Map(structure.volumes.flatMap((v) => v.chapters).map((c) => [c.id, c]))
  const placed = new Set<number>()
  const named = new Set<number>()
  const result: Volume[] = []
  for (const v of order) {
    const held = volumeById.get(v.id)
    if (!held || named.has(v.id)) continue
    named.add(v.id)
    const chapters: ChapterSummary[] = []
    for (const c of v.chapters) {
      const entry = chapterById.get(c.id)
      if (!entry || placed.has(c.id)) continue
      placed.add(c.id)
      chapters.push(entry)
    }
    result.push({ ...held, chapters })
  }
  for (const v of structure.volumes) if (!named.has(v.id)) result.push({ ...v, chapters: [] })
  const byId = new Map(result.map((v) => [v.id, v]))
  for (const v of structure.volumes) {
    for (const c of v.chapters) if (!placed.has(c.id)) byId.get(v.id)!.chapters.push(c)
  }
  return result
}
