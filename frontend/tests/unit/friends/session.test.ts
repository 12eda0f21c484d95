import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LOCAL_ERROR_TEXT } from '@/http'
import { AxiosError, AxiosHeaders } from 'axios'
import type { ChatConversation, ChatMessage, FriendLists, Friendship, SocialUser } from '@/api/social'
import { createFriendsSession, MESSAGE_EVENT, SEARCH_DELAY_MS, type FriendsApi } from '@/friends/session'
import { FakeEcho } from '../rooms/fakeEcho'

const ME = 1

const conv = (id: number, otherId: number, extra: Partial<ChatConversation> = {}): ChatConversation => ({
  id,
  others: [{ id: otherId, name: `作家${otherId}`, avatar: '', handle: `h${otherId}` }],
  last_message_preview: null,
  last_message_at: null,
  unread_count: 2,
  ...extra,
})
const msg = (id: number, content = `第${id}条`, sender = 33): ChatMessage => ({
  id,
  sender_id: sender,
  sender_name: '远山',
  sender_avatar: '',
  content,
  type: 'text',
  created_at: `2026-12-16T10:0${id % 10}:00.000Z`,
})
const friend = (id: number): Friendship => ({ id: 100 + id, friend: { id, name: `作家${id}`, avatar: '' } })
const user = (id: number): SocialUser => ({ id, name: `作家${id}`, avatar: '', is_author: true, signature: '', handle: '' })

/** An answer with a service message, as the http layer rejects a failed call. */
function serviceError(message: string): AxiosError {
  const config = { headers: new AxiosHeaders() }
  return new AxiosError('Request failed', 'ERR_BAD_RESPONSE', config, null, {
    status: 500,
    statusText: '',
    headers: {},
    config,
    data: { code: 500, message },
  })
}

