import {
  addTopicComment,
  getPracticeTopic,
  listTopicComments,
  requestTopicGuidance,
  scoreTopic,
  toggleTopicCollect,
  toggleTopicLike,
  type PracticeInfo,
  type Topic,
  type TopicComment,
  type TopicScore,
} from '@/api/practice'
import { errorText, failureText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { scoreFromSummary } from './topic'

export interface TopicPageState {
  topicId: number
  topic: Topic | null
  info: PracticeInfo | null
  score: TopicScore | null
  guidance: { guidance: string } | null
  comments: TopicComment[]
  loading: boolean
  /** `errorText` of a failed request for the work, shown with "重试" instead of "作品不存在或已删除". */
  failure: string
  scoring: boolean
  guiding: boolean
  sending: boolean
  liking: boolean
  collecting: boolean
  commentText: string
}

export const emptyTopicPageState = (): TopicPageState => ({
  topicId: 0,
  topic: null,
  info: null,
  score: null,
  guidance: null,
  comments: [],
  loading: true,
  failure: '',
  scoring: false,
  guiding: false,
  sending: false,
  liking: false,
  collecting: false,
  commentText: '',
})

export interface TopicPageApi {
  getPracticeTopic: typeof getPracticeTopic
  listTopicComments: typeof listTopicComments
  scoreTopic: typeof scoreTopic
  requestTopicGuidance: typeof requestTopicGuidance
  addTopicComment: typeof addTopicComment
  toggleTopicLike: typeof toggleTopicLike
  toggleTopicCollect: typeof toggleTopicCollect
}

const serviceApi: TopicPageApi = {
  getPracticeTopic,
  listTopicComments,
  scoreTopic,
  requestTopicGuidance,
  addTopicComment,
  toggleTopicLike,
  toggleTopicCollect,
}

/**
 * The work page without its view. Every answer is checked against the work still shown: after
 * the route moves to another work, or the page is left, a late answer changes nothing.
 */
export function createTopicPageSession(state: TopicPageState, deps: { toast: ToastService; api?: TopicPageApi }) {
  const api = deps.api ?? serviceApi
  let generation = 0

  /** Runs `apply` only while the work the call was made for is still the one shown. */
  function guard() {
    const mine = generation
    return (apply: () => void) => {
      if (mine === generation) apply()
    }
  }

  async function load(topicId: number): Promise<void> {
    generation++
    Object.assign(state, emptyTopicPageState(), { topicId })
    if (topicId <= 0) {
      state.loading = false
      return
    }
    const still = guard()
    try {
      const answer = await api.getPracticeTopic(topicId)
      still(() => {
        state.topic = answer.topic
        state.info = answer.practice_info ?? null
        state.score = answer.topic ? scoreFromSummary(answer.topic, state.info) : null
      })
    } catch (error) {
      still(() => (state.failure = errorText(error)))
    }
    const comments = await api.listTopicComments(topicId).catch(() => [] as TopicComment[])
    still(() => {
      state.comments = comments
      state.loading = false
    })
  }

  async function score(): Promise<void> {
    if (!state.topic || state.scoring || state.score) return
    const still = guard()
    state.scoring = true
    try {
      const answer = await api.scoreTopic(state.topic.id)
      still(() => {
        state.score = answer
        deps.toast.success('已评分')
      })
    } catch (error) {
      still(() => deps.toast.error(failureText('评分', error)))
    } finally {
      still(() => (state.scoring = false))
    }
  }

  async function guide(): Promise<void> {
    if (!state.topic || state.guiding || state.guidance) return
    const still = guard()
    state.guiding = true
    try {
      const answer = await api.requestTopicGuidance(state.topic.id)
      still(() => (state.guidance = answer))
    } catch (error) {
      still(() => deps.toast.error(failureText('辅导', error)))
    } finally {
      still(() => (state.guiding = false))
    }
  }

  /** One call at a time; the state shown is the service's answer, so a double click never flips twice. */
  async function like(): Promise<void> {
    if (!state.topic || state.liking) return
    const still = guard()
    state.liking = true
    try {
      const answer = await api.toggleTopicLike(state.topic.id)
      still(() => {
        if (!state.topic) return
        state.topic.liked = answer.liked
        state.topic.likes_count = answer.likes_count
      })
    } catch {
      /* the button keeps its state */
    } finally {
      still(() => (state.liking = false))
    }
  }

  async function collect(): Promise<void> {
    if (!state.topic || state.collecting) return
    const still = guard()
    state.collecting = true
    try {
      const answer = await api.toggleTopicCollect(state.topic.id)
      still(() => {
        if (!state.topic) return
        state.topic.collected = answer.collected
        deps.toast.info(answer.collected ? '已收藏' : '已取消收藏')
      })
    } catch {
      /* the button keeps its state */
    } finally {
      still(() => (state.collecting = false))
    }
  }

  async function sendComment(): Promise<void> {
    const text = state.commentText.trim()
    if (!state.topic || !text || state.sending) return
    const still = guard()
    state.sending = true
    try {
      const comment = await api.addTopicComment(state.topic.id, text)
      still(() => {
        state.comments = [comment, ...state.comments]
        // Text typed while the comment was on its way stays for the next one.
        if (state.commentText.trim() === text) state.commentText = ''
      })
    } catch (error) {
      still(() => deps.toast.error(failureText('评论', error)))
    } finally {
      still(() => (state.sending = false))
    }
  }

  /** The page is gone: whatever is still on its way lands nowhere. */
  function dispose(): void {
    generation++
  }

  const isCurrent = () => {
    const mine = generation
    return () => mine === generation
  }

  return { load, score, guide, like, collect, sendComment, dispose, isCurrent }
}
