import {
  addBotMessage,
  addConversation,
  archiveInto,
  attachmentLabel,
  bot,
  conversationsOf,
  conversationView,
  fakeBotReply,
  isAttachmentType,
  MEMORY_LIMIT,
  messagesOf,
  ownConversation,
  removeConversation,
  type Attachment,
} from '../areas/aiBot.js'
import { library } from '../areas/library.js'
import { notebooks } from '../areas/notebooks.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import { writeEventStream } from '../sse.js'

const BASE = '/api/mobile/ai-bot'
const C = `${BASE}/conversations`
const TITLE_FROM_MESSAGE = 16
const MEMORY_MAX = 200

const clip = (text: string, n: number) => [...text].slice(0, n).join('')

/** The companion: conversations keyed by context, the chat stream, references, memories and archiving. */
export function registerAiBot(api: Router): void {
  api.post(`${C}/find-or-create`, ({ state, userId, body }) => {
    const type = typeof body?.context_type === 'string' && body.context_type ? body.context_type : 'general'
    const id = type === 'general' ? null : isWholeNumber(body?.context_id) ? body.context_id : null
    const found = bot(state).conversations.find((c) => c.user_id === userId && (c.context_type || 'general') === type && c.context_id === id)
    if (found) return ok({ conversation: conversationView(found) })
    const title = typeof body?.default_title === 'string' && body.default_title.trim() ? clip(body.default_title.trim(), 100) : '新对话'
    return ok({ conversation: conversationView(addConversation(state, userId!, { title, context_type: type, context_id: id })) }, '已创建')
  })

  api.get(C, ({ state, userId }) => ok({ items: conversationsOf(state, userId!).map(conversationView) }))

  api.post(C, ({ state, userId }) => ok({ conversation: conversationView(addConversation(state, userId!, { title: '新对话', context_type: 'general', context_id: null })) }, '已创建'))

  api.patch(`${C}/:id`, ({ state, userId, params, body }) => {
    const c = ownConversation(state, userId!, intParam(params.id))
    if (!c) return fail(404, '对话不存在')
    const title = typeof body?.title === 'string' ? body.title.trim() : ''
    if (!title || [...title].length > 100) return fail(422, '标题须为 1 到 100 个字')
    c.title = title
    c.untitled = false
    return ok({ conversation: conversationView(c) })
  })

  api.delete(`${C}/:id`, ({ state, userId, params }) => {
    const c = ownConversation(state, userId!, intParam(params.id))
    if (!c) return fail(404, '对话不存在')
    removeConversation(state, c)
    return ok(null, '已删除')
  })

  api.get(`${C}/:id/messages`, ({ state, userId, params }) => {
    const c = ownConversation(state, userId!, intParam(params.id))
    if (!c) return fail(404, '对话不存在')
    return ok({ conversation: conversationView(c), items: messagesOf(state, c.id).map(({ conversation_id: _, ...m }) => m) })
  })

  api.post(`${C}/:id/archive`, ({ state, userId, params }) => {
    const c = ownConversation(state, userId!, intParam(params.id))
    if (!c) return fail(404, '对话不存在')
    if (!messagesOf(state, c.id).some((m) => m.role !== 'system')) return fail(422, '对话还没有内容，无法归档')
    return ok({ note: archiveInto(state, userId!, c) }, '已归档')
  })

  api.post(`${C}/:id/chat`, (ctx) => {
    const { state, userId, params, body } = ctx
    const c = ownConversation(state, userId!, intParam(params.id))
    if (!c) return fail(404, '对话不存在')
    const message = typeof body?.message === 'string' ? body.message.trim() : ''
    if (!message) return fail(422, '消息不能为空')
    const raw: unknown[] = Array.isArray(body?.attachments) ? body.attachments : []
    const attachments: Attachment[] = []
    for (const a of raw as any[]) {
      if (!isAttachmentType(a?.type) || !isWholeNumber(a?.id)) return fail(422, '不支持的附件类型')
      attachments.push({ type: a.type, id: a.id })
    }
    addBotMessage(state, c, 'user', message)
    const reply = fakeBotReply(message, attachments.map((a) => attachmentLabel(state, userId!, a)))
    return writeEventStream(ctx, {
      format: 'frames',
      doneMarker: false,
      head: [],
      text: reply,
      piece: (delta) => ({ delta }),
      tail: () => {
        const answer = addBotMessage(state, c, 'assistant', reply)
        if (c.untitled) c.title = clip(message, TITLE_FROM_MESSAGE)
        c.untitled = false
        return [{ done: true, message_id: answer.id, conversation: { title: c.title } }]
      },
      error: (error) => ({ error }),
      defaultError: 'Tuli 暂时无法回复',
    })
  })

  api.get(`${BASE}/references`, ({ state, userId }) => {
    const lib = library(state)
    const nb = notebooks(state)
    const books = lib.books.filter((b) => b.user_id === userId && !(b as { deleted_at?: string | null }).deleted_at)
    const bookName = (id: number) => books.find((b) => b.id === id)?.name
    const ownNotebooks = nb.notebooks.filter((n) => n.user_id === userId && !(n as { deleted_at?: string | null }).deleted_at)
    return ok({
      books: books.map((b) => ({ id: b.id, name: b.name, meta: `${lib.chapters.filter((c) => c.book_id === b.id).length} 章` })),
      chapters: lib.chapters.filter((c) => bookName(c.book_id)).map((c) => ({ id: c.id, name: c.name, sub: `《${bookName(c.book_id)}》`, meta: `${c.words_count} 字` })),
      custom_notes: nb.notes
        .filter((n) => ownNotebooks.some((b) => b.id === n.notebook_id) && !(n as { deleted_at?: string | null }).deleted_at)
        .map((n) => ({ id: n.id, name: n.title || '无标题', sub: ownNotebooks.find((b) => b.id === n.notebook_id)!.name })),
      quick_notes: nb.quickNotes.filter((q) => q.user_id === userId).map((q) => ({ id: q.id, name: clip(q.content, 24) || '速记', meta: q.created_at.slice(0, 10) })),
    })
  })

  api.get(`${BASE}/memories`, ({ state, userId }) => ok({ items: bot(state).memories.filter((m) => m.user_id === userId).map(({ id, content }) => ({ id, content })), limit: MEMORY_LIMIT }))

  api.post(`${BASE}/memories`, ({ state, userId, body }) => {
    const content = typeof body?.content === 'string' ? body.content.trim() : ''
    if (!content) return fail(422, '记忆内容不能为空')
    if ([...content].length > MEMORY_MAX) return fail(422, `记忆不能超过 ${MEMORY_MAX} 字`)
    const area = bot(state)
    if (area.memories.filter((m) => m.user_id === userId).length >= MEMORY_LIMIT) return fail(422, `最多记住 ${MEMORY_LIMIT} 条，请先删除一些`)
    const memory = { id: state.nextId('botMemory', 900), user_id: userId!, content }
    area.memories.push(memory)
    return ok({ memory: { id: memory.id, content } }, '已记住')
  })

  api.delete(`${BASE}/memories/:id`, ({ state, userId, params }) => {
    const area = bot(state)
    const id = intParam(params.id)
    const memory = area.memories.find((m) => m.id === id && m.user_id === userId)
    if (!memory) return fail(404, '记忆不存在')
    area.memories = area.memories.filter((m) => m !== memory)
    return ok(null, '已删除')
  })
}
