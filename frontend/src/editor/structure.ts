import type { BookStructure, ChapterSummary } from '@/api/chapters'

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
