import { describe, expect, it, vi } from 'vitest'
import { EnvelopeCodeError } from '@/errors'
import type { Topic } from '@/api/practice'
import { createRecordingToast } from '@/services/toast'
import { createTopicPageSession, emptyTopicPageState, type TopicPageApi } from '@/practice/topicPage'

function deferred<T>() {
  let resolve: (v: T) => void = () => undefined
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

const topic = (id: number, extra: Partial<Topic> = {}): Topic =>
  ({ id, title: `作品 ${id}`, body: '正文', user: { id: 1, name: '林墨', avatar: '' }, liked: false, collected: false, created_at: '', ...extra }) as Topic

function api(overrides: Partial<TopicPageApi> = {}): TopicPageApi {
  return {
    getPracticeTopic: vi.fn(async (id: number) => ({ topic: topic(id), practice_info: { name: '诗歌', url: 'poem', description: '' } })),
    listTopicComments: vi.fn(async () => []),
    scoreTopic: vi.fn(),
    requestTopicGuidance: vi.fn(),
    addTopicComment: vi.fn(),
    toggleTopicLike: vi.fn(),
    toggleTopicCollect: vi.fn(),
    ...overrides,
  } as TopicPageApi
}

describe('work page session', () => {
  it('sends one like at a time and shows the state the service answered', async () => {
    const answer = deferred<{ liked: boolean; likes_count: number }>()
    const a = api({ toggleTopicLike: vi.fn(() => answer.promise) })
    const state = emptyTopicPageState()
    const s = createTopicPageSession(state, { toast: createRecordingToast(), api: a })
    await s.load(3)
    const first = s.like()
    void s.like()
    answer.resolve({ liked: true, likes_count: 8 })
    await first
    expect(a.toggleTopicLike).toHaveBeenCalledTimes(1)
    expect(state.topic).toMatchObject({ liked: true, likes_count: 8 })
  })

  it('drops answers meant for a work no longer shown or a page that was left', async () => {
    const score = deferred<never>()
    const comments = deferred<never>()
    const a = api({ scoreTopic: vi.fn(() => score.promise as never), addTopicComment: vi.fn(() => comments.promise as never) })
    const toast = createRecordingToast()
    const state = emptyTopicPageState()
    const s = createTopicPageSession(state, { toast, api: a })
    await s.load(3)
    void s.score()
    state.commentText = '好'
    void s.sendComment()
    await s.load(4)
    score.resolve({ topic_id: 3, total_score: 90 } as never)
    comments.resolve({ id: 1, content: '好' } as never)
    await Promise.resolve()
    await new Promise((r) => setTimeout(r, 0))
    expect(state.topic?.id).toBe(4)
    expect([state.score, state.comments, state.scoring, state.sending]).toEqual([null, [], false, false])
    expect(toast.shown).toEqual([])

    const late = deferred<{ guidance: string }>()
    const b = api({ requestTopicGuidance: vi.fn(() => late.promise) })
    const other = emptyTopicPageState()
    const t = createTopicPageSession(other, { toast, api: b })
    await t.load(5)
    const guiding = t.guide()
    t.dispose()
    late.resolve({ guidance: '晚到的辅导' })
    await guiding
    expect(other.guidance).toBeNull()
  })

  it('keeps the comment text on failure, and the summary score stops a second request', async () => {
    const a = api({
      getPracticeTopic: vi.fn(async (id: number) => ({ topic: topic(id, { score_summary: { total_score: 78.26 } }), practice_info: null })),
      addTopicComment: vi.fn(async () => Promise.reject(new EnvelopeCodeError(429, '评论太快了'))),
    })
    const toast = createRecordingToast()
    const state = emptyTopicPageState()
    const s = createTopicPageSession(state, { toast, api: a })
    await s.load(6)
    expect(state.score).toMatchObject({ total_score: 78.26, from_cache: true })
    await s.score()
    expect(a.scoreTopic).not.toHaveBeenCalled()
    state.commentText = ' 好 '
    await s.sendComment()
    expect(state.commentText).toBe(' 好 ')
    expect(toast.shown).toEqual([{ kind: 'error', text: '评论失败：评论太快了' }])
  })

  it('finds nothing for an id that is not positive, without asking the service', async () => {
    const a = api()
    const state = emptyTopicPageState()
    await createTopicPageSession(state, { toast: createRecordingToast(), api: a }).load(0)
    expect(a.getPracticeTopic).not.toHaveBeenCalled()
    expect([state.loading, state.topic]).toEqual([false, null])
  })
})
