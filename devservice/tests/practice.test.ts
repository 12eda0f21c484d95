import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const BASE = '/api/mobile/practices'
const BODY = '这是一段足够长的练笔正文，用来测试提交是否成功，字数超过三十个字没有问题。'
// Scores answer at once here; the pages' tests keep the default wait.
const noDelay = () => c.call('POST', '/__control/practice', { aiDelayMs: 0 })

async function submit(practiceId: number, body: Record<string, unknown>) {
  return c.call('POST', `${BASE}/${practiceId}/submit`, body)
}

describe('practice types and periods', () => {
  it('lists 12 types as items and the recommended ones as a bare list, with banners served without a token', async () => {
    const types = (await c.call('GET', `${BASE}/types`)).body.data.items
    expect(types).toHaveLength(12)
    expect(types.map((t: { need_level: number }) => t.need_level)).toContain(3)
    const rec = (await c.call('GET', `${BASE}/recommendations`)).body.data
    expect(Array.isArray(rec)).toBe(true)
    expect(rec.every((t: { is_recommend: boolean }) => t.is_recommend)).toBe(true)
    const banners = types.map((t: { banner: string | null }) => t.banner).filter(Boolean) as string[]
    const answers = await Promise.all(banners.map((b) => fetch(b).then((r) => r.status)))
    expect(answers).toContain(200)
    expect(answers).toContain(404)
  })

  it('answers each type its open period, except the one that has none, and 404 for an unknown key', async () => {
    const poem = (await c.call('GET', `${BASE}/types/poem/active`)).body.data
    expect(poem.practice).toMatchObject({ id: 31, title: '冬至' })
    expect(poem.practice_info.url).toBe('poem')
    const rewrite = (await c.call('GET', `${BASE}/types/rewrite/active`)).body.data
    expect(rewrite.practice).toBeUndefined()
    expect(rewrite.practice_info.name).toBe('改写')
    expect((await c.call('GET', `${BASE}/types/${encodeURIComponent('没有 这个')}/active`)).status).toBe(404)
    const santi = (await c.call('GET', `${BASE}/types/santi/active`)).body.data
    expect(santi.my_topic).toMatchObject({ title: '钥匙与灯塔' })
  })

  it('a test can end a running period now: the next opens under a new id and takes the works', async () => {
    const before = (await c.call('GET', `${BASE}/types/freedom/active`)).body.data.practice.id
    const { opened } = (await c.call('POST', '/__control/practice', { closePeriod: 'freedom' })).body
    expect(opened).not.toBe(before)
    expect((await c.call('GET', `${BASE}/types/freedom/active`)).body.data.practice.id).toBe(opened)
    expect((await submit(before, { title: '晚了', body: BODY })).body).toMatchObject({ code: 422, message: '本期练习已截止，请换一期再写' })
    expect((await submit(opened, { title: '赶上了', body: BODY })).status).toBe(200)
    expect((await c.call('POST', '/__control/practice', { closePeriod: 'nothing' })).status).toBe(422)
  })

  it('closes periods on its clock: the history grows and submitting is refused', async () => {
    const before = (await c.call('GET', `${BASE}/types/santi/history`)).body.data.items
    expect(before).toHaveLength(2)
    c.service.state.clock.advance(4 * 24 * 3600_000)
    const after = (await c.call('GET', `${BASE}/types/santi/history`)).body.data.items
    expect(after.map((p: { id: number }) => p.id)).toContain(24)
    expect((await submit(24, { title: '晚了', body: BODY })).body).toMatchObject({ code: 422, message: expect.stringContaining('截止') })
  })

  it('offers the daily question of its type with its period, and marks it answered that day', async () => {
    const daily = (await c.call('GET', `${BASE}/daily`)).body.data
    expect(daily).toMatchObject({ practice: { id: 31 }, practice_info: { url: 'poem' }, question: { id: 5 }, has_submitted_today: false })
    const made = (await submit(31, { title: '初雪', body: BODY, question_id: 5 })).body.data.topic
    const again = (await c.call('GET', `${BASE}/daily`)).body.data
    expect(again).toMatchObject({ has_submitted_today: true, submitted_topic_id: made.id })
    c.service.state.clock.advance(24 * 3600_000)
    expect((await c.call('GET', `${BASE}/daily`)).body.data.has_submitted_today).toBe(false)
  })

  it('ranks a period best first and lists its works newest first', async () => {
    const rows = (await c.call('GET', `${BASE}/24/leaderboard`)).body.data.items
    const scores = rows.map((r: { total_score: number }) => r.total_score)
    expect(scores).toEqual([...scores].sort((a, b) => b - a))
    expect(rows[0]).toMatchObject({ rank: 1, total_score: 91.5 })
    const works = (await c.call('GET', `${BASE}/25/topics`)).body.data.items
    expect(works[0]).toMatchObject({ title: '雨夜的信', score_summary: { total_score: 78.26 } })
  })

  it('filters challenges by state on the clock', async () => {
    const active = (await c.call('GET', `${BASE}/challenges?filter=active`)).body.data.items
    expect(active.map((x: { name: string }) => x.name)).toEqual(['三题故事周赛', '微小说限时赛', '全站写作马拉松'])
    expect((await c.call('GET', `${BASE}/challenges?filter=upcoming`)).body.data.items).toHaveLength(1)
    expect((await c.call('GET', `${BASE}/challenges?filter=ended`)).body.data.items).toHaveLength(1)
  })

  it('pages the demo author\'s 42 works', async () => {
    const page = (await c.call('GET', `${BASE}/my/topics?page=2&per_page=30`)).body.data
    expect(page).toMatchObject({ page: 2, per_page: 30, total: 42 })
    expect(page.items).toHaveLength(12)
  })
})

