import { describe, expect, it, vi } from 'vitest'
import type { AiBotChatEvent, AiBotConversation } from '@/api/aiBot'
import { contextFromRoute } from '@/companion/context'
import { createDrawerSession, type DrawerDeps } from '@/companion/drawerSession'
import { LOCAL_ERROR_TEXT } from '@/http'
import { manualStream } from './manualStream'

const general = contextFromRoute('home', {})
const world = contextFromRoute('worldbuild', { bookId: '1' })
const conv = (id: number, type = 'general'): AiBotConversation => ({ id, title: `对话${id}`, context_type: type, context_id: null, last_message_at: null })

const tick = () => new Promise((r) => setTimeout(r, 0))

function setup(deps: Partial<DrawerDeps> = {}) {
  const s = manualStream()
  const session = createDrawerSession({
    findOrCreate: vi.fn(async (c) => conv(c.context_type === 'general' ? 1 : 2, c.context_type)),
    listMessages: vi.fn(async () => ({ conversation: null, items: [{ id: 1, role: 'system', content: '规则', created_at: '' }, { id: 2, role: 'user', content: '旧问', created_at: '' }] })),
    stream: s.stream as unknown as DrawerDeps['stream'],
    ...deps,
  })
  return { session, s }
}

describe('the drawer session', () => {
  it.each<[string, (AiBotChatEvent | 'end' | Error)[], { content: string; error?: string }, string]>([
    ['done completes the reply and takes the title', [{ delta: '雾' }, { delta: '港' }, { done: true, message_id: 9, conversation: { title: '新题' } }], { content: '雾港' }, '新题'],
    ['an error keeps what arrived, the error beside it', [{ delta: '雾' }, { error: '模型忙' }], { content: '雾', error: '（出错：模型忙）' }, '对话1'],
    ['a stream ending without done keeps what arrived, marked cut off', [{ delta: '雾港' }, { delta: '来信' }, 'end'], { content: '雾港来信', error: '（出错：回复中断）' }, '对话1'],
    ['an error before any piece is the error alone', [{ error: '模型忙' }], { content: '', error: '（出错：模型忙）' }, '对话1'],
    ['a stream that throws shows no engine text', [{ delta: '雾' }, new TypeError('network error')], { content: '雾', error: `（出错：${LOCAL_ERROR_TEXT.unknown}）` }, '对话1'],
  ])('%s', async (_name, events, reply, title) => {
    const { session, s } = setup()
    await session.bind(general)
    const sent = session.send(' 问 ', general)
    for (const e of events) s.push(e)
    await sent
    expect(session.state.messages.slice(-2)).toEqual([{ role: 'user', content: '问' }, { role: 'assistant', ...reply }])
    expect(session.state.conversation!.title).toBe(title)
    expect(session.state.streaming).toBe(false)
  })

  it('binding keeps only the author and companion messages; sends the context attachment', async () => {
    const { session, s } = setup()
    await session.bind(world)
    expect(session.state.messages).toEqual([{ role: 'user', content: '旧问' }])
    const sent = session.send('设定', world)
    s.push({ done: true })
    await sent
    expect(s.stream.mock.calls[0]!.slice(0, 3)).toEqual([2, '设定', [{ type: 'book', id: 1 }]])
  })

  it('a stop keeps what arrived and shows no error', async () => {
    const { session, s } = setup()
    await session.bind(general)
    const sent = session.send('问', general)
    s.push({ delta: '半句' })
    await tick()
    session.stop()
    await sent
    expect(session.state.messages.at(-1)).toEqual({ role: 'assistant', content: '半句' })
  })

  it('a rebind mid-reply ends the stream and its late pieces never reach the new chat', async () => {
    const { session, s } = setup()
    await session.bind(general)
    const sent = session.send('问', general)
    s.push({ delta: '甲' })
    await tick()
    await session.bind(world)
    s.push({ delta: '迟到' })
    await sent
    expect(session.state.conversation!.id).toBe(2)
    expect(JSON.stringify(session.state.messages)).not.toMatch(/甲|迟到|出错/)
  })

  it('an older bind answering late is dropped; a failed bind leaves the drawer unbound', async () => {
    let release: (c: AiBotConversation) => void = () => {}
    const slow = new Promise<AiBotConversation>((r) => (release = r))
    const findOrCreate = vi.fn().mockReturnValueOnce(slow).mockResolvedValueOnce(conv(2, 'world_build'))
    const { session } = setup({ findOrCreate })
    const first = session.bind(general)
    await session.bind(world)
    release(conv(1))
    await first
    expect(session.state.conversation!.id).toBe(2)
    expect(session.state.binding).toBe(false)

    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const failing = setup({ findOrCreate: vi.fn().mockRejectedValue(new Error('网络')) }).session
    await failing.bind(general)
    expect(failing.state.conversation).toBeNull()
    expect(await failing.send('问', general)).toBe(false)
    expect(warn).toHaveBeenCalledWith('[AiFab] bind failed', expect.any(Error))
    warn.mockRestore()
  })
})
