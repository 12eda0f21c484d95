import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { clearFeedback } from '../src/routes/feedback.js'
import { startClient, type Client } from './support.js'

let c: Client
let adminToken: string
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => {
  c.reset()
  clearFeedback(c.service.state)
  // Seeded user 2 is the reviewer.
  adminToken = c.service.state.issueToken(2)
})

const BASE = '/api/mobile/feedback'
const ADMIN = '/api/mobile/admin/feedback'

function submit(body: Record<string, unknown>, token?: string) {
  return c.call('POST', BASE, { type: 'bug', title: '保存失败', description: '点保存后没有反应', ...body }, { token })
}

const asAdmin = (method: string, path: string, body?: unknown) => c.call(method, path, body, { token: adminToken })

describe('feedback of the signed-in user', () => {
  it('stores a ticket as pending and lists only the own tickets, newest first', async () => {
    const r = await submit({ title: '  章节保存失败  ', screenshots: ['http://x/1.png'], app_platform: 'desktop', app_version: '0.4.2', os: 'x'.repeat(80) })
    expect(r.status).toBe(200)
    expect(r.body.message).toBe('感谢反馈')
    const ticket = r.body.data.ticket
    expect(ticket).toMatchObject({
      type: 'bug',
      title: '章节保存失败',
      screenshots: ['http://x/1.png'],
      status: 'pending',
      reward_type: 'none',
      reward_amount: 0,
      reward_paid: false,
      app_platform: 'desktop',
      app_version: '0.4.2',
      user: { id: 1, name: '林墨' },
    })
    expect(ticket.os).toHaveLength(60)
    expect(ticket).not.toHaveProperty('user_id')

    const second = (await submit({ type: 'feature', title: '想要夜间模式' })).body.data.ticket
    await submit({ title: '别人的反馈' }, adminToken)

    const list = await c.call('GET', BASE)
    expect(list.status).toBe(200)
    expect(list.body.data.items.map((t: { id: number }) => t.id)).toEqual([second.id, ticket.id])
    expect(list.body.data.pagination).toEqual({ current_page: 1, total: 2, last_page: 1 })

    const one = await c.call('GET', `${BASE}?per_page=1`)
    expect(one.body.data.items).toHaveLength(1)
    expect(one.body.data.pagination).toEqual({ current_page: 1, total: 2, last_page: 2 })
  })

  it.each([
    ['an unknown type', { type: 'praise' }, '反馈类型不正确'],
    ['a blank title', { title: '   ' }, '请填写标题'],
    ['a title of 121 characters', { title: '题'.repeat(121) }, '标题不能超过 120 个字'],
    ['a blank description', { description: ' \n ' }, '请描述一下问题或建议'],
    ['a description of 5001 characters', { description: '述'.repeat(5001) }, '描述不能超过 5000 个字'],
    ['screenshots that are not a list of addresses', { screenshots: [1] }, '截图格式不正确'],
    ['seven screenshots', { screenshots: Array.from({ length: 7 }, (_, i) => `http://x/${i}.png`) }, '最多上传 6 张截图'],
  ])('refuses %s', async (_case, body, message) => {
    const r = await submit(body)
    expect(r.status).toBe(422)
    expect(r.body.message).toBe(message)
    expect((await c.call('GET', BASE)).body.data.pagination.total).toBe(0)
  })

  it('counts title length in characters, so 120 characters outside the BMP pass', async () => {
    expect((await submit({ title: '𠀀'.repeat(120), screenshots: Array(6).fill('http://x/a.png') })).status).toBe(200)
  })

  it('shows a ticket to its author and to a reviewer, to no one else', async () => {
    const own = (await submit({})).body.data.ticket
    const other = (await submit({ title: '审核员自己的' }, adminToken)).body.data.ticket
    expect((await c.call('GET', `${BASE}/${own.id}`)).body.data.ticket.id).toBe(own.id)
    expect((await c.call('GET', `${BASE}/${other.id}`)).status).toBe(404)
    expect((await asAdmin('GET', `${BASE}/${own.id}`)).status).toBe(200)
    expect((await c.call('GET', `${BASE}/9999`)).status).toBe(404)
  })
})

