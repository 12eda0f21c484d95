import type { State } from '../state.js'
import { BANK_SEEDS, OTHER_WRITERS, sampleBody, TYPE_SEEDS, type QuestionSeed, type TypeSeed } from './practiceSeed.js'

const HOUR = 3600_000
const DAY = 24 * HOUR

export interface PeriodRecord {
  id: number
  type_url: string
  title: string
  content: string | null
  deadline: number
}

export interface QuestionRecord extends QuestionSeed {
  id: number
  type_url: string
}

export interface ScoreRecord {
  total_score: number
  breakdown: { content_quality: number; technique_application: number; topic_adherence: number; innovation_highlight: number }
  strengths: string
  improvements: string
  suggestions: string
}

export interface CommentRecord {
  id: number
  user_id: number
  content: string
  created_at: number
}

export interface TopicRecord {
  id: number
  period_id: number
  user_id: number
  question_id: number | null
  title: string
  body: string
  created_at: number
  score: ScoreRecord | null
  likes: Set<number>
  collects: Set<number>
  /** Likes from people the stand-in does not model. */
  extra_likes: number
  comments: CommentRecord[]
}

export interface ChallengeRecord {
  id: number
  name: string
  type_url: string | null
  starts_at: number
  deadline: number
  content_preview: string | null
  participants_count: number
}

export interface PracticeArea {
  types: (TypeSeed & { id: number })[]
  periods: PeriodRecord[]
  questions: QuestionRecord[]
  topics: TopicRecord[]
  challenges: ChallengeRecord[]
  points: Map<number, number>
  /** How long a score or a guidance takes. */
  aiDelayMs: number
}

export const SCORE_COST = 5
export const GUIDANCE_COST = 3
export const DEFAULT_POINTS = 20
export const DEFAULT_AI_DELAY_MS = 1500
/** Current periods are numbered from here in the types' order, so the poem's is 31. */
const CURRENT_PERIOD_BASE = 24
const HISTORY_PERIOD_BASE = 100

/** A score fixed by the body: the same text always earns the same numbers, each within its maximum. */
export function scoreOf(body: string): ScoreRecord {
  let h = 2166136261
  for (const ch of body) h = Math.imul(h ^ ch.codePointAt(0)!, 16777619) >>> 0
  const half = (max: number, shift: number) => (max + ((h >>> shift) % (max + 1))) / 2
  const breakdown = {
    content_quality: half(40, 0),
    technique_application: half(30, 6),
    topic_adherence: half(20, 12),
    innovation_highlight: half(10, 18),
  }
  const total = breakdown.content_quality + breakdown.technique_application + breakdown.topic_adherence + breakdown.innovation_highlight
  const chars = [...body.replace(/\s/g, '')].length
  return {
    total_score: total,
    breakdown,
    strengths: `全文 ${chars} 字，画面感清楚，开头就进入了情境。`,
    improvements: '中段的节奏稍慢，可以删去重复的描写。',
    suggestions: '试着给结尾留一个具体的动作，而不是一句感想。',
  }
}

export function guidanceOf(body: string): string {
  const first = body.split('\n').find((l) => l.trim() !== '') ?? ''
  return `编辑建议：\n1. 首句「${[...first.trim()].slice(0, 20).join('')}」可以更早抛出冲突。\n2. 对话与叙述的比例可以再调整。\n3. 结尾前加一个转折，让读者有回味的余地。`
}

