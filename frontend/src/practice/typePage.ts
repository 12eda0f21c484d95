import {
  getActivePractice,
  getPracticeLeaderboard,
  listPracticeHistory,
  listPracticeQuestions,
  listPracticeTopics,
  type ActivePractice,
  type PracticeQuestion,
  type PracticeRankRow,
  type PracticeRound,
  type Topic,
} from '@/api/practice'
import { errorText } from '@/errors'

export type TypeTab = 'topics' | 'history' | 'questions' | 'leaderboard'

export const TYPE_TABS: readonly { key: TypeTab; label: string; empty: string }[] = [
  { key: 'topics', label: '作品广场', empty: '还没有作品，第一个写完的就是榜首' },
  { key: 'history', label: '历史题目', empty: '还没有历史' },
  { key: 'questions', label: '题库', empty: '题库还没题' },
  { key: 'leaderboard', label: '排行榜', empty: '排行榜暂无数据' },
]

export interface TypePageState {
  active: ActivePractice
  topics: Topic[]
  history: PracticeRound[]
  questions: PracticeQuestion[]
  ranking: PracticeRankRow[]
  loading: boolean
  /** `errorText` of a failed period request, shown with "重试" instead of the tabs. */
  failure: string
  tab: TypeTab
}

export const emptyTypePageState = (): TypePageState => ({ active: {}, topics: [], history: [], questions: [], ranking: [], loading: true, failure: '', tab: 'topics' })

export interface TypePageApi {
  getActivePractice: (url: string) => Promise<ActivePractice>
  listPracticeTopics: (id: number) => Promise<Topic[]>
  getPracticeLeaderboard: (id: number) => Promise<PracticeRankRow[]>
  listPracticeHistory: (url: string) => Promise<PracticeRound[]>
  listPracticeQuestions: (url: string) => Promise<PracticeQuestion[]>
}

const serviceApi: TypePageApi = { getActivePractice, listPracticeTopics, getPracticeLeaderboard, listPracticeHistory, listPracticeQuestions }

const orEmpty = <T>(p: Promise<T[]>): Promise<T[]> => p.catch(() => [])

/**
 * Loads one type. Loads are numbered: when the route's key changes while an older load is still
 * out, its answers are dropped, so the page never mixes two types.
 */
export function createTypePageSession(state: TypePageState, deps: { api?: TypePageApi } = {}) {
  const api = deps.api ?? serviceApi
  let sequence = 0

  async function load(url: string): Promise<void> {
    if (!url) return
    const mine = ++sequence
    const current = () => mine === sequence
    Object.assign(state, { ...emptyTypePageState(), tab: state.tab })
    let active: ActivePractice
    try {
      active = await api.getActivePractice(url)
    } catch (error) {
      if (current()) {
        state.failure = errorText(error)
        state.loading = false
      }
      return
    }
    if (!current()) return
    state.active = active
    const periodId = active.practice?.id
    const lists = await Promise.all([
      typeof periodId === 'number' ? orEmpty(api.listPracticeTopics(periodId)) : Promise.resolve([]),
      typeof periodId === 'number' ? orEmpty(api.getPracticeLeaderboard(periodId)) : Promise.resolve([]),
      orEmpty(api.listPracticeHistory(url)),
      orEmpty(api.listPracticeQuestions(url)),
    ])
    if (!current()) return
    ;[state.topics, state.ranking, state.history, state.questions] = lists as [Topic[], PracticeRankRow[], PracticeRound[], PracticeQuestion[]]
    state.loading = false
  }

  return { load }
}

/** "建议 <min>-<max> 字", the maximum being the minimum when absent; none without a minimum. */
export function suggestedLength(q: Pick<PracticeQuestion, 'expected_min_words' | 'expected_max_words'>): string | null {
  const min = q.expected_min_words
  if (min === undefined || min === null) return null
  return `建议 ${min}-${q.expected_max_words ?? min} 字`
}

export const PLACE_MEDALS = ['🥇', '🥈', '🥉'] as const

export const placeText = (rank: number) => PLACE_MEDALS[rank - 1] ?? `#${rank}`
