import {
  conversationChannel,
  conversationView,
  MESSAGES_PAGE_SIZE,
  messageView,
  person,
  socialArea,
  socialUserView,
  standingFriendship,
  type ConversationRecord,
  type MessageRecord,
} from '../areas/social.js'
import { fail, intParam, isFailure, isWholeNumber, ok, type RequestContext, type Router } from '../router.js'

const MESSAGE_MAX = 2000
const NOTE_MAX = 100

export function registerSocial(api: Router): void {
  const base = '/api/mobile/social'

  api.get(`${base}/friends`, ({ state, userId }) => {
    const me = userId!
    const rows = socialArea(state).friendships
    return ok({
      friends: rows
        .filter((f) => f.status === 'accepted' && (f.requester_id === me || f.addressee_id === me))
        .map((f) => ({ id: f.id, friend: person(state, f.requester_id === me ? f.addressee_id : f.requester_id) })),
      incoming: rows
        .filter((f) => f.status === 'pending' && f.addressee_id === me)
        .map((f) => {
          const { name, avatar } = person(state, f.requester_id)
          return { id: f.id, from: { name, avatar }, note: f.note }
        }),
      outgoing: rows
        .filter((f) => f.status === 'pending' && f.requester_id === me)
        .map((f) => ({ id: f.id, to: person(state, f.addressee_id), note: f.note })),
    })
  })

  api.get(`${base}/friends/search`, ({ state, userId, query }) => {
    const q = (query.get('q') ?? '').trim().toLowerCase()
    if (!q) return ok({ items: [] })
    const profiles = socialArea(state).profiles
    const items = state.users
      .filter((u) => u.id !== userId)
      .filter((u) => u.name.toLowerCase().includes(q) || (profiles[u.id]?.handle ?? '').toLowerCase().includes(q) || u.phone === q)
      .map((u) => socialUserView(state, u.id))
    return ok({ items })
  })

  api.get(`${base}/friends/recommend`, ({ state, userId }) => {
    const items = state.users
      .filter((u) => u.id !== userId && u.is_author && !standingFriendship(state, userId!, u.id))
      .map((u) => socialUserView(state, u.id))
    return ok({ items })
  })

  api.post(`${base}/friends`, ({ state, userId, body }) => {
    const friendId = body?.friend_id
    if (!isWholeNumber(friendId)) return fail(422, 'friend_id 必须是用户 id')
    if (friendId === userId) return fail(422, '不能添加自己为好友')
    if (!state.user(friendId)) return fail(404, '用户不存在')
    const note = body?.note ?? ''
    if (typeof note !== 'string' || note.length > NOTE_MAX) return fail(422, `附言不能超过 ${NOTE_MAX} 个字`)
    const standing = standingFriendship(state, userId!, friendId)
    if (standing?.status === 'accepted') return fail(422, '你们已经是好友了')
    if (standing) return fail(422, '已经有一条待处理的好友请求')
    const friendship = { id: state.nextId('friendship', 100), requester_id: userId!, addressee_id: friendId, status: 'pending' as const, note }
    socialArea(state).friendships.push(friendship)
    return ok({ friendship: { id: friendship.id, status: friendship.status, friend: person(state, friendId), note } })
  })

  const answerRequest = (decision: 'accepted' | 'declined') => (ctx: RequestContext) => {
    const id = intParam(ctx.params.id)
    const row = socialArea(ctx.state).friendships.find((f) => f.id === id && f.addressee_id === ctx.userId)
    if (!row) return fail(404, '好友请求不存在')
    if (row.status !== 'pending') return fail(422, '这条请求已经处理过了')
    row.status = decision
    return ok(null)
  }
  api.post(`${base}/friends/:id/accept`, answerRequest('accepted'))
  api.post(`${base}/friends/:id/decline`, answerRequest('declined'))

  const mine = (ctx: RequestContext) =>
    socialArea(ctx.state).conversations.filter((c) => c.participant_ids.includes(ctx.userId!))
  const lastAt = (c: ConversationRecord) => c.messages[c.messages.length - 1]?.created_at ?? ''

  api.get(`${base}/conversations`, (ctx) => {
    const items = mine(ctx)
      .sort((a, b) => lastAt(b).localeCompare(lastAt(a)) || b.id - a.id)
      .map((c) => conversationView(ctx.state, c, ctx.userId!))
    return ok({ items })
  })

  api.post(`${base}/conversations`, (ctx) => {
    const other = ctx.body?.user_id
    if (!isWholeNumber(other)) return fail(422, 'user_id 必须是用户 id')
    if (other === ctx.userId) return fail(422, '不能和自己聊天')
    if (!ctx.state.user(other)) return fail(404, '用户不存在')
    let conversation = mine(ctx).find((c) => c.participant_ids.length === 2 && c.participant_ids.includes(other))
    if (!conversation) {
      conversation = { id: ctx.state.nextId('conversation', 100), participant_ids: [ctx.userId!, other], messages: [], read_up_to: {} }
      socialArea(ctx.state).conversations.push(conversation)
    }
    return ok({ conversation: conversationView(ctx.state, conversation, ctx.userId!) })
  })

  /** The conversation of the path for a participant, else the error to answer. */
  const conversationOf = (ctx: RequestContext) => {
    const id = intParam(ctx.params.id)
    const c = socialArea(ctx.state).conversations.find((x) => x.id === id)
    if (!c) return fail(404, '会话不存在')
    if (!c.participant_ids.includes(ctx.userId!)) return fail(403, '你不在这个会话里')
    return c
  }

  api.get(`${base}/conversations/:id/messages`, (ctx) => {
    const c = conversationOf(ctx)
    if (isFailure(c)) return c
    const page = intParam(ctx.query.get('page')) ?? 1
    if (page < 1) return fail(422, 'page 从 1 开始')
    // Page 1 holds the newest messages; each page is in sending order.
    const end = c.messages.length - (page - 1) * MESSAGES_PAGE_SIZE
    const items = end <= 0 ? [] : c.messages.slice(Math.max(0, end - MESSAGES_PAGE_SIZE), end)
    return ok({ items: items.map((m) => messageView(ctx.state, m)), page })
  })

  api.post(`${base}/conversations/:id/messages`, (ctx) => {
    const c = conversationOf(ctx)
    if (isFailure(c)) return c
    const content = ctx.body?.content
    const type = ctx.body?.type ?? 'text'
    if (type !== 'text') return fail(422, '只支持文字消息')
    if (typeof content !== 'string' || content.trim() === '') return fail(422, '消息不能为空')
    if (content.length > MESSAGE_MAX) return fail(422, `消息不能超过 ${MESSAGE_MAX} 个字`)
    const message: MessageRecord = { id: ctx.state.nextId('message', 100), sender_id: ctx.userId!, content, type: 'text', created_at: ctx.state.clock.iso() }
    c.messages.push(message)
    c.read_up_to[ctx.userId!] = message.id
    const view = messageView(ctx.state, message)
    ctx.state.realtime.broadcast(conversationChannel(c.id), 'chat.message', view)
    return ok({ message: view })
  })

  api.patch(`${base}/conversations/:id/read`, (ctx) => {
    const c = conversationOf(ctx)
    if (isFailure(c)) return c
    c.read_up_to[ctx.userId!] = c.messages[c.messages.length - 1]?.id ?? 0
    return ok(null)
  })
}
