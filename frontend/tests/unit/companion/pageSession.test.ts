import { AxiosError } from 'axios'
import { describe, expect, it, vi } from 'vitest'
import type { AiBotChatEvent, AiBotConversation, AiBotMessage } from '@/api/aiBot'
import { createPageSession, type PageDeps } from '@/companion/pageSession'
import { EnvelopeCodeError } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import { manualStream } from './manualStream'

const NOW = Date.parse('2026-03-02T10:00:00Z')
const conv = (id: number, title = `对话${id}`): AiBotConversation => ({ id, title, context_type: 'general', context_id: null, last_message_at: null })
const msg = (id: number, content: string, role = 'user'): AiBotMessage => ({ id, role, content, created_at: '2026-03-01T08:05:00Z' })
const tick = () => new Promise((r) => setTimeout(r, 0))

function setup(deps: Partial<PageDeps> = {}) {
  const s = manualStream()
  const toast = { success: vi.fn(), info: vi.fn(), warning: vi.fn(), error: vi.fn() }
  const session = createPageSession(toast, {
    list: vi.fn(async () => [conv(1), conv(2), conv(3)]),
    messages: vi.fn(async (id: number) => ({ conversation: conv(id), items: [msg(id * 10, `旧${id}`)] })),
    create: vi.fn(async () => conv(50, '新对话')),
    rename: vi.fn(async (id: number, title: string) => ({ ...conv(id), title })),
    remove: vi.fn(async () => undefined),
    archive: vi.fn(async () => ({ notebook_name: 'Tuli 对话' })),
    references: vi.fn(async () => ({ books: [], chapters: [], custom_notes: [], quick_notes: [] })),
    stream: s.stream as unknown as PageDeps['stream'],
    now: () => NOW,
    ...deps,
  })
  return { session, s, toast, state: session.state }
}

async function sendAndFeed(session: ReturnType<typeof setup>['session'], s: ReturnType<typeof manualStream>, text: string, events: (AiBotChatEvent | 'end' | 'stop' | Error)[]) {
  session.state.input = text
  const sent = session.send()
  await tick()
  for (const e of events) {
    if (e === 'stop') {
      await tick()
      session.stop()
    } else s.push(e)
  }
  await sent
}

