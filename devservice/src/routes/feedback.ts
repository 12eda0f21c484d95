import type { State } from '../state.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import { bandedPng } from '../png.js'
import { uploads } from './uploads.js'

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

const DAY_MS = 86_400_000

/** Two stored screenshots; tickets name them by path, answered as addresses of the asking origin. */
function seedScreenshots(state: State): string[] {
  const images = uploads(state).images
  return ([
    [[246, 240, 232], [162, 59, 51]],
    [[232, 240, 246], [33, 150, 243]],
  ] as const).map(([bg, band], i) => {
    const id = state.nextId('image')
    images.set(id, { id, user_id: 1, purpose: 'feedback', filename: `shot-${i + 1}.png`, mimeType: 'image/png', data: bandedPng(320, 200, [...bg], [...band]) })
    return `/api/v1/images/${id}.png`
  })
}

function seedTickets(state: State): Ticket[] {
  const now = state.clock.now()
  const at = (days: number, hour: number) => new Date(now - days * DAY_MS + hour * 3_600_000).toISOString()
  const base = { reward_type: 'none', reward_amount: 0, reward_paid: false, reviewer_note: '', app_platform: 'desktop', app_version: null, os: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15' }
  const shots = seedScreenshots(state)
  return [
    { ...base, id: state.nextId('feedback'), user_id: 1, type: 'bug', title: '断网后自动保存提示一直转圈', description: '地铁里写了两段，断网后右上角一直显示“保存中”。\n联网后才恢复，希望能提示本地已保存。', screenshots: shots, status: 'accepted', reward_type: 'points', reward_amount: 50, reward_paid: true, reviewer_note: '已复现，下个版本会在断网时显示“已存到本机”。感谢！', created_at: at(12, 9) },
    { ...base, id: state.nextId('feedback'), user_id: 1, type: 'feature', title: '希望码字统计能按作品筛选', description: '想看某一本书最近一个月每天写了多少。', status: 'reviewing', screenshots: [], created_at: at(5, 14) },
    { ...base, id: state.nextId('feedback'), user_id: 1, type: 'suggestion', title: '深色模式下引用块颜色太淡', description: '引用块的文字在深色模式里几乎看不清，建议加深一点。', status: 'pending', screenshots: [shots[1]!], created_at: at(1, 20) },
    { ...base, id: state.nextId('feedback'), user_id: 2, type: 'question', title: '导出 PDF 能否自定义字体？', description: '导出的 PDF 默认是宋体，能不能选楷体？', status: 'rejected', screenshots: [], reviewer_note: '暂不支持自定义字体。', created_at: at(20, 11) },
  ]
}

const feedbackArea = {
  name: 'feedback',
  seed: (state: State) => ({ tickets: seedTickets(state), paid: { points: 50 } as Record<string, number> }),
}

function store(state: State) {
  return state.area(feedbackArea)
}

/** No tickets and nothing paid, for tests that count from zero. */
export function clearFeedback(state: State): void {
  const s = store(state)
  s.tickets = []
  s.paid = { points: 0 }
}

function view(state: State, t: Ticket, origin: string) {
  const user = state.publicUser(t.user_id)
  const { user_id: _omit, ...rest } = t
  const screenshots = t.screenshots.map((s) => (s.startsWith('/') ? origin + s : s))
  return { ...rest, screenshots, user: user ? { id: user.id, name: user.name, avatar: user.avatar } : { name: '' } }
}

function page(state: State, list: Ticket[], perPageRaw: string | null, origin: string) {
  const perPage = Math.min(Math.max(intParam(perPageRaw) ?? 20, 1), 100)
  const items = [...list].sort((a, b) => b.id - a.id)
  return {
    items: items.slice(0, perPage).map((t) => view(state, t, origin)),
    pagination: { current_page: 1, total: items.length, last_page: Math.max(1, Math.ceil(items.length / perPage)) },
  }
}

const chars = (s: string) => [...s].length

export function registerFeedback(api: Router): void {
  const base = '/api/mobile/feedback'
  const admin = '/api/mobile/admin/feedback'

  api.get(base, ({ state, userId, query, origin }) =>
    ok(page(state, store(state).tickets.filter((t) => t.user_id === userId), query.get('per_page'), origin)),
  )

  api.post(base, ({ state, userId, body, origin }) => {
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
    return ok({ ticket: view(state, ticket, origin) }, '感谢反馈')
  })

  api.get(`${base}/:id`, ({ state, userId, params, origin }) => {
    const id = intParam(params.id)
    const t = store(state).tickets.find((x) => x.id === id)
    const isAdmin = state.user(userId!)?.is_admin === true
    if (!t || (t.user_id !== userId && !isAdmin)) return fail(404, '反馈不存在')
    return ok({ ticket: view(state, t, origin) })
  })

  api.get(admin, ({ state, userId, query, origin }) => {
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
    return ok(page(state, list, query.get('per_page'), origin))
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

  api.patch(`${admin}/:id`, ({ state, userId, params, body, origin }) => {
    if (!state.user(userId!)?.is_admin) return fail(403, '没有权限')
    const s = store(state)
    const t = s.tickets.find((x) => x.id === intParam(params.id))
    if (!t) return fail(404, '反馈不存在')
    const b = (body ?? {}) as Record<string, unknown>
    if (b.status !== undefined && !STATUSES.includes(b.status as (typeof STATUSES)[number])) return fail(422, '状态不正确')
    if (b.reward_type !== undefined && !REWARD_TYPES.includes(b.reward_type as (typeof REWARD_TYPES)[number])) return fail(422, '奖励类型不正确')
    if (b.reward_amount !== undefined && (!isWholeNumber(b.reward_amount) || (b.reward_amount as number) < 0)) return fail(422, '奖励数额不正确')
    if (b.reviewer_note !== undefined && (typeof b.reviewer_note !== 'string' || chars(b.reviewer_note) > 500)) return fail(422, '备注不能超过 500 个字')
    // A paid reward stays as it was; sending it again unchanged is fine.
    if (t.reward_paid && ((b.reward_type !== undefined && b.reward_type !== t.reward_type) || (b.reward_amount !== undefined && b.reward_amount !== t.reward_amount))) return fail(422, '奖励已发放，不能修改')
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
    return ok({ ticket: view(state, t, origin) })
  })
}
