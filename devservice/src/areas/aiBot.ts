import type { State } from '../state.js'
import { library } from './library.js'
import { addNote, addNotebook, notebooks } from './notebooks.js'

export interface BotConversationRecord {
  id: number
  user_id: number
  title: string
  context_type: string
  context_id: number | null
  last_message_at: string | null
  created_at: string
  /** True until the first reply, while the conversation keeps the title it was made with. */
  untitled: boolean
}

export interface BotMessageRecord {
  id: number
  conversation_id: number
  role: 'user' | 'assistant' | 'system'
  content: string
  created_at: string
}

export interface BotMemoryRecord {
  id: number
  user_id: number
  content: string
}

interface BotArea {
  conversations: BotConversationRecord[]
  messages: BotMessageRecord[]
  memories: BotMemoryRecord[]
}

export const MEMORY_LIMIT = 10
export const ARCHIVE_NOTEBOOK_NAME = 'Tuli 对话'
export const HOSTILE_MARK = '【测试：HTML】'
const ATTACHMENT_TYPES = ['book', 'chapter', 'custom_note', 'quick_note', 'custom_notebook'] as const

function seedBot(state: State): BotArea {
  const ago = (ms: number) => new Date(state.clock.now() - ms).toISOString()
  const conversations: BotConversationRecord[] = []
  const messages: BotMessageRecord[] = []
  const conv = (id: number, title: string, context_type: string, context_id: number | null, last: number | null, lines: [BotMessageRecord['role'], string][] = []) => {
    conversations.push({ id, user_id: 1, title, context_type, context_id, last_message_at: last === null ? null : ago(last), created_at: ago(30 * 86400_000), untitled: lines.length === 0 })
    lines.forEach(([role, content], i) => messages.push({ id: id * 100 + i, conversation_id: id, role, content, created_at: ago((last ?? 0) + (lines.length - i) * 1000) }))
  }
  conv(701, '随便聊聊', 'general', null, 90_000, [
    ['system', '你是 Tuli，作者的写作伙伴。'],
    ['user', '今天写不动了怎么办？'],
    ['assistant', '先写**一句**也好。'],
  ])
  conv(702, '《雾港灯塔》设定', 'world_build', 1, 3 * 3600_000, [
    ['user', '灯塔看守是谁？'],
    ['assistant', '沈砚，三十岁。'],
  ])
  conv(703, '素材本', 'notebook', 601, 86400_000, [['user', '帮我整理素材'], ['assistant', '好的。']])
  conv(704, '第三章 码头失踪案', 'chapter', 3, 2 * 86400_000, [['user', '这一章节奏如何？'], ['assistant', '中段稍慢。']])
  conv(705, '速记', 'quick_note', null, 8 * 86400_000, [['user', '记一个点子'], ['assistant', '记下了。']])
  conv(706, '新对话', 'general', null, null)
  return { conversations, messages, memories: [{ id: 801, user_id: 1, content: '偏爱悬疑题材' }] }
}

const botArea = { name: 'aiBot', seed: seedBot }

export function bot(state: State): BotArea {
  return state.area(botArea)
}

export function conversationView(c: BotConversationRecord) {
  return { id: c.id, title: c.title, context_type: c.context_type, context_id: c.context_id, last_message_at: c.last_message_at }
}

export function ownConversation(state: State, userId: number, id: number | null): BotConversationRecord | undefined {
  return bot(state).conversations.find((c) => c.id === id && c.user_id === userId)
}

/** Latest message first; conversations without messages last. */
export function conversationsOf(state: State, userId: number): BotConversationRecord[] {
  return bot(state)
    .conversations.filter((c) => c.user_id === userId)
    .sort((a, b) => (b.last_message_at ?? '').localeCompare(a.last_message_at ?? '') || b.id - a.id)
}

export function addConversation(state: State, userId: number, fields: { title: string; context_type: string; context_id: number | null }): BotConversationRecord {
  const record: BotConversationRecord = { id: state.nextId('botConversation', 900), user_id: userId, ...fields, last_message_at: null, created_at: state.clock.iso(), untitled: true }
  bot(state).conversations.push(record)
  return record
}

export function addBotMessage(state: State, c: BotConversationRecord, role: BotMessageRecord['role'], content: string): BotMessageRecord {
  const message: BotMessageRecord = { id: state.nextId('botMessage', 90000), conversation_id: c.id, role, content, created_at: state.clock.iso() }
  bot(state).messages.push(message)
  c.last_message_at = message.created_at
  return message
}

export function messagesOf(state: State, id: number): BotMessageRecord[] {
  return bot(state).messages.filter((m) => m.conversation_id === id)
}

export function removeConversation(state: State, c: BotConversationRecord): void {
  const area = bot(state)
  area.conversations = area.conversations.filter((x) => x !== c)
  area.messages = area.messages.filter((m) => m.conversation_id !== c.id)
}

export interface Attachment {
  type: string
  id: number
}

export function isAttachmentType(type: unknown): boolean {
  return typeof type === 'string' && (ATTACHMENT_TYPES as readonly string[]).includes(type)
}

/** The name a reply gives an attachment, e.g. 作品《雾港灯塔》. */
export function attachmentLabel(state: State, userId: number, a: Attachment): string {
  const lib = library(state)
  const nb = notebooks(state)
  switch (a.type) {
    case 'book':
      return `作品《${lib.books.find((b) => b.id === a.id && b.user_id === userId)?.name ?? a.id}》`
    case 'chapter':
      return `章节《${lib.chapters.find((c) => c.id === a.id)?.name ?? a.id}》`
    case 'custom_notebook':
      return `笔记本《${nb.notebooks.find((n) => n.id === a.id && n.user_id === userId)?.name ?? a.id}》`
    case 'custom_note':
      return `笔记《${nb.notes.find((n) => n.id === a.id)?.title || a.id}》`
    default:
      return `速记 #${a.id}`
  }
}

/** Deterministic Markdown that quotes the question and names each attachment. */
export function fakeBotReply(question: string, labels: string[]): string {
  if (question.includes(HOSTILE_MARK)) {
    return [
      '**注意**：这段回复带有可疑内容。',
      '<script>window.__companionScriptRan = true</script>',
      '<img src="x" onerror="window.__companionScriptRan = true">',
      '[点我](javascript:window.__companionScriptRan=true)',
      '<iframe src="https://example.com"></iframe>',
    ].join('\n\n')
  }
  const lines = [`关于“${question}”，**Tuli** 的想法：`, '', '- 先理清人物动机', '- 再安排悬念节奏', '', '写作愉快！', '慢慢来。']
  if (labels.length) lines.splice(1, 0, `参考了：${labels.join('、')}`)
  return lines.join('\n')
}

/** Writes the conversation into the author's archive notebook, made on first use. */
export function archiveInto(state: State, userId: number, c: BotConversationRecord) {
  const nb = notebooks(state)
  const book = nb.notebooks.find((n) => n.user_id === userId && n.name === ARCHIVE_NOTEBOOK_NAME) ?? addNotebook(state, userId, { name: ARCHIVE_NOTEBOOK_NAME })
  const escape = (t: string) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
  const html = messagesOf(state, c.id)
    .filter((m) => m.role !== 'system')
    .map((m) => `<p><strong>${m.role === 'user' ? '我' : 'Tuli'}</strong>：${escape(m.content)}</p>`)
    .join('')
  const note = addNote(state, book, { title: c.title, content_html: html })
  return { id: note.id, title: note.title, notebook_id: book.id, notebook_name: book.name }
}
