import { addNotification, notificationStore, notificationView, rowsOf, unreadCount } from '../areas/notifications.js'
import { fail, intParam, ok, type Router } from '../router.js'

export function registerNotifications(api: Router, control: Router): void {
  const base = '/api/mobile/notifications'

  api.get(base, ({ state, userId, query }) => {
    const limit = Math.min(Math.max(intParam(query.get('limit')) ?? 20, 1), 100)
    const items = rowsOf(state, userId!).slice(0, limit).map((r) => notificationView(state, r))
    return ok({ items, unread_count: unreadCount(state, userId!) })
  })

  api.get(`${base}/unread-count`, ({ state, userId }) => ok({ count: unreadCount(state, userId!) }))

  api.post(`${base}/read-all`, ({ state, userId }) => {
    for (const r of notificationStore(state).rows) if (r.user_id === userId) r.read = true
    return ok(null)
  })

  const own = (state: Parameters<typeof notificationStore>[0], userId: number | null, raw: string | undefined) => {
    const id = intParam(raw)
    return notificationStore(state).rows.find((r) => r.id === id && r.user_id === userId)
  }

  api.post(`${base}/:id/read`, ({ state, userId, params }) => {
    const row = own(state, userId, params.id)
    if (!row) return fail(404, '消息不存在')
    row.read = true
    return ok({ unread_count: unreadCount(state, userId!) })
  })

  api.delete(`${base}/:id`, ({ state, userId, params }) => {
    const row = own(state, userId, params.id)
    if (!row) return fail(404, '消息不存在')
    const store = notificationStore(state)
    store.rows = store.rows.filter((r) => r !== row)
    return ok(null)
  })

  // Tests add messages while a page is open: { userId?, count?, type?, title?, body?, link?, payload?, read? }.
  control.post('/__control/notifications', ({ state, body }) => {
    const b = (body ?? {}) as Record<string, unknown>
    const userId = intParam(String(b.userId ?? 1)) ?? 1
    if (!state.user(userId)) return { status: 404, body: { error: 'no such user' } }
    const count = Math.min(Math.max(intParam(String(b.count ?? 1)) ?? 1, 1), 500)
    const added = []
    for (let i = 0; i < count; i++) {
      const row = addNotification(state, userId, {
        type: typeof b.type === 'string' ? b.type : 'system',
        title: typeof b.title === 'string' ? (count > 1 ? `${b.title} ${i + 1}` : b.title) : `新消息 ${i + 1}`,
        body: typeof b.body === 'string' ? b.body : null,
        link: typeof b.link === 'string' ? b.link : null,
        payload: b.payload && typeof b.payload === 'object' ? (b.payload as Record<string, unknown>) : null,
        read: b.read === true,
      })
      added.push(row.id)
    }
    return { status: 200, body: { ids: added, unread_count: unreadCount(state, userId) } }
  })
}
