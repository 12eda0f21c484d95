import { http } from '@/http'
import { AuthorError, MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, isRecord, itemsOf, numberField, pathSegment, type FieldSpec, type UserBrief } from './types'

export interface PracticeType {
  id: number
  url: string
  name: string
  description: string
  difficulty: number | string
  banner?: string | null
  is_recommend: boolean
  need_level: number
}

/** One period of a type: one prompt open for submissions until its deadline. */
export interface PracticeRound {
  id: number
  title: string
  content?: string | null
  deadline?: string | null
  participants_count: number
  topics_count: number
}

export interface PracticeInfo {
  name: string
  description: string
  url: string
}

export interface PracticeQuestion {
  id: number
  difficulty: number | string
  content: string
  hint?: string | null
  tags?: string[] | null
  expected_min_words?: number | null
  expected_max_words?: number | null
}

export interface PracticeDaily {
  practice?: PracticeRound | null
  practice_info?: PracticeInfo | null
  question?: PracticeQuestion | null
  has_submitted_today: boolean
  submitted_topic_id?: number | null
}

export interface Topic {
  id: number
  title: string
  body: string
  excerpt?: string | null
  user?: UserBrief | null
  score_summary?: { total_score: number } | null
  likes_count?: number
  comments_count?: number
  liked: boolean
  collected: boolean
  practice_info?: PracticeInfo | null
  created_at: string
}

export interface ActivePractice {
  practice?: PracticeRound | null
  practice_info?: PracticeInfo | null
  my_topic?: Topic | null
}

export interface TopicAnswer {
  topic: Topic | null
  practice_info?: PracticeInfo | null
}

export interface ScoreBreakdown {
  content_quality: number
  technique_application: number
  topic_adherence: number
  innovation_highlight: number
}

export interface TopicScore {
  topic_id: number
  practice_type: string
  total_score: number
  breakdown?: ScoreBreakdown | null
  strengths?: string | null
  improvements?: string | null
  suggestions?: string | null
  from_cache: boolean
  remaining_points: number
}

export interface TopicComment {
  id: number
  user?: Partial<UserBrief> | null
  content: string
  created_at: string
}

export interface PracticeRankRow {
  rank: number
  user?: UserBrief | null
  topic_title?: string | null
  total_score: number
}

export interface Challenge {
  id: number
  name: string
  practice_type?: { url: string; name: string } | null
  deadline?: string | null
  content_preview?: string | null
  participants_count: number
  topics_count: number
}

export type ChallengeFilter = 'active' | 'upcoming' | 'ended'

export interface PracticeSubmission {
  title: string
  body: string
  question_id?: number
}

export interface MyTopics {
  items: Topic[]
  total: number
}

const BASE = '/api/mobile/practices'
const typePath = (url: string) => `${BASE}/types/${pathSegment(url)}`

// What the pages read of each record; a present field of another type fails the whole answer.
export const PRACTICE_TYPE_SPEC: FieldSpec = { id: 'integer', url: 'string', name: 'string', description: 'string?', banner: 'string?', is_recommend: 'boolean?', need_level: 'number?' }
export const PRACTICE_ROUND_SPEC: FieldSpec = { id: 'integer', title: 'string?', content: 'string?', deadline: 'string?', participants_count: 'number?', topics_count: 'number?' }
export const PRACTICE_QUESTION_SPEC: FieldSpec = { id: 'integer', content: 'string?', hint: 'string?', tags: 'array?', expected_min_words: 'number?', expected_max_words: 'number?' }
export const TOPIC_SPEC: FieldSpec = { id: 'integer', title: 'string?', body: 'string?', excerpt: 'string?', user: 'object?', score_summary: 'object?', likes_count: 'number?', comments_count: 'number?', liked: 'boolean?', collected: 'boolean?', created_at: 'string?' }
export const TOPIC_COMMENT_SPEC: FieldSpec = { id: 'integer', user: 'object?', content: 'string?', created_at: 'string?' }
export const RANK_ROW_SPEC: FieldSpec = { rank: 'number?', user: 'object?', topic_title: 'string?', total_score: 'number?' }
export const CHALLENGE_SPEC: FieldSpec = { id: 'integer', name: 'string?', practice_type: 'object?', deadline: 'string?', content_preview: 'string?', participants_count: 'number?', topics_count: 'number?' }
const ACTIVE_SPEC: FieldSpec = { practice: 'object?', practice_info: 'object?', my_topic: 'object?' }

/** `data.items`, or `data` itself when it is a bare list; anything else is a malformed answer. */
export function listOf<T>(body: unknown, spec: FieldSpec = {}): T[] {
  const data = isRecord(body) && Array.isArray(body.data) ? { items: body.data } : dataOr<unknown>(body, null)
  return itemsOf<T>(data, spec)
}

/** `data` as an object of `spec`, or `fallback` when the answer carries none. */
const objectOr = <T>(body: unknown, fallback: T, spec: FieldSpec = {}): T => {
  const data = dataOr<unknown>(body, null)
  if (data === null) return fallback
  if (!hasFields(data, spec)) throw new MalformedAnswerError()
  return data as T
}

export async function listPracticeTypes(): Promise<PracticeType[]> {
  return listOf((await http.get(`${BASE}/types`)).data, PRACTICE_TYPE_SPEC)
}

export async function listRecommendedPracticeTypes(): Promise<PracticeType[]> {
  return listOf((await http.get(`${BASE}/recommendations`)).data, PRACTICE_TYPE_SPEC)
}