function deferred<T>() {
  let resolve!: (value: T) => void
  let reject!: (error: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

function fakeApi(): { [K in keyof FriendsApi]: ReturnType<typeof vi.fn> } & FriendsApi {
  const lists: FriendLists = { friends: [friend(33)], incoming: [{ id: 3, from: { name: '白露', avatar: '' }, note: '' }], outgoing: [] }
  return {
    listFriends: vi.fn(async () => structuredClone(lists)),
    searchUsers: vi.fn(async (q: string) => [user(q.length)]),
    listRecommendedUsers: vi.fn(async () => [user(35), user(36)]),
    sendFriendRequest: vi.fn(async () => ({})),
    acceptFriendRequest: vi.fn(async () => undefined),
    declineFriendRequest: vi.fn(async () => undefined),
    listDirectConversations: vi.fn(async () => [conv(1, 33), conv(2, 34)]),
    openDirectConversation: vi.fn(async (id: number) => conv(50, id)),
    listDirectMessages: vi.fn(async () => [msg(1), msg(2)]),
    sendDirectMessage: vi.fn(async (_id: number, content: string) => msg(90, content, ME)),
    markDirectConversationRead: vi.fn(async () => undefined),
  } as never
}

let api: ReturnType<typeof fakeApi>
let echo: FakeEcho
const toastMocks = () => ({ success: vi.fn((_: string) => {}), info: vi.fn((_: string) => {}), warning: vi.fn((_: string) => {}), error: vi.fn((_: string) => {}) })
let toast: ReturnType<typeof toastMocks>
let scrolls: number

function session() {
  return createFriendsSession({ api, echo: () => echo, toast, myId: () => ME, scrollToEnd: () => void scrolls++ })
}

async function loaded() {
  const s = session()
  await s.load()
  return s
}

beforeEach(() => {
  api = fakeApi()
  echo = new FakeEcho()
  toast = toastMocks()
  scrolls = 0
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('loading the page', () => {
  it('fills friends, requests, conversations and recommendations and opens nothing', async () => {
    const s = await loaded()
    expect(s.state.friends.map((f) => f.friend.id)).toEqual([33])
    expect(s.state.requests.map((r) => r.id)).toEqual([3])
    expect(s.state.conversations.map((c) => c.id)).toEqual([1, 2])
    expect(s.state.recommendations.map((u) => u.id)).toEqual([35, 36])
    expect(s.state.openId).toBeNull()
    expect(echo.channels.size).toBe(0)
  })

  it('shows each failed first list in its section and keeps the others; a failed reload keeps the list and says so', async () => {
    api.listFriends.mockRejectedValueOnce(serviceError('好友服务忙'))
    api.listDirectConversations.mockRejectedValueOnce(serviceError('会话服务忙'))
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    api.listRecommendedUsers.mockRejectedValueOnce(new Error('down'))
    const s = await loaded()
    expect([s.state.friendsLoad.failure, s.state.conversationsLoad.failure]).toEqual(['好友服务忙', '会话服务忙'])
    expect(toast.error).not.toHaveBeenCalled()
    expect(logged).toHaveBeenCalledWith('[Friends] recommend failed', expect.any(Error))
    expect([s.state.friends, s.state.conversations, s.state.recommendations]).toEqual([[], [], []])

    await s.loadFriends()
    expect(s.state.friendsLoad.failure).toBe('')
    const friends = s.state.friends.map((f) => f.id)
    expect(friends.length).toBeGreaterThan(0)
    api.listFriends.mockRejectedValueOnce(serviceError('好友服务忙'))
    await s.loadFriends()
    expect(s.state.friendsLoad.failure).toBe('')
    expect(s.state.friends.map((f) => f.id)).toEqual(friends)
    expect(toast.error.mock.calls.map((c) => c[0])).toEqual(['加载好友失败：好友服务忙'])
  })

  it('suggests people only below five friends', async () => {
    const s = await loaded()
    expect(s.showsRecommendations()).toBe(true)
    s.state.friends = [33, 34, 35, 36, 37].map(friend)
    expect(s.showsRecommendations()).toBe(false)
    s.state.friends = [33, 34, 35, 36].map(friend)
    s.state.recommendations = []
    expect(s.showsRecommendations()).toBe(false)
  })
})

describe('opening a conversation', () => {
  it('loads page 1, marks it read, scrolls and listens on its channel; a second click does nothing', async () => {
    const s = await loaded()
    await s.openConversation(1)
    expect(api.listDirectMessages).toHaveBeenCalledWith(1, 1)
    expect(api.markDirectConversationRead).toHaveBeenCalledWith(1)
    expect(s.state.conversations[0]!.unread_count).toBe(0)
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2])
    expect(scrolls).toBe(1)
    expect(echo.channels.get('conversation.1')!.listenerCount()).toBe(1)
    await s.openConversation(1)
    expect(api.listDirectMessages).toHaveBeenCalledTimes(1)
  })

  it('works without messages or read mark when those calls fail', async () => {
    api.listDirectMessages.mockRejectedValueOnce(new Error('x'))
    api.markDirectConversationRead.mockRejectedValueOnce(new Error('x'))
    const s = await loaded()
    await s.openConversation(1)
    expect(s.state.messages).toEqual([])
    expect(s.state.openId).toBe(1)
    expect(echo.channels.has('conversation.1')).toBe(true)
  })

  it('leaves the previous channel; a slow answer of the earlier conversation lands nowhere', async () => {
    const s = await loaded()
    const slow = deferred<ChatMessage[]>()
    api.listDirectMessages.mockReturnValueOnce(slow.promise).mockResolvedValueOnce([msg(7)])
    const first = s.openConversation(1)
    await s.openConversation(2)
    slow.resolve([msg(1), msg(2)])
    await first
    expect(s.state.openId).toBe(2)
    expect(s.state.messages.map((m) => m.id)).toEqual([7])
    expect([...echo.channels.keys()]).toEqual(['conversation.2'])
  })

  it('keeps working without live messages when the channel cannot be set up', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    echo.failNextSubscribe = new Error('no socket')
    const s = await loaded()
    await s.openConversation(1)
    expect(logged).toHaveBeenCalledWith('[Friends] echo setup failed', expect.any(Error))
    expect(s.state.messages).toHaveLength(2)
    s.state.input = '在吗'
    await s.send()
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 90])
  })

  it('reloads page 1 on each subscription and merges it by id', async () => {
    const s = await loaded()
    await s.openConversation(1)
    const channel = echo.channels.get('conversation.1')!
    channel.emit(MESSAGE_EVENT, msg(3))
    api.listDirectMessages.mockResolvedValueOnce([msg(2), msg(3), msg(4)])
    channel.succeed()
    await vi.waitFor(() => expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 3, 4]))
    expect(s.state.conversations[0]!.last_message_preview).toBe('第4条')
  })
})

