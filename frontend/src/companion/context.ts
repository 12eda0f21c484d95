import type { AiBotAttachment } from '@/api/aiBot'

export type AssistantContextType = 'world_build' | 'notebook' | 'general'

/** The conversation a page's drawer talks in, taken from the route. */
export interface AssistantContext {
  type: AssistantContextType
  id: number | null
  title: string
  /** What is sent with every message; on a book's notes page that is the book, not a notebook. */
  attachment: AiBotAttachment | null
}

export interface ContextPreset {
  defaultTitle: string
  prompt: string
  quickQuestions: string[]
  badge: string
  color: string
}

export const CONTEXT_PRESETS: Record<AssistantContextType, ContextPreset> = {
  world_build: {
    defaultTitle: '🧭 世界观对话',
    prompt: '问问这本书的设定、世界观、风格…',
    quickQuestions: ['这本书的设定有哪些', '世界观是否一致？', '帮我补一个反派'],
    badge: '观',
    color: '#2dbdb0',
  },
  notebook: {
    defaultTitle: '📔 笔记本对话',
    prompt: '基于这本笔记本里的内容来问…',
    quickQuestions: ['总结一下笔记重点', '帮我串成大纲'],
    badge: '记',
    color: '#b06be8',
  },
  general: {
    defaultTitle: '🌟 通用对话',
    prompt: '随便聊聊：写作、灵感、问题…',
    quickQuestions: ['今天可以写点什么？', '我卡文了怎么办'],
    badge: '',
    color: '',
  },
}

/** Routes on which the companion is not shown. */
export const HIDDEN_ROUTES = ['login', 'overlay', 'editor', 'aiBot', 'aiOpenBook', 'roomDetail', 'friends'] as const

function idOf(value: unknown): number | null {
  const raw = Array.isArray(value) ? value[0] : value
  if (raw === undefined || raw === null || raw === '') return null
  const id = Number(raw)
  return Number.isSafeInteger(id) ? id : null
}

const GENERAL: AssistantContext = { type: 'general', id: null, title: 'Tuli', attachment: null }

export function contextFromRoute(name: unknown, params: Record<string, unknown>): AssistantContext {
  const bookId = idOf(params.bookId)
  if (name === 'worldbuild' && bookId !== null) return { type: 'world_build', id: bookId, title: '世界观助手', attachment: { type: 'book', id: bookId } }
  if (name === 'notebook' && bookId !== null) return { type: 'notebook', id: bookId, title: '本作品笔记', attachment: { type: 'book', id: bookId } }
  const notebookId = idOf(params.id)
  if (name === 'customNotebook' && notebookId !== null)
    return { type: 'notebook', id: notebookId, title: '本笔记本助手', attachment: { type: 'custom_notebook', id: notebookId } }
  return GENERAL
}

/** Whether a bound conversation belongs to the context; ids may arrive as text, so they compare as numbers. */
export function conversationMatches(conversation: { context_type: string; context_id: unknown } | null, context: AssistantContext): boolean {
  if (!conversation) return false
  const type = conversation.context_type || 'general'
  if (type !== context.type) return false
  if (context.type === 'general') return true
  return idOf(conversation.context_id) === context.id
}