export async function getActivePractice(url: string): Promise<ActivePractice> {
  return objectOr<ActivePractice>((await http.get(`${typePath(url)}/active`)).data, {}, ACTIVE_SPEC)
}

export async function listPracticeHistory(url: string): Promise<PracticeRound[]> {
  return listOf((await http.get(`${typePath(url)}/history`)).data, PRACTICE_ROUND_SPEC)
}

export async function listPracticeQuestions(url: string): Promise<PracticeQuestion[]> {
  return listOf((await http.get(`${typePath(url)}/questions`)).data, PRACTICE_QUESTION_SPEC)
}

/** Today's question; null when there is none and on any failure, which the hub shows as no card. */
export async function getDailyPractice(): Promise<PracticeDaily | null> {
  try {
    return objectOr<PracticeDaily | null>((await http.get(`${BASE}/daily`)).data, null)
  } catch {
    return null
  }
}

export async function listChallenges(filter: ChallengeFilter = 'active'): Promise<Challenge[]> {
  return listOf((await http.get(`${BASE}/challenges`, { params: { filter } })).data, CHALLENGE_SPEC)
}

export async function getPracticeTopic(topicId: number): Promise<TopicAnswer> {
  const data = objectOr<Partial<TopicAnswer>>((await http.get(`${BASE}/topics/${topicId}`)).data, {}, { topic: 'object?', practice_info: 'object?' })
  if (isRecord(data.topic) && !hasFields(data.topic, TOPIC_SPEC)) throw new MalformedAnswerError()
  return { ...data, topic: isRecord(data.topic) ? (data.topic as unknown as Topic) : null }
}

export async function listMyTopics(page = 1, perPage = 20): Promise<MyTopics> {
  const res = await http.get(`${BASE}/my/topics`, { params: { page, per_page: perPage } })
  const data = dataOr<{ total?: unknown } | null>(res.data, null)
  return { items: itemsOf<Topic>(data, TOPIC_SPEC), total: numberField(data?.total) }
}

export async function listPracticeTopics(practiceId: number): Promise<Topic[]> {
  return listOf((await http.get(`${BASE}/${practiceId}/topics`)).data, TOPIC_SPEC)
}

export const SUBMIT_MALFORMED_TEXT = '提交成功但返回数据异常'

/** The created work; an answer without a numeric work id fails, since the page would open nothing. */
export async function submitPractice(practiceId: number, submission: PracticeSubmission): Promise<Topic> {
  const res = await http.post(`${BASE}/${practiceId}/submit`, submission)
  const body = res.data as { message?: unknown } | null
  // The work is created by now: an unreadable answer gets its own words, not a failure to send.
  const data = isRecord(body) ? (body as Record<string, unknown>).data : null
  const topic = isRecord(data) && isRecord(data.topic) ? data.topic : data
  if (isRecord(topic) && typeof topic.id === 'number' && Number.isFinite(topic.id)) return topic as unknown as Topic
  const message = typeof body?.message === 'string' && body.message.trim() !== '' ? body.message : SUBMIT_MALFORMED_TEXT
  throw new AuthorError(message)
}

/** A bank question; null when it is missing and on any failure. */
export async function getPracticeQuestion(questionId: number): Promise<PracticeQuestion | null> {
  try {
    const data = dataOr<unknown>((await http.get(`${BASE}/questions/${questionId}`)).data, null)
    const question = isRecord(data) && isRecord(data.question) ? data.question : data
    return isRecord(question) ? (question as unknown as PracticeQuestion) : null
  } catch {
    return null
  }
}

/** `data` (or `data[member]`) when it holds what the page reads; anything else is a malformed answer. */
function checked<T>(body: unknown, spec: FieldSpec, member?: string): T {
  const data = dataOr<unknown>(body, null)
  const value = member === undefined ? data : isRecord(data) ? data[member] : undefined
  if (!hasFields(value, spec)) throw new MalformedAnswerError()
  return value as T
}

export async function scoreTopic(topicId: number): Promise<TopicScore> {
  return checked((await http.post(`${BASE}/topics/${topicId}/score`)).data, { total_score: 'number', breakdown: 'object?' })
}

export async function requestTopicGuidance(topicId: number): Promise<{ guidance: string }> {
  return checked((await http.post(`${BASE}/topics/${topicId}/guidance`)).data, { guidance: 'string' })
}

export async function listTopicComments(topicId: number): Promise<TopicComment[]> {
  return listOf((await http.get(`${BASE}/topics/${topicId}/comments`)).data, TOPIC_COMMENT_SPEC)
}

export async function addTopicComment(topicId: number, content: string): Promise<TopicComment> {
  return checked((await http.post(`${BASE}/topics/${topicId}/comments`, { content })).data, { content: 'string' }, 'comment')
}

export async function toggleTopicLike(topicId: number): Promise<{ liked: boolean; likes_count: number }> {
  return checked((await http.post(`${BASE}/topics/${topicId}/like`)).data, { liked: 'boolean', likes_count: 'number' })
}

export async function toggleTopicCollect(topicId: number): Promise<{ collected: boolean }> {
  return checked((await http.post(`${BASE}/topics/${topicId}/collect`)).data, { collected: 'boolean' })
}

export async function getPracticeLeaderboard(practiceId: number): Promise<PracticeRankRow[]> {
  return listOf((await http.get(`${BASE}/${practiceId}/leaderboard`)).data, RANK_ROW_SPEC)
}
