import {
  currentPeriod,
  GUIDANCE_COST,
  guidanceOf,
  pointsOf,
  practice,
  SCORE_COST,
  scoreOf,
  writerBrief,
  type PeriodRecord,
  type TopicRecord,
} from '../areas/practice.js'
import { TYPE_SEEDS } from '../areas/practiceSeed.js'
import type { State } from '../state.js'
import { fail, intParam, isWholeNumber, ok, type HandlerResult, type RequestContext, type Router } from '../router.js'

const BASE = '/api/mobile/practices'
const TITLE_LIMIT = 80
const BODY_MIN = 30
const COMMENT_LIMIT = 500

const iso = (ms: number) => new Date(ms).toISOString()
const chars = (text: string) => [...text].length
const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

function bannerUrl(origin: string, url: string, banner: 'own' | 'broken' | null): string | null {
  if (banner === 'own') return `${origin}${BASE}/banners/${url}.svg`
  if (banner === 'broken') return `${origin}${BASE}/banners/missing-${url}.svg`
  return null
}

function bannerSvg(url: string): string {
  const hue = [...url].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 7)
  return (
    `<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">` +
    `<rect width="128" height="128" rx="24" fill="hsl(${hue},70%,62%)"/>` +
    `<circle cx="64" cy="56" r="26" fill="hsl(${(hue + 40) % 360},80%,88%)"/>` +
    `<rect x="24" y="92" width="80" height="12" rx="6" fill="hsl(${(hue + 180) % 360},60%,40%)"/></svg>`
  )
}

function typeInfo(state: State, url: string) {
  const t = practice(state).types.find((x) => x.url === url)
  return t ? { name: t.name, description: t.description, url: t.url } : null
}

function periodView(state: State, p: PeriodRecord) {
  const works = practice(state).topics.filter((t) => t.period_id === p.id)
  return {
    id: p.id,
    title: p.title,
    content: p.content,
    deadline: iso(p.deadline),
    participants_count: new Set(works.map((t) => t.user_id)).size,
    topics_count: works.length,
  }
}

function periodOf(state: State, topic: TopicRecord): PeriodRecord | undefined {
  return practice(state).periods.find((p) => p.id === topic.period_id)
}

function topicView(state: State, topic: TopicRecord, viewer: number) {
  const period = periodOf(state, topic)
  return {
    id: topic.id,
    title: topic.title,
    body: topic.body,
    excerpt: [...topic.body.replace(/\n/g, ' ')].slice(0, 60).join(''),
    user: writerBrief(state, topic.user_id),
    score_summary: topic.score ? { total_score: topic.score.total_score } : null,
    likes_count: topic.likes.size + topic.extra_likes,
    comments_count: topic.comments.length,
    liked: topic.likes.has(viewer),
    collected: topic.collects.has(viewer),
    practice_info: period ? typeInfo(state, period.type_url) : null,
    created_at: iso(topic.created_at),
  }
}

const newestFirst = (a: { created_at: number; id: number }, b: { created_at: number; id: number }) => b.created_at - a.created_at || b.id - a.id

function findTopic(ctx: RequestContext): TopicRecord | HandlerResult {
  const id = intParam(ctx.params.topicId)
  const topic = practice(ctx.state).topics.find((t) => t.id === id)
  return topic ?? fail(404, '作品不存在或已删除')
}

const isTopic = (value: TopicRecord | HandlerResult): value is TopicRecord => 'period_id' in value

function ownTopic(ctx: RequestContext, action: string): TopicRecord | HandlerResult {
  const topic = findTopic(ctx)
  if (!isTopic(topic)) return topic
  if (topic.user_id !== ctx.userId) return fail(403, `只有作者本人可以${action}`)
  return topic
}

function charge(state: State, userId: number, cost: number, action: string): HandlerResult | null {
  const points = pointsOf(state, userId)
  if (points < cost) return fail(402, `积分不足：${action}需要 ${cost} 积分，当前 ${points} 积分`)
  practice(state).points.set(userId, points - cost)
  return null
}

