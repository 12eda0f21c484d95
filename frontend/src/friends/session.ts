import { reactive } from 'vue'
import * as socialApi from '@/api/social'
import type { ChatConversation, ChatMessage, FriendRequest, Friendship, SocialUser } from '@/api/social'
import { errorText, failureText, serviceMessage } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import type { ChannelHandle, EchoClient, EventHandler } from '@/realtime/useEcho'
import { runLoad, startingLoad, type LoadState } from '@/services/loadState'
import type { ToastService } from '@/services/toast'
import { previewOf } from './format'
import { asMessage, conversationWith, hasMessage, mergeMessages, putFirst } from './lists'

export const SEARCH_DELAY_MS = 220
/** Below this many friends the list suggests people to add. */
export const RECOMMEND_BELOW_FRIENDS = 5
export const MESSAGE_EVENT = '.chat.message'
/** However long an outage, a catch-up or a look back reads at most this many pages at once. */
export const MAX_PAGES_AT_ONCE = 50

export type FriendsApi = Pick<
  typeof socialApi,
  | 'listFriends'
  | 'searchUsers'
  | 'listRecommendedUsers'
  | 'sendFriendRequest'
  | 'acceptFriendRequest'
  | 'declineFriendRequest'
  | 'listDirectConversations'
  | 'openDirectConversation'
  | 'listDirectMessages'
  | 'sendDirectMessage'
  | 'markDirectConversationRead'
>

export interface FriendsDeps {
  api?: FriendsApi
  echo: () => Pick<EchoClient, 'private' | 'leave'>
  toast: Pick<ToastService, 'success' | 'info' | 'warning' | 'error'>
  /** The signed-in author's id, to tell own messages. */
  myId: () => number | null
  /** Asked after the message list changed; the page scrolls once it has rendered. */
  scrollToEnd?: () => void
  /** The window's realtime session: after a sign-out, a refused token or a new sign-in the page starts over. */
  session?: { onChange(fn: () => void): () => void; signedIn(): boolean }
}

export interface FriendsState {
  /** The friends list's and the conversations' own loads; a first load that fails is shown in its section. */
  friendsLoad: LoadState
  conversationsLoad: LoadState
  friends: Friendship[]
  requests: FriendRequest[]
  conversations: ChatConversation[]
  recommendations: SocialUser[]
  openId: number | null
  messages: ChatMessage[]
  input: string
  sending: boolean
  /** The open conversation's channel is down or refused: the chat says so until it is back. */
  liveDown: boolean
  /** Older pages may exist beyond those shown; a look back is under way. */
  hasOlder: boolean
  loadingOlder: boolean
  /** The last send failed; its text is still in the input. */
  sendFailed: boolean
  openingFriendId: number | null
  query: string
  results: SocialUser[]
}

export const conversationChannelName = (id: number) => `conversation.${id}`

