import type { LeaderboardRow } from '@/api/leaderboard'
import { formatCount } from '@/format'

const MEDALS: Record<number, string> = { 1: '🥇', 2: '🥈', 3: '🥉' }

export function placeLabel(rank: number): string {
  return MEDALS[rank] ?? `#${rank}`
}

/** CSS classes of a row: the place's gradient and the own-row look; the stylesheet orders which wins. */
export function rowClasses(row: Pick<LeaderboardRow, 'rank' | 'is_me'>): string[] {
  const classes: string[] = []
  if (row.is_me) classes.push('is-me')
  if (row.rank >= 1 && row.rank <= 3) classes.push(`place-${row.rank}`)
  return classes
}

/** The own-place pill text, or null when the user has no place. */
export function myRankText(rank: number | null | undefined): string | null {
  return typeof rank === 'number' && rank > 0 ? String(rank) : null
}

export function formatWords(n: number): string {
  return formatCount(n)
}