describe('the assistant page session', () => {
  it('opens the conversation the query names, else the first, else nothing', async () => {
    const named = setup()
    await named.session.loadList('2')
    expect(named.state.openId).toBe(2)
    expect(named.state.messages.map((m) => m.content)).toEqual(['旧2'])

    const first = setup()
    await first.session.loadList(undefined)
    expect(first.state.openId).toBe(1)

    const empty = setup({ list: vi.fn(async () => []) })
    await empty.session.loadList(undefined)
    expect(empty.state.openId).toBeNull()
  })

  it.each<[string, (AiBotChatEvent | 'end' | 'stop' | Error)[], { reply: string | null; toast: [keyof ReturnType<typeof setup>['toast'], string] | null; top: number; title: string }]>([
    ['done gives the id, the new title and moves the row up', [{ delta: '雾港' }, { delta: '灯塔' }, { done: true, message_id: 77, conversation: { title: '新标题' } }], { reply: '雾港灯塔', toast: null, top: 3, title: '新标题' }],
    ['an error after pieces toasts its text and keeps them', [{ delta: '一' }, { delta: '二' }, { delta: '三' }, { error: '模型忙' }], { reply: '一二三', toast: ['error', '模型忙'], top: 1, title: '对话3' }],
    ['a stream that ends without done is cut, not complete', [{ delta: '半' }, 'end'], { reply: '半', toast: ['error', 'AI 出错：回复中断'], top: 1, title: '对话3' }],
    ['a stream that throws shows no engine text', [{ delta: '半' }, new TypeError('network error')], { reply: '半', toast: ['error', `AI 出错：${LOCAL_ERROR_TEXT.unknown}`], top: 1, title: '对话3' }],
    ['a stop keeps what arrived and says so', [{ delta: '停前' }, 'stop'], { reply: '停前', toast: ['info', '已中止'], top: 1, title: '对话3' }],
    ['nothing arrived before the error: no companion message', [{ error: '额度不足' }], { reply: null, toast: ['error', '额度不足'], top: 1, title: '对话3' }],
  ])('%s', async (_name, events, want) => {
    const { session, s, toast, state } = setup()
    await session.loadList('3')
    await sendAndFeed(session, s, ' 问问 ', events)
    const [user, reply] = state.messages.slice(1)
    expect(user).toMatchObject({ role: 'user', content: '问问', id: -NOW })
    expect(reply?.content ?? null).toBe(want.reply)
    if (want.reply !== null && events.some((e) => typeof e === 'object' && !(e instanceof Error) && e.done)) expect(reply!.id).toBe(77)
    if (want.toast) expect(toast[want.toast[0]]).toHaveBeenCalledWith(want.toast[1])
    else expect(toast.error).not.toHaveBeenCalled()
    expect(state.conversations[0]!.id).toBe(want.top)
    expect(state.conversations.find((c) => c.id === 3)!.title).toBe(want.title)
    expect(state.streaming).toBe(false)
    expect(state.reply).toBeNull()
  })

  it('a reply belongs to its conversation: opening another mid-reply keeps its late text and title out of the new chat', async () => {
    const { session, s, toast, state } = setup()
    await session.loadList('1')
    state.input = '甲的问题'
    const sent = session.send()
    await tick()
    s.push({ delta: '甲的' })
    await tick()
    await session.open(2)
    expect(toast.info).toHaveBeenCalledWith('已中止')
    s.push({ delta: '迟到' })
    s.push({ done: true, message_id: 5, conversation: { title: '甲标题' } })
    await sent
    expect(state.openId).toBe(2)
    expect(state.messages.map((m) => m.content)).toEqual(['旧2'])
    expect(state.reply).toBeNull()
    expect(state.conversations.find((c) => c.id === 2)!.title).toBe('对话2')
    expect(state.streaming).toBe(false)
  })

  it('an older message answer is dropped when another conversation opened meanwhile', async () => {
    let release: (v: { conversation: AiBotConversation; items: AiBotMessage[] }) => void = () => {}
    const messages = vi
      .fn()
      .mockReturnValueOnce(new Promise((r) => (release = r)))
      .mockResolvedValue({ conversation: conv(2), items: [msg(20, '乙')] })
    const { session, state } = setup({ messages })
    const slow = session.open(1)
    await session.open(2)
    release({ conversation: conv(1, '甲改名'), items: [msg(10, '甲')] })
    await slow
    expect(state.messages.map((m) => m.content)).toEqual(['乙'])
    expect(state.loadingMessages).toBe(false)
  })

  it('deleting the streaming conversation ends its stream and opens the first remaining one', async () => {
    const { session, s, toast, state } = setup()
    await session.loadList('1')
    state.input = '问'
    const sent = session.send()
    await tick()
    s.push({ delta: '片段' })
    await tick()
    await session.remove(state.conversations[0]!)
    s.push({ done: true, message_id: 9, conversation: { title: '不该出现' } })
    await sent
    await tick()
    expect(state.conversations.map((c) => c.id)).toEqual([2, 3])
    expect(state.openId).toBe(2)
    expect(JSON.stringify(state.messages)).not.toMatch(/片段|不该出现/)
    expect(toast.success).toHaveBeenCalledWith('已删除')
    expect(toast.info).not.toHaveBeenCalled()
  })

  it('one send at a time: a second send while the first conversation is being created does nothing', async () => {
    let made: (c: AiBotConversation) => void = () => {}
    const create = vi.fn(() => new Promise<AiBotConversation>((r) => (made = r)))
    const { session, s, state } = setup({ list: vi.fn(async () => []), create })
    await session.loadList(undefined)
    state.input = '第一句'
    const first = session.send()
    const second = session.send()
    made(conv(50))
    await tick()
    s.push({ done: true })
    await Promise.all([first, second])
    expect(create).toHaveBeenCalledTimes(1)
    expect(s.stream).toHaveBeenCalledTimes(1)
    expect(state.conversations.map((c) => c.id)).toEqual([50])
    expect(state.messages.filter((m) => m.role === 'user')).toHaveLength(1)
  })

  it('a failed create keeps the input and sends nothing', async () => {
    const { session, s, toast, state } = setup({ list: vi.fn(async () => []), create: vi.fn().mockRejectedValue(new AxiosError('Network Error', 'ERR_NETWORK')) })
    await session.loadList(undefined)
    state.input = '留着我'
    await session.send()
    expect(state.input).toBe('留着我')
    expect(s.stream).not.toHaveBeenCalled()
    expect(toast.error).toHaveBeenCalledWith(`创建失败：${LOCAL_ERROR_TEXT.network}`)
  })

  it('attachments: quoted above the text, sent as type and id, cleared; a seventh is refused', async () => {
    const { session, s, toast, state } = setup()
    await session.loadList('1')
    for (let id = 1; id <= 7; id++) session.togglePick({ type: 'chapter', id, name: `章${id}` })
    expect(state.picked).toHaveLength(6)
    expect(toast.warning).toHaveBeenCalledWith('最多引用 6 个资源')
    for (let id = 1; id <= 6; id++) session.togglePick({ type: 'chapter', id, name: `章${id}` })
    session.togglePick({ type: 'chapter', id: 3, name: '第三章' })
    await sendAndFeed(session, s, '帮我看看', [{ done: true }])
    const text = '> 📎 引用：章节「第三章」\n\n帮我看看'
    expect(s.stream.mock.calls[0]!.slice(0, 3)).toEqual([1, text, [{ type: 'chapter', id: 3 }]])
    expect(state.messages[1]!.content).toBe(text)
    expect(state.picked).toEqual([])
  })

  it('leaving mid-reply aborts without a toast and leaves the view alone', async () => {
    const { session, s, toast, state } = setup()
    await session.loadList('1')
    state.input = '问'
    const sent = session.send()
    await tick()
    s.push({ delta: '半' })
    await tick()
    session.dispose()
    await sent
    expect(toast.info).not.toHaveBeenCalled()
    expect(toast.error).not.toHaveBeenCalled()
    expect(s.stream.mock.calls[0]![3]!.aborted).toBe(true)
  })

  it('archive and rename report the service; archive is ignored while a reply streams', async () => {
    const archive = vi.fn().mockResolvedValueOnce({ notebook_name: 'Tuli 对话' }).mockRejectedValueOnce(new EnvelopeCodeError(422, '没有内容'))
    const { session, s, toast, state } = setup({ archive })
    await session.loadList('1')
    await session.archive()
    expect(toast.success).toHaveBeenCalledWith('已归档到「Tuli 对话」')
    await session.archive()
    expect(toast.error).toHaveBeenCalledWith('归档失败：没有内容')
    state.input = '问'
    const sent = session.send()
    await tick()
    await session.archive()
    expect(archive).toHaveBeenCalledTimes(2)
    s.push({ done: true })
    await sent
    await session.rename(state.conversations[0]!, '  ')
    await session.rename(state.conversations[0]!, ' 新名 ')
    expect(state.conversations[0]!.title).toBe('新名')
    expect(toast.success).toHaveBeenCalledWith('已保存')
  })

  it.each([
    ['the service had not stored the send yet', [msg(10, '旧1')], ['旧1', '迟来的问题', '答']],
    ['the service holds the send already', [msg(10, '旧1'), msg(11, '迟来的问题')], ['旧1', '迟来的问题', '答']],
    ['the service holds the send and its reply', [msg(10, '旧1'), msg(11, '迟来的问题'), msg(12, '答', 'assistant')], ['旧1', '迟来的问题', '答']],
    ['an older message with the same words stays too', [msg(9, '迟来的问题'), msg(10, '旧1')], ['迟来的问题', '旧1', '迟来的问题', '答']],
  ])('a send while the messages load stays, each once, when %s', async (_, items, want) => {
    let release: (v: { conversation: AiBotConversation; items: AiBotMessage[] }) => void = () => {}
    const messages = vi.fn(() => new Promise<{ conversation: AiBotConversation; items: AiBotMessage[] }>((r) => (release = r)))
    const { session, s, state } = setup({ messages })
    const opening = session.open(1)
    await sendAndFeed(session, s, '迟来的问题', [{ delta: '答' }, { done: true }])
    release({ conversation: conv(1), items })
    await opening
    expect(state.messages.map((m) => m.content)).toEqual(want)
  })

  it('a chip or send before the list arrives: the new row stays, stays open and its reply runs on', async () => {
    let listed: (v: AiBotConversation[]) => void = () => {}
    const { session, s, toast, state } = setup({ list: vi.fn(() => new Promise<AiBotConversation[]>((r) => (listed = r))) })
    const loading = session.loadList(undefined)
    state.input = '开个头'
    const sent = session.send()
    await tick()
    s.push({ delta: '好' })
    await tick()
    listed([conv(1), conv(2)])
    await loading
    s.push({ done: true })
    await sent
    expect(state.conversations.map((c) => c.id)).toEqual([50, 1, 2])
    expect(state.openId).toBe(50)
    expect(state.messages.map((m) => m.content)).toEqual(['开个头', '好'])
    expect(toast.info).not.toHaveBeenCalledWith('已中止')
  })

  it('shows only the author and Tuli, never the system instructions', async () => {
    const messages = vi.fn(async () => ({ conversation: conv(1), items: [msg(1, '你是写作助手Tuli……', 'system'), msg(2, '在吗'), msg(3, '在', 'assistant')] }))
    const { session, state } = setup({ messages })
    await session.loadList('1')
    expect(state.messages.map((m) => m.role)).toEqual(['user', 'assistant'])
  })
})
