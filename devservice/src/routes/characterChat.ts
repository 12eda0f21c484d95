import { countChars } from '../areas/library.js'
import { fakeCharacterReply } from '../areas/fakeAi.js'
import { ownSetting, type SettingRecord } from '../areas/worldSettings.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import { writeEventStream } from '../sse.js'
import type { State } from '../state.js'

interface SessionRecord {
  id: number
  user_id: number
  book_id: number
  character_setting_id: number
  title: string
  archived: boolean
  created_at: string
  updated_at: string
}

interface MessageRecord {
  id: number
  session_id: number
  role: 'user' | 'assistant'
  content: string
  emotion: string | null
  tokens_in: number
  tokens_out: number
  created_at: string
}

interface ChatArea {
  sessions: SessionRecord[]
  messages: MessageRecord[]
  /** Calls per user and day ("<user>:<yyyy-mm-dd>"). */
  used: Map<string, number>
  /** Calls allowed a day. */
  limit: number
}

export const DAILY_CHAT_CALLS = 30
const MAX_MESSAGE_LENGTH = 2000
/** Words that the service's content rules refuse, so the refusal can be tried. */
const BLOCKED_WORDS = ['违禁词']

const chatArea = { name: 'characterChat', seed: (): ChatArea => ({ sessions: [], messages: [], used: new Map(), limit: DAILY_CHAT_CALLS }) }

export function characterChats(state: State): ChatArea {
  return state.area(chatArea)
}

const dayKey = (state: State, userId: number) => `${userId}:${state.clock.iso().slice(0, 10)}`

function quotaOf(state: State, userId: number) {
  return { quota: { daily_calls: characterChats(state).limit }, used_today: characterChats(state).used.get(dayKey(state, userId)) ?? 0 }
}

function countCall(state: State, userId: number): void {
  const key = dayKey(state, userId)
  const area = characterChats(state)
  area.used.set(key, (area.used.get(key) ?? 0) + 1)
}

/** Sets the day's used calls (tests of the exhausted allowance). */
export function setChatUsage(state: State, userId: number, used: number): void {
  characterChats(state).used.set(dayKey(state, userId), used)
}

/** Sets the calls allowed a day (tests of the allowance). */
export function setChatLimit(state: State, limit: number): void {
  characterChats(state).limit = limit
}

function ownSession(state: State, userId: number, id: number | null): { session: SessionRecord; character: SettingRecord } | undefined {
  const session = characterChats(state).sessions.find((s) => s.id === id && s.user_id === userId)
  const character = session ? ownSetting(state, userId, session.character_setting_id) : undefined
  return session && character ? { session, character } : undefined
}

const sessionView = (s: SessionRecord) => ({
  id: s.id,
  book_id: s.book_id,
  character_setting_id: s.character_setting_id,
  title: s.title,
  archived: s.archived,
  created_at: s.created_at,
  updated_at: s.updated_at,
})

function addMessage(state: State, session: SessionRecord, fields: Omit<MessageRecord, 'id' | 'session_id' | 'created_at'>): MessageRecord {
  const message: MessageRecord = { id: state.nextId('chatMessage', 9000), session_id: session.id, created_at: state.clock.iso(), ...fields }
  characterChats(state).messages.push(message)
  session.updated_at = message.created_at
  return message
}

const frameError = (error: string) => ({ type: 'error', error })

