import { http } from '@/http'
import { dataOr, itemsOf, numberField, type FieldSpec } from './types'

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

export const LEADERBOARD_ROW_SPEC: FieldSpec = { user_id: 'integer?', rank: 'number?', name: 'string?', avatar: 'string?', books_count: 'number?', total_words: 'number?', is_me: 'boolean?' }

/** The writers' ranking, best first as the service ranked it. */
export async function getWritersRanking(): Promise<WritersRanking> {
  const res = await http.get('/api/mobile/leaderboard/writers')
  const data = dataOr<{ my_rank?: unknown } | null>(res.data, null)
  return { items: itemsOf<LeaderboardRow>(data, LEADERBOARD_ROW_SPEC), my_rank: data?.my_rank == null ? null : numberField(data.my_rank) }
}