function submitError(state: State, period: PeriodRecord | undefined, body: Record<string, unknown>): string | null {
  if (!period) return '练习不存在'
  if (period.deadline <= state.clock.now()) return '本期练习已截止，请换一期再写'
  const title = typeof body.title === 'string' ? body.title.trim() : ''
  if (title === '') return '请填写作品标题'
  if (chars(title) > TITLE_LIMIT) return `标题不能超过 ${TITLE_LIMIT} 个字`
  const text = typeof body.body === 'string' ? body.body : ''
  if (chars(text.replace(/\s/g, '')) < BODY_MIN) return `正文至少 ${BODY_MIN} 字`
  if (body.question_id !== undefined && body.question_id !== null) {
    const q = practice(state).questions.find((x) => x.id === body.question_id)
    if (!isWholeNumber(body.question_id) || !q || q.type_url !== period.type_url) return '题目不属于这个练习'
  }
  return null
}

export function registerPractice(api: Router, control: Router): void {
  api.get(`${BASE}/banners/:file`, ({ params }) => {
    const m = /^([a-z]+)\.svg$/.exec(params.file ?? '')
    const t = m && TYPE_URLS.has(m[1]!) ? m[1]! : null
    if (!t) return fail(404, '图片不存在')
    return { status: 200, raw: Buffer.from(bannerSvg(t)), headers: { 'Content-Type': 'image/svg+xml', 'Cache-Control': 'no-store' } }
  }, { public: true })

  const typeList = (ctx: RequestContext, only?: (t: { is_recommend: boolean }) => boolean) =>
    practice(ctx.state)
      .types.filter(only ?? (() => true))
      .map(({ prompt: _p, banner, ...t }) => ({ ...t, banner: bannerUrl(ctx.origin, t.url, banner) }))

  api.get(`${BASE}/types`, (ctx) => ok({ items: typeList(ctx) }))
  api.get(`${BASE}/recommendations`, (ctx) => ok(typeList(ctx, (t) => t.is_recommend)))

  api.get(`${BASE}/types/:url/active`, ({ state, params, userId }) => {
    const info = typeInfo(state, params.url!)
    if (!info) return fail(404, '练习类型不存在')
    const period = currentPeriod(state, info.url)
    if (!period) return ok({ practice_info: info })
    const mine = practice(state).topics.filter((t) => t.period_id === period.id && t.user_id === userId).sort(newestFirst)[0]
    return ok({ practice: periodView(state, period), practice_info: info, my_topic: mine ? topicView(state, mine, userId!) : null })
  })

  api.get(`${BASE}/types/:url/history`, ({ state, params }) => {
    const now = state.clock.now()
    const items = practice(state)
      .periods.filter((p) => p.type_url === params.url && p.deadline <= now)
      .sort((a, b) => b.deadline - a.deadline)
      .map((p) => periodView(state, p))
    return ok({ items })
  })

  api.get(`${BASE}/types/:url/questions`, ({ state, params }) =>
    ok({ items: practice(state).questions.filter((q) => q.type_url === params.url).map(({ type_url: _t, ...q }) => q) }),
  )

  api.get(`${BASE}/questions/:questionId`, ({ state, params }) => {
    const q = practice(state).questions.find((x) => x.id === intParam(params.questionId))
    if (!q) return fail(404, '题目不存在')
    const { type_url: _t, ...question } = q
    return ok({ question })
  })

  api.get(`${BASE}/daily`, ({ state, userId }) => {
    const area = practice(state)
    const question = area.questions.find((q) => q.id === DAILY_QUESTION_ID)!
    const period = currentPeriod(state, question.type_url)
    const today = iso(state.clock.now()).slice(0, 10)
    const answered = area.topics
      .filter((t) => t.user_id === userId && t.question_id === question.id && iso(t.created_at).slice(0, 10) === today)
      .sort(newestFirst)[0]
    const { type_url: _t, ...q } = question
    return ok({
      practice: period ? periodView(state, period) : null,
      practice_info: typeInfo(state, question.type_url),
      question: q,
      has_submitted_today: answered !== undefined,
      submitted_topic_id: answered?.id ?? null,
    })
  })

  api.get(`${BASE}/challenges`, ({ state, query }) => {
    const filter = query.get('filter') ?? 'active'
    if (!['active', 'upcoming', 'ended'].includes(filter)) return fail(422, '筛选条件无效')
    const now = state.clock.now()
    const stateOf = (c: { starts_at: number; deadline: number }) => (c.deadline <= now ? 'ended' : c.starts_at > now ? 'upcoming' : 'active')
    const area = practice(state)
    const items = area.challenges
      .filter((c) => stateOf(c) === filter)
      .map((c) => {
        const info = c.type_url ? typeInfo(state, c.type_url) : null
        const period = c.type_url ? currentPeriod(state, c.type_url) : undefined
        return {
          id: c.id,
          name: c.name,
          practice_type: info ? { url: info.url, name: info.name } : null,
          deadline: iso(c.deadline),
          content_preview: c.content_preview,
          participants_count: c.participants_count,
          topics_count: period ? area.topics.filter((t) => t.period_id === period.id).length : 0,
        }
      })
    return ok({ items })
  })

  api.get(`${BASE}/my/topics`, ({ state, userId, query }) => {
    const page = intParam(query.get('page')) || 1
    const perPage = Math.min(Math.max(intParam(query.get('per_page')) ?? 20, 1), 100)
    const mine = practice(state).topics.filter((t) => t.user_id === userId).sort(newestFirst)
    return ok({
      items: mine.slice((page - 1) * perPage, page * perPage).map((t) => topicView(state, t, userId!)),
      page,
      per_page: perPage,
      total: mine.length,
    })
  })

  api.get(`${BASE}/topics/:topicId`, (ctx) => {
    const topic = findTopic(ctx)
    if (!isTopic(topic)) return topic
    const period = periodOf(ctx.state, topic)
    return ok({ topic: topicView(ctx.state, topic, ctx.userId!), practice_info: period ? typeInfo(ctx.state, period.type_url) : null })
  })

  api.post(`${BASE}/topics/:topicId/score`, async (ctx) => {
    const topic = ownTopic(ctx, '评分')
    if (!isTopic(topic)) return topic
    const area = practice(ctx.state)
    const view = (fromCache: boolean) => ({
      topic_id: topic.id,
      practice_type: periodOf(ctx.state, topic)?.type_url ?? '',
      ...topic.score!,
      from_cache: fromCache,
      remaining_points: pointsOf(ctx.state, ctx.userId!),
    })
    if (topic.score) return ok(view(true))
    const short = charge(ctx.state, ctx.userId!, SCORE_COST, '评分')
    if (short) return short
    await sleep(area.aiDelayMs)
    // Another request may have scored it meanwhile; the first score stands.
    if (topic.score) return ok(view(true))
    topic.score = scoreOf(topic.body)
    return ok(view(false))
  })

  api.post(`${BASE}/topics/:topicId/guidance`, async (ctx) => {
    const topic = ownTopic(ctx, '获取辅导')
    if (!isTopic(topic)) return topic
    const short = charge(ctx.state, ctx.userId!, GUIDANCE_COST, '辅导')
    if (short) return short
    await sleep(practice(ctx.state).aiDelayMs)
    return ok({ guidance: guidanceOf(topic.body), remaining_points: pointsOf(ctx.state, ctx.userId!) })
  })

  api.get(`${BASE}/topics/:topicId/comments`, (ctx) => {
    const topic = findTopic(ctx)
    if (!isTopic(topic)) return topic
    return ok({ items: [...topic.comments].sort(newestFirst).map((c) => commentView(ctx.state, c)) })
  })

  api.post(`${BASE}/topics/:topicId/comments`, (ctx) => {
    const topic = findTopic(ctx)
    if (!isTopic(topic)) return topic
    const content = typeof ctx.body?.content === 'string' ? ctx.body.content.trim() : ''
    if (content === '') return fail(422, '评论不能为空')
    if (chars(content) > COMMENT_LIMIT) return fail(422, `评论不能超过 ${COMMENT_LIMIT} 字`)
    const comment = { id: ctx.state.nextId('practiceComment'), user_id: ctx.userId!, content, created_at: ctx.state.clock.now() }
    topic.comments.push(comment)
    return ok({ comment: commentView(ctx.state, comment) })
  })

  const toggle = (set: Set<number>, userId: number) => (set.has(userId) ? set.delete(userId) : set.add(userId))

  api.post(`${BASE}/topics/:topicId/like`, (ctx) => {
    const topic = findTopic(ctx)
    if (!isTopic(topic)) return topic
    toggle(topic.likes, ctx.userId!)
    return ok({ liked: topic.likes.has(ctx.userId!), likes_count: topic.likes.size + topic.extra_likes })
  })

  api.post(`${BASE}/topics/:topicId/collect`, (ctx) => {
    const topic = findTopic(ctx)
    if (!isTopic(topic)) return topic
    toggle(topic.collects, ctx.userId!)
    return ok({ collected: topic.collects.has(ctx.userId!) })
  })

  api.get(`${BASE}/:practiceId/topics`, ({ state, params, userId }) => {
    const id = intParam(params.practiceId)
    if (!practice(state).periods.some((p) => p.id === id)) return fail(404, '练习不存在')
    return ok({ items: practice(state).topics.filter((t) => t.period_id === id).sort(newestFirst).map((t) => topicView(state, t, userId!)) })
  })

  api.get(`${BASE}/:practiceId/leaderboard`, ({ state, params }) => {
    const id = intParam(params.practiceId)
    if (!practice(state).periods.some((p) => p.id === id)) return fail(404, '练习不存在')
    const rows = practice(state)
      .topics.filter((t) => t.period_id === id && t.score)
      .sort((a, b) => b.score!.total_score - a.score!.total_score || a.id - b.id)
      .map((t, i) => ({ rank: i + 1, user: writerBrief(state, t.user_id), topic_title: t.title, total_score: t.score!.total_score }))
    return ok({ items: rows })
  })

  api.post(`${BASE}/:practiceId/submit`, ({ state, params, body, userId }) => {
    const id = intParam(params.practiceId)
    const period = practice(state).periods.find((p) => p.id === id)
    const b = (body ?? {}) as Record<string, unknown>
    const error = submitError(state, period, b)
    if (error) return fail(422, error)
    const topic: TopicRecord = {
      id: state.nextId('practiceTopic', 2000),
      period_id: period!.id,
      user_id: userId!,
      question_id: typeof b.question_id === 'number' ? b.question_id : null,
      title: (b.title as string).trim(),
      body: (b.body as string).trim(),
      created_at: state.clock.now(),
      score: null,
      likes: new Set(),
      collects: new Set(),
      extra_likes: 0,
      comments: [],
    }
    practice(state).topics.push(topic)
    return ok({ topic: topicView(state, topic, userId!) }, '提交成功')
  })

  // Tests set a user's points and how long the AI takes: { userId?, points?, aiDelayMs? };
  // { closePeriod: <type url> } ends that type's running period now and opens its next one under a new id.
  control.post('/__control/practice', ({ state, body }) => {
    const b = (body ?? {}) as Record<string, unknown>
    const userId = intParam(String(b.userId ?? 1)) ?? 1
    const area = practice(state)
    if (isWholeNumber(b.points)) area.points.set(userId, b.points)
    if (isWholeNumber(b.aiDelayMs)) area.aiDelayMs = Math.max(0, b.aiDelayMs)
    let opened: number | undefined
    if (typeof b.closePeriod === 'string') {
      const running = currentPeriod(state, b.closePeriod)
      if (!running) return { status: 422, body: { message: `no running period of ${b.closePeriod}` } }
      const now = state.clock.now()
      running.deadline = now
      const next = { ...running, id: Math.max(...area.periods.map((p) => p.id)) + 1, deadline: now + 7 * 24 * 3600 * 1000 }
      area.periods.push(next)
      opened = next.id
    }
    return { status: 200, body: { points: pointsOf(state, userId), aiDelayMs: area.aiDelayMs, ...(opened === undefined ? {} : { opened }) } }
  })
}

const DAILY_QUESTION_ID = 5
const TYPE_URLS = new Set(TYPE_SEEDS.map((t) => t.url))

function commentView(state: State, c: { id: number; user_id: number; content: string; created_at: number }) {
  const { name, avatar } = writerBrief(state, c.user_id)
  return { id: c.id, user: { name, avatar }, content: c.content, created_at: iso(c.created_at) }
}