describe('live messages', () => {
  it('appends a new message once and sets the preview to its first 60 characters', async () => {
    const s = await loaded()
    await s.openConversation(1)
    const channel = echo.channels.get('conversation.1')!
    const long = '长'.repeat(100)
    channel.emit(MESSAGE_EVENT, msg(5, long))
    channel.emit(MESSAGE_EVENT, msg(5, long))
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 5])
    expect(s.state.conversations[0]!.last_message_preview).toBe('长'.repeat(60))
    expect(s.state.conversations[0]!.last_message_at).toBe(msg(5).created_at)
    expect(scrolls).toBe(2)
  })

  it('says the conversation is down from a loss until its channel is back, and not after it is left', async () => {
    const s = await loaded()
    await s.openConversation(1)
    const channel = echo.channels.get('conversation.1')!
    channel.lose()
    expect(s.state.liveDown).toBe(true)
    channel.succeed()
    expect(s.state.liveDown).toBe(false)
    channel.lose()
    await s.openConversation(2)
    expect(s.state.liveDown).toBe(false)
  })

  it('keeps the sending order when events arrive out of it; the preview is the newest message', async () => {
    const s = await loaded()
    await s.openConversation(1)
    const channel = echo.channels.get('conversation.1')!
    channel.emit(MESSAGE_EVENT, msg(6, '后发的'))
    channel.emit(MESSAGE_EVENT, msg(5, '先发的'))
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 5, 6])
    expect(s.state.conversations[0]!.last_message_preview).toBe('后发的')
  })

  it('ignores an event of a conversation that is no longer open and payloads that are no message', async () => {
    const s = await loaded()
    await s.openConversation(1)
    const oldChannel = echo.channels.get('conversation.1')!
    await s.openConversation(2)
    oldChannel.emit(MESSAGE_EVENT, msg(5))
    expect(oldChannel.listenerCount()).toBe(0)
    echo.channels.get('conversation.2')!.emit(MESSAGE_EVENT, { id: 'x' })
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2])
    expect(s.state.conversations[0]!.last_message_preview).toBeNull()
  })

  it.each([
    ['the event before the answer', true],
    ['the answer before the event', false],
  ])('shows an own sent message once with %s', async (_name, eventFirst) => {
    const s = await loaded()
    await s.openConversation(1)
    const channel = echo.channels.get('conversation.1')!
    const answer = deferred<ChatMessage>()
    api.sendDirectMessage.mockReturnValueOnce(answer.promise)
    s.state.input = '  晚上见\n八点  '
    const sending = s.send()
    if (eventFirst) channel.emit(MESSAGE_EVENT, msg(90, '晚上见\n八点', ME))
    answer.resolve(msg(90, '晚上见\n八点', ME))
    await sending
    if (!eventFirst) channel.emit(MESSAGE_EVENT, msg(90, '晚上见\n八点', ME))
    expect(api.sendDirectMessage).toHaveBeenCalledWith(1, '晚上见\n八点')
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 90])
    expect(s.isMine(s.state.messages[2]!)).toBe(true)
    expect(s.state.conversations[0]!.last_message_preview).toBe('晚上见\n八点')
    expect(s.state.input).toBe('')
  })
})

describe('sending', () => {
  it('sends nothing without an open conversation, with blank text or while a send runs', async () => {
    const s = await loaded()
    s.state.input = '你好'
    await s.send()
    await s.openConversation(1)
    s.state.input = ' \n  '
    expect(s.canSend()).toBe(false)
    await s.send()
    s.state.input = '你好'
    const answer = deferred<ChatMessage>()
    api.sendDirectMessage.mockReturnValueOnce(answer.promise)
    const first = s.send()
    await s.send()
    answer.resolve(msg(90, '你好', ME))
    await first
    expect(api.sendDirectMessage).toHaveBeenCalledTimes(1)
  })

  it('keeps the text after a failure and sends it again on retry', async () => {
    const s = await loaded()
    await s.openConversation(1)
    api.sendDirectMessage.mockRejectedValueOnce(serviceError('对方已把你拉黑'))
    s.state.input = '这段话不能丢'
    await s.send()
    expect(toast.error).toHaveBeenCalledWith('发送失败：对方已把你拉黑')
    expect(s.state.input).toBe('这段话不能丢')
    expect(s.state.sendFailed).toBe(true)
    expect(s.state.sending).toBe(false)
    await s.send()
    expect(s.state.input).toBe('')
    expect(s.state.sendFailed).toBe(false)
    expect(s.state.messages.at(-1)!.content).toBe('这段话不能丢')
  })

  it.each([
    ['typed on after the send', '第一句，第二句', '，第二句'],
    ['typed on after a line break', '第一句\n第二句', '\n第二句'],
    ['left as sent', '第一句', ''],
    ['cleared', '', ''],
    ['rewritten from the start', '改了主意', '改了主意'],
  ])('takes the sent text off the front of the input and keeps the rest: %s', async (_name, during, after) => {
    const s = await loaded()
    await s.openConversation(1)
    const answer = deferred<ChatMessage>()
    api.sendDirectMessage.mockReturnValueOnce(answer.promise)
    s.state.input = '第一句'
    const sending = s.send()
    s.state.input = during
    answer.resolve(msg(90, '第一句', ME))
    await sending
    expect(s.state.input).toBe(after)
    // A second send carries only what was typed after the first.
    if (after.trim()) {
      await s.send()
      expect(api.sendDirectMessage).toHaveBeenLastCalledWith(1, after.trim())
    }
  })
})