export function createFriendsSession(deps: FriendsDeps) {
  const api = deps.api ?? socialApi
  const scrollToEnd = () => deps.scrollToEnd?.()
  const state = reactive<FriendsState>({
    friendsLoad: startingLoad(),
    conversationsLoad: startingLoad(),
    friends: [],
    requests: [],
    conversations: [],
    recommendations: [],
    openId: null,
    messages: [],
    input: '',
    sending: false,
    liveDown: false,
    hasOlder: false,
    loadingOlder: false,
    sendFailed: false,
    openingFriendId: null,
    query: '',
    results: [],
  })

  // Each opening and each search gets a number; an answer for an older one is dropped.
  let openSeq = 0
  let searchSeq = 0
  let searchTimer: ReturnType<typeof setTimeout> | null = null
  let live: {
    client: Pick<EchoClient, 'private' | 'leave'>
    handle: ChannelHandle
    conversationId: number
    onMessage: EventHandler
    onSubscribed: () => void
    onLost: () => void
  } | null = null
  const requesting = new Set<number>()
  let disposed = false
  const stopSession = deps.session?.onChange(() => {
    // The closed client's channel hears nothing more; the open conversation listens on the next one.
    if (live) {
      live.handle.stopListening(MESSAGE_EVENT, live.onMessage)
      live.handle.stopSubscribed(live.onSubscribed)
      live.handle.stopLost(live.onLost)
      live = null
    }
    state.liveDown = false
    if (disposed || !deps.session!.signedIn()) return
    void load()
    if (state.openId !== null) subscribe(state.openId, openSeq)
  })

  const conversation = (id: number) => state.conversations.find((c) => c.id === id)

  function notePreview(conversationId: number, message: ChatMessage): void {
    const c = conversation(conversationId)
    if (!c) return
    c.last_message_preview = previewOf(message.content)
    c.last_message_at = message.created_at || c.last_message_at
  }

  // Once a list has shown, a failed reload (after accepting a request) keeps it and says so in a toast.
  const shown = { friends: false, conversations: false }
  async function loadList(which: keyof typeof shown, load: LoadState, what: string, run: () => Promise<void>): Promise<void> {
    const reload = shown[which]
    const outcome = await runLoad(
      load,
      async () => {
        await run()
        shown[which] = true
      },
      { keepShown: reload },
    )
    if (!outcome.ok && reload) deps.toast.error(`加载${what}失败：${errorText(outcome.error)}`)
  }

  const loadFriends = () =>
    loadList('friends', state.friendsLoad, '好友', async () => {
      const lists = await api.listFriends()
      state.friends = lists.friends
      state.requests = lists.incoming
    })

  const loadConversations = () =>
    loadList('conversations', state.conversationsLoad, '会话', async () => {
      state.conversations = await api.listDirectConversations()
    })

  async function loadRecommendations(): Promise<void> {
    try {
      state.recommendations = await api.listRecommendedUsers()
    } catch (error) {
      console.error('[Friends] recommend failed', error)
    }
  }

  async function load(): Promise<void> {
    await Promise.all([loadFriends(), loadConversations(), loadRecommendations()])
  }

  function leaveChannel(): void {
    if (!live) return
    const { client, handle, onMessage, onSubscribed, onLost, conversationId } = live
    live = null
    state.liveDown = false
    try {
      handle.stopListening(MESSAGE_EVENT, onMessage)
      handle.stopSubscribed(onSubscribed)
      handle.stopLost(onLost)
      client.leave(conversationChannelName(conversationId))
    } catch {
      // Leaving is best effort; the handlers above are already off.
    }
  }

  function receive(conversationId: number, payload: unknown): void {
    const message = asMessage(payload)
    if (!message || state.openId !== conversationId || hasMessage(state.messages, message.id)) return
    // Events may come out of sending order (a slow socket, a catch-up meanwhile): the list keeps it.
    state.messages = mergeMessages(state.messages, [message])
    notePreview(conversationId, state.messages[state.messages.length - 1]!)
    scrollToEnd()
  }

  /** The highest page read so far: a look back goes on from the page after it. */
  let pagesRead = 0

  /**
   * After a (re)subscription: page after page (page 1 holds the newest) until one reaches what the
   * view held, so an outage longer than a page loses nothing.
   */
  async function catchUp(conversationId: number, seq: number): Promise<void> {
    const newestHeld = state.messages.length ? state.messages[state.messages.length - 1]!.id : null
    const loaded: ChatMessage[] = []
    for (let page = 1; page <= MAX_PAGES_AT_ONCE; page++) {
      let items: ChatMessage[]
      try {
        items = await api.listDirectMessages(conversationId, page)
      } catch {
        break
      }
      if (seq !== openSeq || state.openId !== conversationId) return
      loaded.push(...items)
      if (!items.length || newestHeld === null || items.some((m) => m.id <= newestHeld)) break
    }
    if (seq !== openSeq || state.openId !== conversationId) return
    const before = state.messages.length
    state.messages = mergeMessages(state.messages, loaded)
    if (state.messages.length === before) return
    notePreview(conversationId, state.messages[state.messages.length - 1]!)
    scrollToEnd()
  }

  function subscribe(conversationId: number, seq: number): void {
    try {
      const client = deps.echo()
      const handle = client.private(conversationChannelName(conversationId))
      const onMessage: EventHandler = (payload) => receive(conversationId, payload)
      const onSubscribed = () => {
        state.liveDown = false
        void catchUp(conversationId, seq)
      }
      const onLost = () => (state.liveDown = true)
      handle.listen(MESSAGE_EVENT, onMessage)
      handle.subscribed(onSubscribed)
      handle.lost(onLost)
      live = { client, handle, conversationId, onMessage, onSubscribed, onLost }
    } catch (error) {
      console.error('[Friends] echo setup failed', error)
    }
  }

  async function openConversation(id: number): Promise<void> {
    if (disposed || state.openId === id) return
    leaveChannel()
    const seq = ++openSeq
    state.openId = id
    state.messages = []
    const c = conversation(id)
    if (c) c.unread_count = 0
    void api.markDirectConversationRead(id).catch(() => undefined)
    let loaded: ChatMessage[] = []
    pagesRead = 0
    state.hasOlder = false
    try {
      loaded = await api.listDirectMessages(id, 1)
    } catch {
      loaded = []
    }
    if (seq !== openSeq || disposed) return
    pagesRead = 1
    state.hasOlder = loaded.length > 0
    state.messages = mergeMessages(state.messages, loaded)
    scrollToEnd()
    subscribe(id, seq)
  }

  /** Scrolled to the top: the pages before the oldest message shown, until one brings older ones. */
  async function loadOlder(): Promise<boolean> {
    const id = state.openId
    if (id === null || !state.hasOlder || state.loadingOlder) return false
    const seq = openSeq
    const oldest = state.messages[0]?.id ?? Infinity
    state.loadingOlder = true
    try {
      for (let i = 0; i < MAX_PAGES_AT_ONCE; i++) {
        const page = pagesRead + 1
        let items: ChatMessage[]
        try {
          items = await api.listDirectMessages(id, page)
        } catch {
          return false
        }
        if (seq !== openSeq || state.openId !== id) return false
        pagesRead = page
        if (!items.length) {
          state.hasOlder = false
          return false
        }
        state.messages = mergeMessages(state.messages, items)
        if (items.some((m) => m.id < oldest)) return true
      }
      return false
    } finally {
      if (seq === openSeq) state.loadingOlder = false
    }
  }

  async function openFriend(friendId: number): Promise<void> {
    if (disposed || state.openingFriendId !== null) return
    const known = conversationWith(state.conversations, friendId)
    if (known) return openConversation(known.id)
    state.openingFriendId = friendId
    let opened: ChatConversation | null
    try {
      opened = await api.openDirectConversation(friendId)
    } catch (error) {
      deps.toast.error(`无法开启会话：${errorText(error)}`)
      return
    } finally {
      state.openingFriendId = null
    }
    if (!opened) {
      deps.toast.error(`无法开启会话：${LOCAL_ERROR_TEXT.malformed}`)
      return
    }
    state.conversations = putFirst(state.conversations, opened)
    await openConversation(opened.id)
  }

  /**
   * The input after a send: the sent text leaves the front of it, and what was typed on while the
   * message was on its way stays; an input rewritten meanwhile is kept as it is.
   */
  function withoutSent(input: string, typed: string, sent: string): string {
    let rest: string | null = null
    if (input.startsWith(typed)) rest = input.slice(typed.length)
    else if (input.trimStart().startsWith(sent)) rest = input.trimStart().slice(sent.length)
    if (rest === null) return input
    return rest.trim() === '' ? '' : rest
  }

  const canSend = () => state.openId !== null && state.input.trim() !== '' && !state.sending

  async function send(): Promise<void> {
    if (!canSend()) return
    const conversationId = state.openId!
    const typed = state.input
    const content = typed.trim()
    state.sending = true
    try {
      const message = await api.sendDirectMessage(conversationId, content)
      state.sendFailed = false
      state.input = withoutSent(state.input, typed, content)
      if (message && state.openId === conversationId && !hasMessage(state.messages, message.id)) {
        state.messages = mergeMessages(state.messages, [message])
        notePreview(conversationId, state.messages[state.messages.length - 1]!)
      }
      scrollToEnd()
    } catch (error) {
      state.sendFailed = true
      deps.toast.error(`发送失败：${errorText(error)}`)
    } finally {
      state.sending = false
    }
  }

  function cancelSearch(): void {
    if (searchTimer !== null) clearTimeout(searchTimer)
    searchTimer = null
    searchSeq++
  }

  async function runSearch(query: string): Promise<void> {
    const seq = ++searchSeq
    let found: SocialUser[]
    try {
      found = await api.searchUsers(query)
    } catch {
      found = []
    }
    if (seq === searchSeq && !disposed) state.results = found
  }

  function setQuery(query: string): void {
    state.query = query
    cancelSearch()
    const trimmed = query.trim()
    if (!trimmed) {
      state.results = []
      return
    }
    searchTimer = setTimeout(() => {
      searchTimer = null
      void runSearch(trimmed)
    }, SEARCH_DELAY_MS)
  }

  async function requestFriend(user: SocialUser): Promise<void> {
    if (requesting.has(user.id)) return
    requesting.add(user.id)
    try {
      await api.sendFriendRequest(user.id)
      deps.toast.success('请求已发出')
      state.recommendations = state.recommendations.filter((u) => u.id !== user.id)
      state.results = state.results.filter((u) => u.id !== user.id)
    } catch (error) {
      deps.toast.warning(serviceMessage(error) ?? '发送请求失败')
    } finally {
      requesting.delete(user.id)
    }
  }

  async function accept(request: FriendRequest): Promise<void> {
    try {
      await api.acceptFriendRequest(request.id)
    } catch (error) {
      deps.toast.error(failureText('接受', error))
      return
    }
    deps.toast.success('已接受')
    await Promise.all([loadFriends(), loadConversations()])
  }

  async function decline(request: FriendRequest): Promise<void> {
    try {
      await api.declineFriendRequest(request.id)
    } catch (error) {
      deps.toast.error(failureText('拒绝', error))
      return
    }
    state.requests = state.requests.filter((r) => r.id !== request.id)
    deps.toast.info('已拒绝')
  }

  function dispose(): void {
    disposed = true
    openSeq++
    cancelSearch()
    leaveChannel()
    stopSession?.()
  }

  return {
    state,
    load,
    loadFriends,
    loadConversations,
    loadRecommendations,
    openConversation,
    loadOlder,
    openFriend,
    send,
    canSend,
    setQuery,
    requestFriend,
    accept,
    decline,
    dispose,
    isMine: (message: ChatMessage) => message.sender_id === deps.myId(),
    openConversationEntry: () => (state.openId === null ? null : conversation(state.openId) ?? null),
    showsRecommendations: () => state.friends.length < RECOMMEND_BELOW_FRIENDS && state.recommendations.length > 0,
  }
}

export type FriendsSession = ReturnType<typeof createFriendsSession>
