import { http } from '@/http'
import { dataOr, itemsOf } from './types'

export interface LeaderboardRow {
  user_id: number
  rank: number
  name: string
  avatar?: string | null
  books_count: number
  total_words: number
  is_me: boolean
}

export interface WritersRanking {
  items: LeaderboardRow[]
  /** The signed-in user's place; null when the user has none. */
  my_rank: number | null
}

/** The writers' ranking, best first as the service ranked it. */
export async function getWritersRanking(): Promise<WritersRanking> {
  const res = await http.get('/api/mobile/leaderboard/writers')
  const data = dataOr<{ my_rank?: unknown } | null>(res.data, null)
  const rank = data?.my_rank
  return { items: itemsOf<LeaderboardRow>(data), my_rank: typeof rank === 'number' && Number.isFinite(rank) ? rank : null }
}