describe('opening the chat with a friend', () => {
  it('opens a friend’s conversation from the list without asking the service', async () => {
    const s = await loaded()
    await s.openFriend(34)
    expect(api.openDirectConversation).not.toHaveBeenCalled()
    expect(s.state.openId).toBe(2)
  })

  it.each([
    ['a new conversation goes on top', conv(50, 36), [50, 1, 2]],
    ['a known one moves to the top instead of a second entry', conv(2, 36), [2, 1]],
  ])('%s', async (_name, answer, order) => {
    const s = await loaded()
    api.openDirectConversation.mockResolvedValueOnce(answer)
    await s.openFriend(36)
    expect(api.openDirectConversation).toHaveBeenCalledWith(36)
    expect(s.state.conversations.map((c) => c.id)).toEqual(order)
    expect(s.state.openId).toBe(answer.id)
  })

  it('ignores clicks while one is being created and says when it fails', async () => {
    const s = await loaded()
    const answer = deferred<ChatConversation>()
    api.openDirectConversation.mockReturnValueOnce(answer.promise)
    const first = s.openFriend(36)
    expect(s.state.openingFriendId).toBe(36)
    await s.openFriend(36)
    await s.openFriend(35)
    answer.reject(serviceError('对方不接受私信'))
    await first
    expect(api.openDirectConversation).toHaveBeenCalledTimes(1)
    expect(toast.error).toHaveBeenCalledWith('无法开启会话：对方不接受私信')
    expect(s.state.openingFriendId).toBeNull()
    expect(s.state.openId).toBeNull()
  })
})

describe('searching', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })

  it('searches 220 ms after the last change with the trimmed query', async () => {
    const s = session()
    s.setQuery('远')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 20)
    s.setQuery(' 远山 ')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS - 1)
    expect(api.searchUsers).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(api.searchUsers.mock.calls).toEqual([['远山']])
    expect(s.state.results.map((u) => u.id)).toEqual([2])
  })

  it('empties the results at once for a cleared query and sends nothing', async () => {
    const s = session()
    s.state.results = [user(9)]
    s.setQuery('远山')
    await vi.advanceTimersByTimeAsync(100)
    s.setQuery('  ')
    expect(s.state.results).toEqual([])
    await vi.advanceTimersByTimeAsync(1000)
    expect(api.searchUsers).not.toHaveBeenCalled()
  })

  it('lets only the newest answer land, and a failure empties the results', async () => {
    const s = session()
    const slow = deferred<SocialUser[]>()
    api.searchUsers.mockReturnValueOnce(slow.promise).mockResolvedValueOnce([user(34)])
    s.setQuery('远')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    s.setQuery('青柠')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    slow.resolve([user(33)])
    await vi.advanceTimersByTimeAsync(0)
    expect(s.state.results.map((u) => u.id)).toEqual([34])
    api.searchUsers.mockRejectedValueOnce(new Error('x'))
    s.setQuery('秋')
    await vi.advanceTimersByTimeAsync(SEARCH_DELAY_MS)
    expect(s.state.results).toEqual([])
  })
})