describe('feedback review', () => {
  it('refuses every review call to a user who is not a reviewer', async () => {
    const t = (await submit({})).body.data.ticket
    for (const [method, path, body] of [
      ['GET', ADMIN],
      ['GET', `${ADMIN}/stats`],
      ['PATCH', `${ADMIN}/${t.id}`, { status: 'accepted' }],
    ] as const) {
      const r = await c.call(method, path, body)
      expect(r.status, `${method} ${path}`).toBe(403)
      expect(r.body.message).toBe('没有权限')
    }
    expect((await c.call('GET', `${BASE}/${t.id}`)).body.data.ticket.status).toBe('pending')
  })

  it('lists all tickets with status, type and text filters', async () => {
    const a = (await submit({ type: 'bug', title: '导出乱码', description: 'Word 导出后乱码' })).body.data.ticket
    const b = (await submit({ type: 'feature', title: '夜间模式', description: '晚上写作太亮' }, adminToken)).body.data.ticket
    await asAdmin('PATCH', `${ADMIN}/${b.id}`, { status: 'reviewing' })
    const ids = async (query: string) => (await asAdmin('GET', `${ADMIN}${query}`)).body.data.items.map((t: { id: number }) => t.id)
    expect(await ids('')).toEqual([b.id, a.id])
    expect(await ids('?status=reviewing')).toEqual([b.id])
    expect(await ids('?type=bug')).toEqual([a.id])
    expect(await ids('?q=word')).toEqual([a.id])
    expect(await ids('?q=太亮')).toEqual([b.id])
    expect(await ids('?status=shipped')).toEqual([])
  })

  it('pays a points reward once when a ticket is accepted, and then locks the reward', async () => {
    const t = (await submit({})).body.data.ticket
    await submit({ type: 'question', title: '怎么导入' })
    const patch = (body: unknown) => asAdmin('PATCH', `${ADMIN}/${t.id}`, body)

    const set = await patch({ reward_type: 'points', reward_amount: 50, reviewer_note: '谢谢' })
    expect(set.body.data.ticket).toMatchObject({ reward_type: 'points', reward_amount: 50, reward_paid: false, reviewer_note: '谢谢' })
    const accepted = await patch({ status: 'accepted' })
    expect(accepted.body.data.ticket).toMatchObject({ status: 'accepted', reward_paid: true })
    // Touching the accepted ticket again pays nothing more.
    await patch({ status: 'accepted', reviewer_note: '已发放' })
    expect((await patch({ reward_amount: 80 })).status).toBe(422)
    expect((await patch({ reward_type: 'none' })).body.message).toBe('奖励已发放，不能修改')

    const stats = await asAdmin('GET', `${ADMIN}/stats`)
    expect(stats.body.data).toEqual({
      by_status: { accepted: 1, pending: 1 },
      by_type: { bug: 1, question: 1 },
      reward_total: { points: 50 },
      pending_count: 1,
    })
  })

  it.each([
    ['an unknown status', { status: 'closed' }, '状态不正确'],
    ['an unknown reward type', { reward_type: 'cash' }, '奖励类型不正确'],
    ['a negative reward', { reward_amount: -1 }, '奖励数额不正确'],
    ['a fractional reward', { reward_amount: 1.5 }, '奖励数额不正确'],
    ['a note of 501 characters', { reviewer_note: '注'.repeat(501) }, '备注不能超过 500 个字'],
  ])('refuses %s and leaves the ticket as it was', async (_case, body, message) => {
    const t = (await submit({})).body.data.ticket
    const r = await asAdmin('PATCH', `${ADMIN}/${t.id}`, { status: 'reviewing', ...body })
    expect(r.status).toBe(422)
    expect(r.body.message).toBe(message)
    expect((await c.call('GET', `${BASE}/${t.id}`)).body.data.ticket).toEqual(t)
  })

  it('answers 404 for reviewing a ticket that does not exist', async () => {
    expect((await asAdmin('PATCH', `${ADMIN}/9999`, { status: 'accepted' })).status).toBe(404)
  })
})

describe('seeded tickets', () => {
  it('give the demo author answered feedback with screenshots that load without a token', async () => {
    c.reset()
    adminToken = c.service.state.issueToken(2)
    const list = (await c.call('GET', `${BASE}?per_page=50`)).body.data.items
    expect(list.map((t: { status: string }) => t.status)).toEqual(['pending', 'reviewing', 'accepted'])
    const accepted = list[2]
    expect(accepted).toMatchObject({ reward_type: 'points', reward_amount: 50, reward_paid: true, reviewer_note: expect.any(String) })
    expect(accepted.screenshots).toHaveLength(2)
    const image = await fetch(accepted.screenshots[0])
    expect(image.headers.get('content-type')).toBe('image/png')
    expect(Buffer.from(await image.arrayBuffer()).subarray(1, 4).toString()).toBe('PNG')
    const stats = (await asAdmin('GET', `${ADMIN}/stats`)).body.data
    expect(stats).toMatchObject({ pending_count: 1, reward_total: { points: 50 } })
  })

  it('take a paid reward sent again unchanged, and refuse a changed one', async () => {
    c.reset()
    adminToken = c.service.state.issueToken(2)
    const paid = (await asAdmin('GET', `${ADMIN}?status=accepted`)).body.data.items[0]
    const again = await asAdmin('PATCH', `${ADMIN}/${paid.id}`, { status: 'accepted', reward_type: 'points', reward_amount: 50, reviewer_note: '再看一遍' })
    expect(again.body.data.ticket).toMatchObject({ reward_paid: true, reviewer_note: '再看一遍' })
    expect((await asAdmin('GET', `${ADMIN}/stats`)).body.data.reward_total.points).toBe(50)
    expect((await asAdmin('PATCH', `${ADMIN}/${paid.id}`, { status: 'accepted', reward_type: 'points', reward_amount: 500 })).status).toBe(422)
  })
})
