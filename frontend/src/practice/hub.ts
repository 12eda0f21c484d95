import type { RouteLocationRaw } from 'vue-router'
import {
  getDailyPractice,
  listPracticeTypes,
  listRecommendedPracticeTypes,
  type PracticeDaily,
  type PracticeType,
} from '@/api/practice'
import { runLoad, type LoadState } from '@/services/loadState'

export interface HubState extends LoadState {
  types: PracticeType[]
  recommended: PracticeType[]
  daily: PracticeDaily | null
}

export const emptyHubState = (): HubState => ({ types: [], recommended: [], daily: null, loading: true, failure: '' })

export interface HubApi {
  listPracticeTypes: () => Promise<PracticeType[]>
  listRecommendedPracticeTypes: () => Promise<PracticeType[]>
  getDailyPractice: () => Promise<PracticeDaily | null>
}

const serviceApi: HubApi = { listPracticeTypes, listRecommendedPracticeTypes, getDailyPractice }

/**
 * A failed list of types is the hub's failure, shown with "重试"; a failed recommendation or daily call
 * is only a section or card less, and nothing is reported.
 */
export async function loadHub(state: HubState, api: HubApi = serviceApi): Promise<void> {
  await runLoad(state, async () => {
    const [types, recommended, daily] = await Promise.allSettled([api.listPracticeTypes(), api.listRecommendedPracticeTypes(), api.getDailyPractice()])
    state.recommended = recommended.status === 'fulfilled' ? recommended.value : []
    state.daily = daily.status === 'fulfilled' ? daily.value : null
    if (types.status === 'rejected') throw types.reason
    state.types = types.value
  })
}

export function typeRoute(type: Pick<PracticeType, 'url'>): RouteLocationRaw | null {
  return type.url ? { name: 'practiceType', params: { url: type.url } } : null
}

/** "开写": the daily period's writing page for the question, else the type's page ("freedom" without one). */
export function dailyWriteRoute(daily: PracticeDaily): RouteLocationRaw {
  const periodId = daily.practice?.id
  const url = daily.practice_info?.url
  if (typeof periodId === 'number') {
    const query: Record<string, string> = {}
    if (daily.question?.id !== undefined && daily.question?.id !== null) query.question_id = String(daily.question.id)
    if (url) query.type = url
    return { name: 'practiceWrite', params: { practiceId: String(periodId) }, query }
  }
  return { name: 'practiceType', params: { url: url || 'freedom' } }
}

export function dailyTopicRoute(daily: PracticeDaily): RouteLocationRaw | null {
  const id = daily.submitted_topic_id
  return typeof id === 'number' ? { name: 'practiceTopic', params: { topicId: String(id) } } : null
}

export function showsBanner(type: PracticeType, broken: ReadonlySet<number>): boolean {
  return Boolean(type.banner) && !broken.has(type.id)
}