describe('friend requests', () => {
  it('sends a request with the id only and drops that user from both lists', async () => {
    const s = await loaded()
    s.state.results = [user(35), user(31)]
    await s.requestFriend(user(35))
    expect(api.sendFriendRequest.mock.calls).toEqual([[35]])
    expect(toast.success).toHaveBeenCalledWith('请求已发出')
    expect(s.state.recommendations.map((u) => u.id)).toEqual([36])
    expect(s.state.results.map((u) => u.id)).toEqual([31])
  })

  it.each([
    ['the service message', serviceError('已经有一条待处理的好友请求'), '已经有一条待处理的好友请求'],
    ['its own text without one', new Error('offline'), '发送请求失败'],
  ])('warns with %s when a request fails', async (_name, error, text) => {
    const s = await loaded()
    api.sendFriendRequest.mockRejectedValueOnce(error)
    await s.requestFriend(user(35))
    expect(toast.warning).toHaveBeenCalledWith(text)
    expect(s.state.recommendations.map((u) => u.id)).toEqual([35, 36])
  })

  it('accepting reloads friends, requests and conversations; declining removes the request only', async () => {
    const s = await loaded()
    const calls = () => [api.listFriends.mock.calls.length, api.listDirectConversations.mock.calls.length]
    await s.decline(s.state.requests[0]!)
    expect(toast.info).toHaveBeenCalledWith('已拒绝')
    expect(s.state.requests).toEqual([])
    expect(calls()).toEqual([1, 1])
    await s.accept({ id: 3, from: { name: '白露', avatar: '' }, note: '' })
    expect(api.acceptFriendRequest).toHaveBeenCalledWith(3)
    expect(toast.success).toHaveBeenCalledWith('已接受')
    expect(calls()).toEqual([2, 2])
  })

  it('says when an answer fails and keeps the request', async () => {
    const s = await loaded()
    api.acceptFriendRequest.mockRejectedValueOnce(serviceError('这条请求已经处理过了'))
    api.declineFriendRequest.mockRejectedValueOnce(new Error('offline'))
    await s.accept(s.state.requests[0]!)
    await s.decline(s.state.requests[0]!)
    expect(toast.error.mock.calls.map((c) => c[0])).toEqual(['接受失败：这条请求已经处理过了', `拒绝失败：${LOCAL_ERROR_TEXT.unknown}`])
    expect(s.state.requests).toHaveLength(1)
  })
})

describe('leaving the page', () => {
  it('leaves the channel and drops a pending search and a late message answer', async () => {
    vi.useFakeTimers()
    const s = await loaded()
    await s.openConversation(1)
    s.setQuery('远山')
    s.dispose()
    expect(echo.left).toEqual(['conversation.1'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(api.searchUsers).not.toHaveBeenCalled()
  })
})

describe('a new sign-in', () => {
  it('listens on the next client for the open conversation, catches up and reloads the lists; a sign-out only stops listening', async () => {
    const hooks = new Set<() => void>()
    let signedIn = true
    const s = createFriendsSession({
      api,
      echo: () => echo,
      toast,
      myId: () => ME,
      session: { onChange: (fn) => (hooks.add(fn), () => void hooks.delete(fn)), signedIn: () => signedIn },
    })
    await s.load()
    await s.openConversation(1)
    const old = echo.channels.get('conversation.1')!
    signedIn = false
    for (const fn of hooks) fn()
    expect(old.listenerCount()).toBe(0)
    echo = new FakeEcho()
    signedIn = true
    api.listDirectMessages.mockResolvedValueOnce([msg(1), msg(2), msg(3)])
    for (const fn of hooks) fn()
    const next = echo.channels.get('conversation.1')!
    next.succeed()
    await vi.waitFor(() => expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 3]))
    expect(api.listFriends).toHaveBeenCalledTimes(2)
    next.emit(MESSAGE_EVENT, msg(4))
    expect(s.state.messages.map((m) => m.id)).toEqual([1, 2, 3, 4])
    s.dispose()
    expect(hooks.size).toBe(0)
  })
})

describe('pages of a long conversation', () => {
  /** The service's pages: page 1 holds the newest 20, each page in sending order. */
  const paged = (all: ChatMessage[]) => async (_id: number, page = 1) => {
    const end = all.length - (page - 1) * 20
    return end <= 0 ? [] : all.slice(Math.max(0, end - 20), end)
  }

  it('catches up page after page until it reaches what it held, after an outage longer than a page', async () => {
    const all = Array.from({ length: 5 }, (_, i) => msg(i + 1))
    api.listDirectMessages.mockImplementation(paged(all))
    const s = await loaded()
    await s.openConversation(1)
    for (let i = 6; i <= 37; i++) all.push(msg(i))
    echo.channels.get('conversation.1')!.succeed()
    await vi.waitFor(() => expect(s.state.messages.map((m) => m.id)).toEqual(all.map((m) => m.id)))
    expect(api.listDirectMessages.mock.calls.slice(1).map((c) => c[1])).toEqual([1, 2])
  })

  it('loads older pages at the top until none is left', async () => {
    const all = Array.from({ length: 45 }, (_, i) => msg(i + 1))
    api.listDirectMessages.mockImplementation(paged(all))
    const s = await loaded()
    await s.openConversation(1)
    expect(s.state.messages.map((m) => m.id)).toEqual(all.slice(25).map((m) => m.id))
    expect(await s.loadOlder()).toBe(true)
    expect(await s.loadOlder()).toBe(true)
    expect(s.state.messages.map((m) => m.id)).toEqual(all.map((m) => m.id))
    expect(await s.loadOlder()).toBe(false)
    expect(s.state.hasOlder).toBe(false)
  })
})
