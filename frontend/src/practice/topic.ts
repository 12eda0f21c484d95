import type { PracticeInfo, Topic, TopicScore } from '@/api/practice'
import { safeFileName } from '@/share/fileNames'

/** True when the work's author and the signed-in user are both known and the same. */
export function isOwner(topic: Pick<Topic, 'user'> | null | undefined, userId: number | null | undefined): boolean {
  const author = topic?.user?.id
  return typeof author === 'number' && typeof userId === 'number' && author === userId
}

/** The score a loaded work already carries: its total only, no breakdown and no texts. */
export function scoreFromSummary(topic: Topic, info: PracticeInfo | null | undefined): TopicScore | null {
  if (!topic.score_summary) return null
  return {
    topic_id: topic.id,
    practice_type: info?.url ?? '',
    total_score: topic.score_summary.total_score,
    from_cache: true,
    remaining_points: 0,
  }
}

export const MIN_PASSAGE = 4
export const MAX_PASSAGE = 400

/** The passage a selection shares: trimmed, null under 4 characters, at most the first 400. */
export function passageOf(selected: string): string | null {
  const chars = Array.from(selected.trim())
  if (chars.length < MIN_PASSAGE) return null
  return chars.slice(0, MAX_PASSAGE).join('')
}

export const passageLength = (passage: string) => Array.from(passage).length

/** Where the passage button floats: centred 80 px left of the selection's middle, 40 px above, 8 px from the edges at least. */
export function shareButtonPlace(rect: { left: number; top: number; width: number }): { x: number; y: number } {
  return { x: Math.max(8, rect.left + rect.width / 2 - 80), y: Math.max(8, rect.top - 40) }
}

export function imageBaseName(title: string | null | undefined): string {
  return safeFileName(title, '练笔')
}

export function passageMeta(info: PracticeInfo | null | undefined, n: number): string {
  return info ? `${info.name} · 选段 ${n} 字` : `选段 ${n} 字`
}

export function longImageMeta(info: PracticeInfo | null | undefined, n: number): string {
  return info ? `${info.name} · ${n} 字` : `${n} 字`
}