describe('submitting', () => {
  it.each([
    ['a blank title', 25, { title: '  ', body: BODY }, '标题'],
    ['a title over 80', 25, { title: '题'.repeat(81), body: BODY }, '80'],
    ['29 characters', 25, { title: '短', body: `${'字'.repeat(29)}   \n　` }, '30'],
    ['an unknown period', 999, { title: '无', body: BODY }, '不存在'],
    ['a question of another type', 25, { title: '错题', body: BODY, question_id: 5 }, '题目'],
  ])('refuses %s with 422 and a message', async (_name, id, body, text) => {
    const res = await submit(id, body)
    expect(res.status).toBe(422)
    expect(res.body.message).toContain(text)
  })

  it('keeps several works per period, trimmed', async () => {
    const a = (await submit(25, { title: ' 一 ', body: `  ${BODY}  ` })).body.data.topic
    const b = (await submit(25, { title: '二', body: BODY })).body.data.topic
    expect(a.id).not.toBe(b.id)
    expect(a).toMatchObject({ title: '一', body: BODY, user: { id: 1 } })
    expect((await c.call('GET', `${BASE}/types/freedom/active`)).body.data.my_topic.id).toBe(b.id)
  })
})

describe('scores, guidance, comments and toggles', () => {
  it('scores the owner\'s work once for 5 points, the same body the same score, and answers later calls from the cache', async () => {
    await noDelay()
    const mine = (await submit(25, { title: '分', body: BODY })).body.data.topic
    const twin = (await submit(25, { title: '同', body: BODY })).body.data.topic
    const first = (await c.call('POST', `${BASE}/topics/${mine.id}/score`)).body.data
    const { content_quality: a, technique_application: b, topic_adherence: d, innovation_highlight: e } = first.breakdown
    expect(a).toBeLessThanOrEqual(40)
    expect(b).toBeLessThanOrEqual(30)
    expect(d).toBeLessThanOrEqual(20)
    expect(e).toBeLessThanOrEqual(10)
    expect(a + b + d + e).toBe(first.total_score)
    expect(first).toMatchObject({ from_cache: false, remaining_points: 15, practice_type: 'freedom' })
    const cached = (await c.call('POST', `${BASE}/topics/${mine.id}/score`)).body.data
    expect(cached).toMatchObject({ from_cache: true, remaining_points: 15, total_score: first.total_score })
    expect((await c.call('POST', `${BASE}/topics/${twin.id}/score`)).body.data.total_score).toBe(first.total_score)
    expect((await c.call('GET', `${BASE}/topics/${mine.id}`)).body.data.topic.score_summary).toEqual({ total_score: first.total_score })
  })

  it('refuses others (403) and the short of points (402), and charges 3 for guidance', async () => {
    await noDelay()
    expect((await c.call('POST', `${BASE}/topics/501/score`)).status).toBe(403)
    expect((await c.call('POST', `${BASE}/topics/501/guidance`)).status).toBe(403)
    const own = (await c.call('GET', `${BASE}/types/santi/active`)).body.data.my_topic.id
    expect((await c.call('POST', `${BASE}/topics/${own}/guidance`)).body.data.guidance).toContain('编辑建议')
    await c.call('POST', '/__control/practice', { points: 4 })
    const short = await c.call('POST', `${BASE}/topics/${own}/score`)
    expect(short.status).toBe(402)
    expect(short.body.message).toContain('积分不足')
    expect((await c.call('POST', '/__control/practice', {})).body.points).toBe(4)
  })

  it('keeps comments of 1 to 500 characters newest first, and toggles likes and bookmarks per user', async () => {
    expect((await c.call('POST', `${BASE}/topics/501/comments`, { content: '   ' })).status).toBe(422)
    expect((await c.call('POST', `${BASE}/topics/501/comments`, { content: '评'.repeat(501) })).status).toBe(422)
    const sent = (await c.call('POST', `${BASE}/topics/501/comments`, { content: ' 写得真好 ' })).body.data.comment
    expect(sent).toMatchObject({ content: '写得真好', user: { name: '林墨' } })
    expect((await c.call('GET', `${BASE}/topics/501/comments`)).body.data.items[0].id).toBe(sent.id)

    const like = (await c.call('POST', `${BASE}/topics/501/like`)).body.data
    expect(like).toEqual({ liked: true, likes_count: 13 })
    const other = c.service.state.issueToken(2)
    expect((await c.call('POST', `${BASE}/topics/501/like`, undefined, { token: other })).body.data).toEqual({ liked: true, likes_count: 14 })
    expect((await c.call('POST', `${BASE}/topics/501/like`)).body.data).toEqual({ liked: false, likes_count: 13 })
    expect((await c.call('POST', `${BASE}/topics/501/collect`)).body.data).toEqual({ collected: true })
    expect((await c.call('GET', `${BASE}/topics/501`)).body.data.topic).toMatchObject({ liked: false, collected: true })
    expect((await c.call('GET', `${BASE}/topics/9999`)).status).toBe(404)
  })
})
