import { describe, expect, it } from 'vitest'
import type { CharacterChatEvent } from '@/api/characterChat'
import type { Setting } from '@/api/worldbuild'
import { createRecordingToast } from '@/services/toast'
import { canSend, createChat, emptyChat, quotaText, showToolbar } from '@/worldbuild/chatSession'

const character = (id: number) => ({ id, name: `人${id}`, type: 'character' }) as Setting
const quota = (used: number) => ({ quota: { daily_calls: 20 }, used_today: used })
type Script = (emit: (e: CharacterChatEvent) => void, signal: AbortSignal) => Promise<{ ok: true } | { ok: false; error: string }>

function setup(script: Script, history: unknown[] = []) {
  const state = emptyChat()
  const toast = createRecordingToast()
  const chat = createChat(state, {
    toast,
    copyText: async () => undefined,
    now: () => 1000,
    api: {
      listCharacterChatSessions: async () => [{ id: 5 }],
      getCharacterChatSession: async () => ({ id: 5, messages: history as never }),
      createCharacterChatSession: async () => ({ id: 6 }),
      sendCharacterMessageStream: (async (_s: unknown, _c: unknown, on: (e: CharacterChatEvent) => void, signal: AbortSignal) => script(on, signal!)) as never,
    },
  })
  return { state, toast, chat }
}

async function say(t: ReturnType<typeof setup>, text = '你好') {
  await t.chat.open(character(1))
  t.state.input = text
  await t.chat.send()
}

describe('character chat', () => {
  it.each([
    ['done wins over the streamed text', (async (emit) => (emit({ type: 'user_saved', message_id: 11 }), emit({ type: 'delta', delta: '半' }), emit({ type: 'done', message_id: 12, content: '完整的回答', emotion: 'calm', tokens_in: 1, tokens_out: 2, quota: quota(3) }), { ok: true })) as Script, ['11:user:你好', '12:assistant:完整的回答'], ''],
    ['text without done is kept under a temporary key, marked cut off', (async (emit) => (emit({ type: 'delta', delta: '你' }), { ok: true })) as Script, ['u-1000:user:你好', 'a-1000:assistant:你:cut'], '回复中断'],
    ['an error after deltas keeps the text, marked cut off, the error beside it', (async (emit) => (emit({ type: 'user_saved', message_id: 11 }), emit({ type: 'delta', delta: '半' }), emit({ type: 'error', error: '生成失败' }), { ok: true })) as Script, ['11:user:你好', 'a-1000:assistant:半:cut'], '生成失败'],
    ['a broken connection after deltas keeps the text', (async (emit) => (emit({ type: 'user_saved', message_id: 11 }), emit({ type: 'delta', delta: '一半' }), { ok: false, error: '网络连接失败，请检查网络' })) as Script, ['11:user:你好', 'a-1000:assistant:一半:cut'], '网络连接失败，请检查网络'],
  ])('%s', async (_n, script, messages, error) => {
    const t = setup(script)
    await say(t)
    expect(t.state.messages.map((m) => `${m.id}:${m.role}:${m.content}${m.cut ? ':cut' : ''}`)).toEqual(messages)
    expect(t.state.error).toBe(error)
    expect([t.state.sending, t.state.reply]).toEqual([false, ''])
  })

  it('a stop keeps what arrived, without an error line or a cut mark', async () => {
    let stop = () => {}
    const t = setup((emit, signal) => {
      emit({ type: 'user_saved', message_id: 11 })
      emit({ type: 'delta', delta: '一半' })
      stop()
      return Promise.resolve(signal.aborted ? { ok: false, error: '请求已取消' } : { ok: true })
    })
    stop = () => t.chat.stop()
    await say(t)
    expect(t.state.messages.map((m) => `${m.id}:${m.role}:${m.content}${m.cut ? ':cut' : ''}`)).toEqual(['11:user:你好', 'a-1000:assistant:一半'])
    expect(t.state.error).toBe('')
  })

  it('marks an unconfirmed message as undelivered and gives its text back', async () => {
    const t = setup(async () => ({ ok: false, error: 'HTTP 500' }))
    await say(t, '  在吗  ')
    expect(t.state.messages[0]).toMatchObject({ content: '在吗', undelivered: true })
    expect([t.state.input, t.state.error]).toEqual(['在吗', 'HTTP 500'])
  })

  it('keeps a used-up allowance and disables sending', async () => {
    const t = setup(async (emit) => (emit({ type: 'quota_exhausted', error: '今日次数已用完', quota: quota(25) }), { ok: true }))
    await say(t)
    t.state.input = '再说一句'
    expect([t.state.usedUp, canSend(t.state), quotaText(t.state.quota)]).toEqual([true, false, '今日剩 0/20 次'])
  })

  it('takes the mood of the last reply in the history and shows the toolbar from two messages', async () => {
    const msg = (role: string, emotion: string | null) => ({ id: Math.random(), role, content: 'x', emotion })
    const t = setup(async () => ({ ok: true }), [msg('assistant', '警惕'), msg('user', null)])
    await t.chat.open(character(1))
    expect([t.state.mood, showToolbar(t.state)]).toEqual(['警惕', true])
  })

  it('lets no event of an earlier opening reach the conversation shown', async () => {
    let later: ((e: CharacterChatEvent) => void) | null = null
    let finish!: () => void
    const t = setup((emit) => ((later = emit), new Promise((r) => (finish = () => r({ ok: true })))))
    await t.chat.open(character(1))
    t.state.input = '你好'
    const sending = t.chat.send()
    await t.chat.open(character(2))
    later!({ type: 'delta', delta: '旧的回答' })
    finish()
    await sending
    expect([t.state.messages, t.state.reply, t.state.sending]).toEqual([[], '', false])
  })
})
