import type { State } from '../state.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'

const TYPES = ['bug', 'feature', 'suggestion', 'question', 'other'] as const
const STATUSES = ['pending', 'reviewing', 'accepted', 'rejected', 'shipped', 'duplicate'] as const
const REWARD_TYPES = ['none', 'points'] as const

interface Ticket {
  id: number
  user_id: number
  type: string
  title: string
  description: string
  screenshots: string[]
  status: string
  reward_type: string
  reward_amount: number
  reward_paid: boolean
  reviewer_note: string
  app_platform: string
  app_version: string | null
  os: string
  created_at: string
}

const feedbackArea = {
  name: 'feedback',
  seed: () => ({ tickets: [] as Ticket[], paid: { points: 0 } as Record<string, number> }),
}

function store(state: State) {
  return state.area(feedbackArea)
}

function view(state: State, t: Ticket) {
  const user = state.publicUser(t.user_id)
  const { user_id: _omit, ...rest } = t
  return { ...rest, user: user ? { id: user.id, name: user.name, avatar: user.avatar } : { name: '' } }
}

function page(state: State, list: Ticket[], perPageRaw: string | null) {
  const perPage = Math.min(Math.max(intParam(perPageRaw) ?? 20, 1), 100)
  const items = [...list].sort((a, b) => b.id - a.id)
  return {
    items: items.slice(0, perPage).map((t) => view(state, t)),
    pagination: { current_page: 1, total: items.length, last_page: Math.max(1, Math.ceil(items.length / perPage)) },
  }
}

const chars = (s: string) => [...s].length

export function registerFeedback(api: Router): void {
  const base = '/api/mobile/feedback'
  const admin = '/api/mobile/admin/feedback'

  api.get(base, ({ state, userId, query }) =>
    ok(page(state, store(state).tickets.filter((t) => t.user_id === userId), query.get('per_page'))),
  )

  api.post(base, ({ state, userId, body }) => {
    const b = (body ?? {}) as Record<string, unknown>
    if (!TYPES.includes(b.type as (typeof TYPES)[number])) return fail(422, '反馈类型不正确')
    const title = typeof b.title === 'string' ? b.title.trim() : ''
    if (!title) return fail(422, '请填写标题')
    if (chars(title) > 120) return fail(422, '标题不能超过 120 个字')
    const description = typeof b.description === 'string' ? b.description : ''
    if (!description.trim()) return fail(422, '请描述一下问题或建议')
    if (chars(description) > 5000) return fail(422, '描述不能超过 5000 个字')
    const shots = b.screenshots === undefined ? [] : b.screenshots
    if (!Array.isArray(shots) || shots.some((s) => typeof s !== 'string')) return fail(422, '截图格式不正确')
    if (shots.length > 6) return fail(422, '最多上传 6 张截图')
    const ticket: Ticket = {
      id: state.nextId('feedback'),
      user_id: userId!,
      type: b.type as string,
      title,
      description,
      screenshots: shots as string[],
      status: 'pending',
      reward_type: 'none',
      reward_amount: 0,
      reward_paid: false,
      reviewer_note: '',
      app_platform: typeof b.app_platform === 'string' ? b.app_platform : '',
      app_version: typeof b.app_version === 'string' ? b.app_version : null,
      os: typeof b.os === 'string' ? [...b.os].slice(0, 60).join('') : '',
      created_at: state.clock.iso(),
    }
    store(state).tickets.push(ticket)
    return ok({ ticket: view(state, ticket) }, '感谢反馈')
  })

  api.get(`${base}/:id`, ({ state, userId, params }) => {
    const id = intParam(params.id)
    const t = store(state).tickets.find((x) => x.id === id)
    const isAdmin = state.user(userId!)?.is_admin === true
    if (!t || (t.user_id !== userId && !isAdmin)) return fail(404, '反馈不存在')
    return ok({ ticket: view(state, t) })
  })

  api.get(admin, ({ state, userId, query }) => {
    if (!state.user(userId!)?.is_admin) return fail(403, '没有权限')
    const status = query.get('status')
    const type = query.get('type')
    const q = (query.get('q') ?? '').trim().toLowerCase()
    const list = store(state).tickets.filter(
      (t) =>
        (!status || t.status === status) &&
        (!type || t.type === type) &&
        (!q || t.title.toLowerCase().includes(q) || t.description.toLowerCase().includes(q)),
    )
    return ok(page(state, list, query.get('per_page')))
  })

  api.get(`${admin}/stats`, ({ state, userId }) => {
    if (!state.user(userId!)?.is_admin) return fail(403, '没有权限')
    const s = store(state)
    const by_status: Record<string, number> = {}
    const by_type: Record<string, number> = {}
    for (const t of s.tickets) {
      by_status[t.status] = (by_status[t.status] ?? 0) + 1
      by_type[t.type] = (by_type[t.type] ?? 0) + 1
    }
    return ok({ by_status, by_type, reward_total: { ...s.paid }, pending_count: by_status.pending ?? 0 })
  })

  api.patch(`${admin}/:id`, ({ state, userId, params, body }) => {
    if (!state.user(userId!)?.is_admin) return fail(403, '没有权限')
    const s = store(state)
    const t = s.tickets.find((x) => x.id === intParam(params.id))
    if (!t) return fail(404, '反馈不存在')
    const b = (body ?? {}) as Record<string, unknown>
    if (b.status !== undefined && !STATUSES.includes(b.status as (typeof STATUSES)[number])) return fail(422, '状态不正确')
    if (b.reward_type !== undefined && !REWARD_TYPES.includes(b.reward_type as (typeof REWARD_TYPES)[number])) return fail(422, '奖励类型不正确')
    if (b.reward_amount !== undefined && (!isWholeNumber(b.reward_amount) || (b.reward_amount as number) < 0)) return fail(422, '奖励数额不正确')
    if (b.reviewer_note !== undefined && (typeof b.reviewer_note !== 'string' || chars(b.reviewer_note) > 500)) return fail(422, '备注不能超过 500 个字')
    if (t.reward_paid && (b.reward_type !== undefined || b.reward_amount !== undefined)) return fail(422, '奖励已发放，不能修改')
    if (b.status !== undefined) t.status = b.status as string
    if (b.reward_type !== undefined) t.reward_type = b.reward_type as string
    if (b.reward_amount !== undefined) t.reward_amount = b.reward_amount as number
    if (b.reviewer_note !== undefined) t.reviewer_note = b.reviewer_note as string
    if (t.reward_type === 'none') t.reward_amount = t.reward_paid ? t.reward_amount : 0
    // An accepted ticket with a points reward is paid once, never twice.
    if (!t.reward_paid && t.status === 'accepted' && t.reward_type === 'points' && t.reward_amount > 0) {
      t.reward_paid = true
      s.paid.points = (s.paid.points ?? 0) + t.reward_amount
    }
    return ok({ ticket: view(state, t) })
  })
}
