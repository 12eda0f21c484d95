import { listChallenges, listMyTopics, type Challenge, type ChallengeFilter, type Topic } from '@/api/practice'
import { runLoad, type LoadState } from '@/services/loadState'

export const MY_TOPICS_SHOWN = 30

export const CHALLENGE_FILTERS: readonly { key: ChallengeFilter; label: string }[] = [
  { key: 'active', label: '进行中' },
  { key: 'upcoming', label: '即将开始' },
  { key: 'ended', label: '已结束' },
]

export interface MyTopicsState extends LoadState {
  items: Topic[]
  total: number
}

/** The first 30 works, without paging; a failure is the page's, shown with "重试". */
export async function loadMyTopics(state: MyTopicsState, api = { listMyTopics }): Promise<void> {
  await runLoad(state, async () => {
    const answer = await api.listMyTopics(1, MY_TOPICS_SHOWN)
    state.items = answer.items
    state.total = answer.total
  })
}

export interface ChallengesState extends LoadState {
  filter: ChallengeFilter
  items: Challenge[]
}

/** Each press loads its filter; an answer or failure for a filter pressed earlier is dropped. */
export function createChallengesSession(state: ChallengesState, deps: { api?: { listChallenges: typeof listChallenges } } = {}) {
  const api = deps.api ?? { listChallenges }
  let sequence = 0
  async function choose(filter: ChallengeFilter): Promise<void> {
    const mine = ++sequence
    const current = () => mine === sequence
    state.filter = filter
    await runLoad(
      state,
      async () => {
        const items = await api.listChallenges(filter)
        if (current()) state.items = items
      },
      { current },
    )
  }
  return { choose }
}