/** The chat with a book's character: sessions, their messages as an event stream, the daily allowance, and prose from a chat. */
export function registerCharacterChat(api: Router): void {
  const BASE = '/api/mobile/character-chat/sessions'

  api.post(BASE, ({ state, userId, body }) => {
    if (!isWholeNumber(body?.character_setting_id)) return fail(422, 'character_setting_id 须为整数')
    const character = ownSetting(state, userId!, body.character_setting_id)
    if (!character) return fail(404, '角色不存在')
    if (character.type !== 'character') return fail(422, '只能和人物设定聊天')
    if (body.title !== undefined && typeof body.title !== 'string') return fail(422, 'title 须为文本')
    const stamp = state.clock.iso()
    const session: SessionRecord = {
      id: state.nextId('chatSession', 400),
      user_id: userId!,
      book_id: character.book_id,
      character_setting_id: character.id,
      title: (body.title as string | undefined)?.trim() || `与${character.name}的对话`,
      archived: false,
      created_at: stamp,
      updated_at: stamp,
    }
    characterChats(state).sessions.push(session)
    return ok(sessionView(session), '已创建')
  })

  api.get(BASE, ({ state, userId, query }) => {
    const bookId = query.has('book_id') ? intParam(query.get('book_id')) : undefined
    const characterId = query.has('character_setting_id') ? intParam(query.get('character_setting_id')) : undefined
    const archived = query.get('archived') === '1'
    const limit = query.has('limit') ? intParam(query.get('limit')) : 20
    if (limit === null || limit < 1 || limit > 100) return fail(422, 'limit 须为 1 到 100 的整数')
    const items = characterChats(state)
      .sessions.filter(
        (s) =>
          s.user_id === userId &&
          s.archived === archived &&
          (bookId === undefined || s.book_id === bookId) &&
          (characterId === undefined || s.character_setting_id === characterId),
      )
      .sort((a, b) => (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : b.id - a.id))
      .slice(0, limit)
      .map(sessionView)
    return ok({ items })
  })

  api.get(`${BASE}/:id`, ({ state, userId, params, query }) => {
    const found = ownSession(state, userId!, intParam(params.id))
    if (!found) return fail(404, '对话不存在')
    const limit = query.has('limit') ? intParam(query.get('limit')) : 50
    if (limit === null || limit < 1 || limit > 200) return fail(422, 'limit 须为 1 到 200 的整数')
    const messages = characterChats(state).messages.filter((m) => m.session_id === found.session.id).slice(-limit)
    return ok({ ...sessionView(found.session), messages: messages.map((m) => ({ ...m })) })
  })

  api.post(`${BASE}/:id/messages/stream`, (ctx) => {
    const { state, userId, params, body } = ctx
    const found = ownSession(state, userId!, intParam(params.id))
    if (!found) return fail(404, '对话不存在')
    const content = typeof body?.content === 'string' ? body.content.trim() : ''
    if (!content) return fail(422, '请输入要说的话')
    if ([...content].length > MAX_MESSAGE_LENGTH) return fail(422, `一次最多 ${MAX_MESSAGE_LENGTH} 字`)
    const { session, character } = found
    const quota = quotaOf(state, userId!)
    const base = { format: 'frames' as const, piece: (delta: string) => ({ type: 'delta', delta }), error: frameError, defaultError: '角色暂时无法回复，请稍后再试' }
    if (quota.used_today >= quota.quota.daily_calls) {
      return writeEventStream(ctx, { ...base, head: [{ type: 'quota_exhausted', error: '今日角色对话次数已用完，明天再来吧', quota }], text: '', tail: () => [] })
    }
    if (BLOCKED_WORDS.some((w) => content.includes(w))) {
      return writeEventStream(ctx, { ...base, head: [{ type: 'blocked', error: '这条消息不符合平台的内容规范' }], text: '', tail: () => [] })
    }
    countCall(state, userId!)
    const own = addMessage(state, session, { role: 'user', content, emotion: null, tokens_in: countChars(content), tokens_out: 0 })
    const { reply, emotion } = fakeCharacterReply(character.name, character.summary ?? '', content)
    return writeEventStream(ctx, {
      ...base,
      head: [{ type: 'user_saved', message_id: own.id }],
      text: reply,
      tail: () => {
        const answer = addMessage(state, session, { role: 'assistant', content: reply, emotion, tokens_in: countChars(content), tokens_out: countChars(reply) })
        return [
          { type: 'emotion', emotion },
          { type: 'done', message_id: answer.id, content: reply, emotion, tokens_in: answer.tokens_in, tokens_out: answer.tokens_out, quota: quotaOf(state, userId!) },
        ]
      },
    })
  })

  api.post(`${BASE}/:id/to-chapter`, ({ state, userId, params }) => {
    const found = ownSession(state, userId!, intParam(params.id))
    if (!found) return fail(404, '对话不存在')
    const messages = characterChats(state).messages.filter((m) => m.session_id === found.session.id)
    if (messages.length < 2) return fail(422, '至少聊上两句，才能改写成章节草稿')
    const quota = quotaOf(state, userId!)
    if (quota.used_today >= quota.quota.daily_calls) return fail(402, '今日角色对话次数已用完，明天再来吧')
    countCall(state, userId!)
    const name = found.character.name
    const draft = messages
      .map((m) => (m.role === 'user' ? `有人问${name}：“${m.content}”` : `${name}${m.emotion ? `神色${m.emotion}，` : ''}答道：“${m.content}”`))
      .join('\n\n')
    return ok({ draft, word_count: countChars(draft), quota: quotaOf(state, userId!) })
  })
}
