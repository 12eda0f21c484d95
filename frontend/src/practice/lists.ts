import { listChallenges, listMyTopics, type Challenge, type ChallengeFilter, type Topic } from '@/api/practice'
import { failureText } from '@/errors'
import type { ToastService } from '@/services/toast'

export const MY_TOPICS_SHOWN = 30

export const CHALLENGE_FILTERS: readonly { key: ChallengeFilter; label: string }[] = [
  { key: 'active', label: '进行中' },
  { key: 'upcoming', label: '即将开始' },
  { key: 'ended', label: '已结束' },
]

export interface MyTopicsState {
  items: Topic[]
  total: number
  loading: boolean
}

/** The first 30 works, without paging. */
export async function loadMyTopics(state: MyTopicsState, toast: ToastService, api = { listMyTopics }): Promise<void> {
  state.loading = true
  try {
    const answer = await api.listMyTopics(1, MY_TOPICS_SHOWN)
    state.items = answer.items
    state.total = answer.total
  } catch (error) {
    toast.error(failureText('加载', error))
  } finally {
    state.loading = false
  }
}

export interface ChallengesState {
  filter: ChallengeFilter
  items: Challenge[]
  loading: boolean
}

/** Each press loads its filter; an answer for a filter pressed earlier is dropped. */
export function createChallengesSession(state: ChallengesState, deps: { toast: ToastService; api?: { listChallenges: typeof listChallenges } }) {
  const api = deps.api ?? { listChallenges }
  let sequence = 0
  async function choose(filter: ChallengeFilter): Promise<void> {
    const mine = ++sequence
    state.filter = filter
    state.loading = true
    try {
      const items = await api.listChallenges(filter)
      if (mine === sequence) state.items = items
    } catch (error) {
      if (mine === sequence) {
        state.items = []
        deps.toast.error(failureText('加载', error))
      }
    } finally {
      if (mine === sequence) state.loading = false
    }
  }
  return { choose }
}
