import { reactive } from 'vue'
import { chatConversationStream, findOrCreateConversation, listConversationMessages, type AiBotConversation } from '@/api/aiBot'
import { CONTEXT_PRESETS, type AssistantContext } from './context'
import { errorText } from '@/errors'

export interface ChatLine {
  role: 'user' | 'assistant'
  content: string
  /** A reply that ended before its last piece: what arrived stays in `content`, the failure beside it. */
  error?: string
}

export interface DrawerDeps {
  findOrCreate: typeof findOrCreateConversation
  listMessages: typeof listConversationMessages
  stream: typeof chatConversationStream
}

export const CUT_REPLY_TEXT = '回复中断'
const failureText = (text: string) => `（出错：${text}）`

/**
 * The drawer's conversation: binding carries a generation so an older context's answers are
 * dropped, and a reply writes only into the message it was started in, so a rebind or a stop
 * never lets late pieces reach the chat now shown.
 */
export function createDrawerSession(deps: DrawerDeps = { findOrCreate: findOrCreateConversation, listMessages: listConversationMessages, stream: chatConversationStream }) {
  const state = reactive({
    conversation: null as AiBotConversation | null,
    messages: [] as ChatLine[],
    binding: false,
    streaming: false,
  })
  let generation = 0
  let controller: AbortController | null = null

  function stop(): void {
    controller?.abort()
    controller = null
    state.streaming = false
  }

  async function bind(context: AssistantContext): Promise<void> {
    stop()
    const mine = ++generation
    state.binding = true
    state.messages = []
    state.conversation = null
    try {
      const conversation = await deps.findOrCreate({
        context_type: context.type,
        context_id: context.id,
        default_title: CONTEXT_PRESETS[context.type].defaultTitle,
      })
      if (mine !== generation) return
      const { items } = await deps.listMessages(conversation.id)
      if (mine !== generation) return
      state.conversation = conversation
      state.messages = items.filter((m) => m.role === 'user' || m.role === 'assistant').map((m) => ({ role: m.role as ChatLine['role'], content: m.content }))
    } catch (error) {
      if (mine === generation) console.warn('[AiFab] bind failed', error)
    } finally {
      if (mine === generation) state.binding = false
    }
  }

  async function send(text: string, context: AssistantContext): Promise<boolean> {
    const message = text.trim()
    const conversation = state.conversation
    if (!message || state.streaming || !conversation) return false
    state.messages.push({ role: 'user', content: message }, { role: 'assistant', content: '' })
    const reply = state.messages[state.messages.length - 1]!
    const own = new AbortController()
    controller = own
    state.streaming = true
    let ended = false
    try {
      const attachments = context.type !== 'general' && context.attachment ? [context.attachment] : []
      for await (const event of deps.stream(conversation.id, message, attachments, own.signal)) {
        if (own.signal.aborted) break
        if (event.error) {
          reply.error = failureText(String(event.error))
          ended = true
          break
        }
        if (typeof event.delta === 'string') reply.content += event.delta
        if (event.done) {
          ended = true
          if (typeof event.conversation?.title === 'string') conversation.title = event.conversation.title
          break
        }
      }
      if (!ended && !own.signal.aborted) reply.error = failureText(CUT_REPLY_TEXT)
    } catch (error) {
      if (!own.signal.aborted) reply.error = failureText(errorText(error))
    } finally {
      if (controller === own) {
        controller = null
        state.streaming = false
      }
    }
    return true
  }

  return { state, bind, send, stop }
}
