import { reactive } from 'vue'
import * as api from '@/api/aiBot'
import type { AiBotConversation, AiBotMessage, AiBotReferences } from '@/api/aiBot'
import { errorText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { CUT_REPLY_TEXT } from './drawerSession'
import { MAX_ATTACHMENTS, composeMessage, type PickedResource } from './pageText'

export interface PageDeps {
  list: typeof api.listConversations
  messages: typeof api.listConversationMessages
  create: typeof api.createConversation
  rename: typeof api.renameConversation
  remove: typeof api.deleteConversation
  archive: typeof api.archiveConversation
  references: typeof api.listBotReferences
  stream: typeof api.chatConversationStream
  now: () => number
}

export type PageToasts = Pick<ToastService, 'success' | 'info' | 'warning' | 'error'>

const defaultDeps: PageDeps = {
  list: api.listConversations,
  messages: api.listConversationMessages,
  create: api.createConversation,
  rename: api.renameConversation,
  remove: api.deleteConversation,
  archive: api.archiveConversation,
  references: api.listBotReferences,
  stream: api.chatConversationStream,
  now: () => Date.now(),
}

/** A reply in flight: it remembers the conversation and the view it was sent from. */
interface Run {
  conversationId: number
  view: number
  controller: AbortController
  text: string
}

export interface PageHooks {
  /** The chat body should scroll to its end. */
  scroll?: (smooth: boolean) => void
}

/** The author's and Tuli's messages; the system's instructions are no one's words in the chat. */
export function shownMessages(items: AiBotMessage[]): AiBotMessage[] {
  return items.filter((m) => m.role === 'user' || m.role === 'assistant')
}

/**
 * A late message list and the messages shown since it was asked for (sent, and replies to them).
 * The service may already hold the first of those at the list's end, so the longest run of shown
 * messages that the list ends with is taken from the list, and the rest follow it: each once.
 */
export function withSentSince(listed: AiBotMessage[], shown: AiBotMessage[]): AiBotMessage[] {
  const same = (a: AiBotMessage, b: AiBotMessage) => a.id === b.id || (a.role === b.role && a.content === b.content)
  for (let k = Math.min(listed.length, shown.length); k > 0; k--) {
    const tail = listed.slice(listed.length - k)
    if (tail.every((m, i) => same(m, shown[i]!))) return [...listed, ...shown.slice(k)]
  }
  return [...listed, ...shown]
}

const emptyReferences = (): AiBotReferences => ({ books: [], chapters: [], custom_notes: [], quick_notes: [] })

/**
 * The assistant page's conversations and chat. A reply belongs to the conversation it was sent in:
 * once another one is open (or the page is gone) its late pieces, message and title reach only its
 * own row. Opening a conversation carries a view number so older message answers are dropped.
 */
export function createPageSession(toast: PageToasts, deps: PageDeps = defaultDeps, hooks: PageHooks = {}) {
  const state = reactive({
    conversations: [] as AiBotConversation[],
    openId: null as number | null,
    messages: [] as AiBotMessage[],
    messagesLoaded: false,
    /** The reply being written in the open conversation; null when none is. */
    reply: null as string | null,
    input: '',
    picked: [] as PickedResource[],
    references: emptyReferences(),
    loadingList: false,
    /** `errorText` of a failed list load, shown in place of the list while it holds no rows. */
    listFailure: '',
    loadingMessages: false,
    loadingReferences: false,
    creating: false,
    streaming: false,
    archiving: false,
  })
  let view = 0
  /** Set once the author opened, created or sent: a late first list then adds rows and opens nothing. */
  let authorMoved = false
  let run: Run | null = null
  /** Held from the moment a send is accepted until its reply ends, creating included. */
  let sending = false
  let disposed = false
  const scroll = (smooth = true) => hooks.scroll?.(smooth)
  const nowIso = () => new Date(deps.now()).toISOString()
  const rowOf = (id: number | null) => state.conversations.find((c) => c.id === id)
  const openConversation = () => rowOf(state.openId) ?? null

  function abort(withToast: boolean): void {
    if (!run) return
    run.controller.abort()
    run = null
    state.streaming = false
    if (withToast) toast.info('已中止')
  }

  async function loadList(query: unknown): Promise<void> {
    state.loadingList = true
    state.listFailure = ''
    try {
      const list = await deps.list()
      if (disposed) return
      // Rows created while the list was on its way are kept, each once, ahead of the service's.
      const listed = new Set(list.map((c) => c.id))
      state.conversations = [...state.conversations.filter((c) => !listed.has(c.id)), ...list]
    } catch (error) {
      console.warn('[AiBot] convs failed', error)
      if (!disposed) state.listFailure = errorText(error)
      return
    } finally {
      state.loadingList = false
    }
    if (authorMoved) return
    const wanted = Number(Array.isArray(query) ? query[0] : query)
    if (query !== undefined && query !== null && query !== '' && Number.isSafeInteger(wanted)) await show(wanted)
    else if (state.conversations.length) await show(state.conversations[0]!.id)
  }

  /** A click on a row; the first list's own pick of a row goes through `show`. */
  async function open(id: number): Promise<void> {
    authorMoved = true
    await show(id)
  }

  async function show(id: number): Promise<void> {
    if (state.openId === id && state.messagesLoaded) return
    abort(true)
    const mine = ++view
    state.openId = id
    state.loadingMessages = true
    state.messages = []
    state.messagesLoaded = false
    state.reply = null
    try {
      const answer = await deps.messages(id)
      if (mine !== view) return
      // What was sent while the list loaded stays, each message once.
      state.messages = withSentSince(shownMessages(answer.items), state.messages)
      state.messagesLoaded = true
      const row = rowOf(id)
      if (row && answer.conversation) {
        row.title = answer.conversation.title
        row.last_message_at = answer.conversation.last_message_at
      }
    } catch (error) {
      if (mine === view) toast.error(`加载消息失败：${errorText(error)}`)
    } finally {
      if (mine === view) {
        state.loadingMessages = false
        scroll(false)
      }
    }
  }

  function showEmpty(conversation: AiBotConversation | null): void {
    view++
    state.openId = conversation?.id ?? null
    state.messages = []
    state.messagesLoaded = conversation !== null
    state.loadingMessages = false
    state.reply = null
  }

  async function createNew(): Promise<AiBotConversation | null> {
    if (state.creating) return null
    authorMoved = true
    state.creating = true
    try {
      const conversation = await deps.create()
      if (disposed) return null
      abort(true)
      state.conversations.unshift(conversation)
      showEmpty(conversation)
      return conversation
    } catch (error) {
      toast.error(`创建失败：${errorText(error)}`)
      return null
    } finally {
      state.creating = false
    }
  }

  async function send(): Promise<void> {
    if (sending || disposed || !state.input.trim()) return
    sending = true
    authorMoved = true
    try {
      if (state.openId === null && !(await createNew())) return
      if (disposed) return
      const text = state.input.trim()
      state.input = ''
      const picked = state.picked
      state.picked = []
      await stream(composeMessage(text, picked), picked.map(({ type, id }) => ({ type, id })))
    } finally {
      sending = false
    }
  }

  async function stream(message: string, attachments: api.AiBotAttachment[]): Promise<void> {
    const conversationId = state.openId!
    const own: Run = { conversationId, view, controller: new AbortController(), text: '' }
    run = own
    const shown = () => !disposed && own.view === view
    state.messages.push({ id: -deps.now(), role: 'user', content: message, created_at: nowIso() })
    state.reply = ''
    state.streaming = true
    scroll()
    let ended = false
    let failure: string | null = null
    let messageId: number | undefined
    let title: string | undefined
    try {
      for await (const event of deps.stream(conversationId, message, attachments, own.controller.signal)) {
        if (own.controller.signal.aborted) break
        if (event.error) {
          ended = true
          if (shown()) toast.error(String(event.error))
          break
        }
        if (typeof event.delta === 'string' && event.delta) {
          own.text += event.delta
          if (shown()) {
            state.reply = own.text
            if (own.text.length % 6 === 0) scroll()
          }
        }
        if (event.done) {
          ended = true
          if (typeof event.message_id === 'number') messageId = event.message_id
          if (typeof event.conversation?.title === 'string') title = event.conversation.title
          break
        }
      }
      if (!ended && !own.controller.signal.aborted) failure = CUT_REPLY_TEXT
    } catch (error) {
      if (!own.controller.signal.aborted) failure = errorText(error)
    }
    if (failure !== null && shown()) toast.error(`AI 出错：${failure}`)
    if (run === own) {
      run = null
      state.streaming = false
    }
    if (shown()) {
      if (own.text) state.messages.push({ id: messageId ?? deps.now(), role: 'assistant', content: own.text, created_at: nowIso() })
      state.reply = null
    }
    const row = rowOf(conversationId)
    if (title !== undefined && row) {
      row.title = title
      row.last_message_at = nowIso()
      state.conversations = [row, ...state.conversations.filter((c) => c !== row)]
    }
    if (shown()) scroll()
  }

  /** The stop button and Esc: what arrived stays as the companion's message. */
  function stop(): void {
    abort(true)
  }

  async function rename(conversation: AiBotConversation, title: string): Promise<void> {
    const next = title.trim()
    if (!next) return
    try {
      const answer = await deps.rename(conversation.id, next)
      const row = rowOf(conversation.id)
      if (row) row.title = answer?.title ?? next
      toast.success('已保存')
    } catch (error) {
      toast.error(`保存失败：${errorText(error)}`)
    }
  }

  async function remove(conversation: AiBotConversation): Promise<void> {
    try {
      await deps.remove(conversation.id)
    } catch (error) {
      toast.error(`删除失败：${errorText(error)}`)
      return
    }
    if (run?.conversationId === conversation.id) abort(false)
    state.conversations = state.conversations.filter((c) => c.id !== conversation.id)
    if (state.openId === conversation.id) {
      const first = state.conversations[0]
      if (first) {
        state.openId = null
        void show(first.id)
      } else showEmpty(null)
    }
    toast.success('已删除')
  }

  async function archive(): Promise<void> {
    const id = state.openId
    if (id === null || state.archiving || state.streaming) return
    state.archiving = true
    try {
      const note = await deps.archive(id)
      toast.success(`已归档到「${note?.notebook_name ?? ''}」`)
    } catch (error) {
      toast.error(`归档失败：${errorText(error)}`)
    } finally {
      state.archiving = false
    }
  }

  async function loadReferences(): Promise<void> {
    const refs = state.references
    if (refs.books.length || refs.chapters.length || state.loadingReferences) return
    state.loadingReferences = true
    try {
      state.references = await deps.references()
    } catch (error) {
      toast.error(`加载资源失败：${errorText(error)}`)
    } finally {
      state.loadingReferences = false
    }
  }

  function togglePick(resource: PickedResource): void {
    const at = state.picked.findIndex((p) => p.type === resource.type && p.id === resource.id)
    if (at >= 0) state.picked.splice(at, 1)
    else if (state.picked.length >= MAX_ATTACHMENTS) toast.warning(`最多引用 ${MAX_ATTACHMENTS} 个资源`)
    else state.picked.push({ type: resource.type, id: resource.id, name: resource.name })
  }

  /** Leaving the page: the reply stops without a toast and nothing more reaches the view. */
  function dispose(): void {
    abort(false)
    disposed = true
    view++
  }

  return {
    state,
    openConversation,
    isSending: () => sending,
    loadList,
    open,
    createNew,
    send,
    stop,
    rename,
    remove,
    archive,
    loadReferences,
    togglePick,
    dispose,
  }
}

export type PageSession = ReturnType<typeof createPageSession>
