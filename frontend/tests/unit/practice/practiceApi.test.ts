import { MalformedAnswerError } from '@/errors'
import { afterEach, describe, expect, it } from 'vitest'
import * as practice from '@/api/practice'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

const B = '/api/mobile/practices'

describe('practice wrappers', () => {
  it('send the documented requests, with the type key encoded and the defaults filled in', async () => {
    svc = fakeService(() => envelope({}))
    await practice.getActivePractice('short')
    await practice.listPracticeHistory('自由 写')
    await practice.listPracticeQuestions('a/b')
    await practice.listChallenges()
    await practice.listChallenges('ended')
    await practice.listMyTopics()
    await practice.listMyTopics(1, 30)
    await practice.listPracticeTopics(31)
    await practice.getPracticeLeaderboard(31)
    await practice.scoreTopic(7).catch(() => undefined)
    await practice.addTopicComment(7, '好').catch(() => undefined)
    expect(svc.sent.map((r) => [r.method, r.url, r.params ?? r.body])).toEqual([
      ['GET', `${B}/types/short/active`, undefined],
      ['GET', `${B}/types/%E8%87%AA%E7%94%B1%20%E5%86%99/history`, undefined],
      ['GET', `${B}/types/a%2Fb/questions`, undefined],
      ['GET', `${B}/challenges`, { filter: 'active' }],
      ['GET', `${B}/challenges`, { filter: 'ended' }],
      ['GET', `${B}/my/topics`, { page: 1, per_page: 20 }],
      ['GET', `${B}/my/topics`, { page: 1, per_page: 30 }],
      ['GET', `${B}/31/topics`, undefined],
      ['GET', `${B}/31/leaderboard`, undefined],
      ['POST', `${B}/topics/7/score`, undefined],
      ['POST', `${B}/topics/7/comments`, { content: '好' }],
    ])
  })

  it.each<[string, unknown, 'list' | 'malformed']>([
    ['data.items', { items: [{ id: 1, url: 'freedom', name: '自由' }] }, 'list'],
    ['a bare data list', [{ id: 1, url: 'freedom', name: '自由' }], 'list'],
    ['no data', null, 'malformed'],
    ['items that are no list', { items: 'x' }, 'malformed'],
    ['text for data', 'text', 'malformed'],
    ['an entry of the wrong type', { items: [{ id: '1', url: 'freedom', name: '自由' }] }, 'malformed'],
  ])('read a list from %s', async (_name, data, outcome) => {
    svc = fakeService(() => envelope(data))
    for (const call of [practice.listPracticeTypes, practice.listRecommendedPracticeTypes]) {
      if (outcome === 'list') await expect(call()).resolves.toEqual([{ id: 1, url: 'freedom', name: '自由' }])
      else await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
    }
  })

  it('read absent members as their defaults, and a list answer without data as malformed', async () => {
    svc = fakeService(() => envelope(null))
    await expect(practice.getActivePractice('x')).resolves.toEqual({})
    await expect(practice.getPracticeTopic(1)).resolves.toEqual({ topic: null })
    for (const list of [() => practice.listMyTopics(), () => practice.listPracticeQuestions('x'), () => practice.listTopicComments(1), () => practice.listChallenges()]) {
      await expect(list()).rejects.toBeInstanceOf(MalformedAnswerError)
    }
    svc.restore()
    svc = fakeService(() => envelope({}))
    await expect(practice.listMyTopics()).resolves.toEqual({ items: [], total: 0 })
    await expect(practice.listTopicComments(1)).resolves.toEqual([])
    svc.restore()
    svc = fakeService(() => envelope({ items: [], total: '3' }))
    await expect(practice.listMyTopics()).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('answer null for the daily call and a question on any failure, but let other failures through', async () => {
    svc = fakeService((req) => (req.url.endsWith('/topics') ? new Error('offline') : { status: 500, body: { code: 500, message: '服务忙' } }))
    await expect(practice.getDailyPractice()).resolves.toBeNull()
    await expect(practice.getPracticeQuestion(5)).resolves.toBeNull()
    await expect(practice.listPracticeTypes()).rejects.toMatchObject({ response: { status: 500 } })
    await expect(practice.listPracticeTopics(3)).rejects.toThrow('offline')
    svc.restore()
    svc = fakeService((req) => envelope(req.url.includes('questions') ? { question: { id: 5, content: '题' } } : { question: { id: 5 } }))
    await expect(practice.getPracticeQuestion(5)).resolves.toEqual({ id: 5, content: '题' })
    await expect(practice.getDailyPractice()).resolves.toEqual({ question: { id: 5 } })
  })

  it.each([
    ['wrapped', { topic: { id: 7 } }, 'ok', { id: 7 }],
    ['bare', { id: 7, title: '题' }, 'ok', { id: 7, title: '题' }],
    ['text id with a message', { id: '7' }, '已收到', new Error('已收到')],
    ['text id without a message', { topic: { id: '7' } }, '', new Error(practice.SUBMIT_MALFORMED_TEXT)],
    ['no data', null, '  ', new Error(practice.SUBMIT_MALFORMED_TEXT)],
  ])('submitPractice with a %s answer', async (_name, data, message, expected) => {
    svc = fakeService(() => envelope(data, 200, message))
    const call = practice.submitPractice(31, { title: 't', body: 'b', question_id: 5 })
    if (expected instanceof Error) await expect(call).rejects.toThrow(expected.message)
    else await expect(call).resolves.toEqual(expected)
    expect(svc.sent[0]).toMatchObject({ method: 'POST', url: `${B}/31/submit`, body: { title: 't', body: 'b', question_id: 5 } })
  })

  it('refuse toggles, scores and comments whose answer lacks what the page reads', async () => {
    svc = fakeService(() => envelope({}))
    await expect(practice.toggleTopicLike(1)).rejects.toThrow()
    await expect(practice.toggleTopicCollect(1)).rejects.toThrow()
    await expect(practice.scoreTopic(1)).rejects.toThrow()
    await expect(practice.requestTopicGuidance(1)).rejects.toThrow()
    await expect(practice.addTopicComment(1, 'x')).rejects.toThrow()
    svc.restore()
    svc = fakeService((req) =>
      envelope(req.url.endsWith('like') ? { liked: true, likes_count: 3 } : req.url.endsWith('comments') ? { comment: { id: 2, content: 'x' } } : { collected: false }),
    )
    await expect(practice.toggleTopicLike(1)).resolves.toEqual({ liked: true, likes_count: 3 })
    await expect(practice.toggleTopicCollect(1)).resolves.toEqual({ collected: false })
    await expect(practice.addTopicComment(1, 'x')).resolves.toEqual({ id: 2, content: 'x' })
  })
})