function seed(state: State): PracticeArea {
  const now = state.clock.now()
  const types = TYPE_SEEDS.map((t, i) => ({ ...t, id: i + 1 }))
  const periods: PeriodRecord[] = []
  types.forEach((t, i) => {
    if (t.prompt) periods.push({ id: CURRENT_PERIOD_BASE + i, type_url: t.url, title: t.prompt.title, content: t.prompt.content, deadline: now + 3 * DAY })
  })
  let historyId = HISTORY_PERIOD_BASE
  for (const t of types.slice(0, 4)) {
    for (let k = 1; k <= 2; k++) {
      periods.push({ id: ++historyId, type_url: t.url, title: `${t.name} · 往期 ${k}`, content: null, deadline: now - k * 7 * DAY })
    }
  }
  const questions: QuestionRecord[] = []
  for (const [url, list] of Object.entries(BANK_SEEDS)) for (const q of list) questions.push({ ...q, id: questions.length + 1, type_url: url })

  const topics: TopicRecord[] = []
  const topic = (t: Partial<TopicRecord> & Pick<TopicRecord, 'period_id' | 'user_id' | 'title' | 'body' | 'created_at'>) =>
    topics.push({ id: 500 + topics.length + 1, question_id: null, score: null, likes: new Set(), collects: new Set(), extra_likes: 0, comments: [], ...t })

  const santi = CURRENT_PERIOD_BASE
  const freedom = CURRENT_PERIOD_BASE + 1
  topic({
    period_id: freedom,
    user_id: OTHER_WRITERS[0].id,
    title: '雨夜的信',
    body: sampleBody(1),
    created_at: now - 20 * 60_000,
    score: { ...scoreOf(sampleBody(1)), total_score: 78.26 },
    extra_likes: 12,
    comments: [{ id: 1, user_id: OTHER_WRITERS[1].id, content: '结尾那封信写得好。', created_at: now - 10 * 60_000 }],
  })
  topic({ period_id: freedom, user_id: OTHER_WRITERS[1].id, title: '菜市场', body: sampleBody(2), created_at: now - 3 * DAY })
  topic({ period_id: freedom, user_id: OTHER_WRITERS[2].id, title: '无名的早晨', body: sampleBody(3), created_at: now - 45 * DAY, extra_likes: 2 })
  const ranked = [
    [OTHER_WRITERS[0].id, 91.5],
    [OTHER_WRITERS[1].id, 84],
    [OTHER_WRITERS[2].id, 70.25],
    [2, 66],
  ] as const
  ranked.forEach(([user, total], i) =>
    topic({ period_id: santi, user_id: user, title: `灯塔下 ${i + 1}`, body: sampleBody(10 + i), created_at: now - (i + 2) * HOUR, score: { ...scoreOf(sampleBody(10 + i)), total_score: total } }),
  )
  // The demo author's 42 works: one open to scoring in the running three-word period, the rest in earlier free periods.
  topic({ period_id: santi, user_id: 1, title: '钥匙与灯塔', body: `${sampleBody(20)}\n灯塔的钥匙一直挂在门后。`, created_at: now - HOUR })
  for (let i = 0; i < 41; i++) {
    const body = sampleBody(30 + i)
    topic({
      period_id: HISTORY_PERIOD_BASE + 3 + (i % 2),
      user_id: 1,
      title: `往期练笔 ${i + 1}`,
      body,
      created_at: now - (i + 2) * 5 * HOUR,
      score: i % 3 === 0 ? scoreOf(body) : null,
    })
  }

  const typeOf = (url: string) => types.find((t) => t.url === url)!
  // Ten minutes past the whole hours, so pages opened a little later still read 1 day and 5 hours.
  const challenges: ChallengeRecord[] = [
    { id: 1, name: '三题故事周赛', type_url: 'santi', starts_at: now - 2 * DAY, deadline: now + 26 * HOUR + 10 * 60_000, content_preview: typeOf('santi').prompt!.title, participants_count: 36 },
    { id: 2, name: '微小说限时赛', type_url: 'micro', starts_at: now - DAY, deadline: now + 5 * HOUR + 10 * 60_000, content_preview: '电梯里只剩两个人', participants_count: 12 },
    { id: 3, name: '全站写作马拉松', type_url: null, starts_at: now - DAY, deadline: now + 10 * DAY + HOUR, content_preview: null, participants_count: 204 },
    { id: 4, name: '冬至诗会', type_url: 'poem', starts_at: now + 2 * DAY, deadline: now + 9 * DAY, content_preview: '写冬天的第一场雪', participants_count: 0 },
    { id: 5, name: '秋日场景赛', type_url: 'scene', starts_at: now - 20 * DAY, deadline: now - 2 * DAY, content_preview: '秋天的站台', participants_count: 58 },
  ]
  return { types, periods, questions, topics, challenges, points: new Map([[1, DEFAULT_POINTS]]), aiDelayMs: DEFAULT_AI_DELAY_MS }
}

export const practiceArea = { name: 'practice', seed }

export const practice = (state: State): PracticeArea => state.area(practiceArea)

export function currentPeriod(state: State, url: string): PeriodRecord | undefined {
  const now = state.clock.now()
  return practice(state)
    .periods.filter((p) => p.type_url === url && p.deadline > now)
    .sort((a, b) => b.deadline - a.deadline)[0]
}

export function pointsOf(state: State, userId: number): number {
  return practice(state).points.get(userId) ?? DEFAULT_POINTS
}

/** The writer as others see them; people the stand-in does not sign in come from its fixed list. */
export function writerBrief(state: State, userId: number) {
  const own = state.user(userId)
  if (own) return { id: own.id, name: own.name, avatar: own.avatar }
  const other = OTHER_WRITERS.find((w) => w.id === userId)
  return other ? { ...other } : { id: userId, name: '', avatar: '' }
}
