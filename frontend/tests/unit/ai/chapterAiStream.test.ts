import { afterEach, describe, expect, it, vi } from 'vitest'
import { aiAssistant, askChapterStream, continueChapterStream, type AskOutcome, type ContinueOutcome } from '@/api/aiAssistant'
import type { StreamFailure } from '@/errors'
import { STREAM_IDLE_TEXT } from '@/eventStream'
import { LOCAL_ERROR_TEXT } from '@/http'
import { BUILTIN_API_BASE } from '@/config'
import { fakeStreamFetch, line, splitInsideCharacter, type StreamReply } from './streamFixture'

let net: ReturnType<typeof fakeStreamFetch> | null = null
afterEach(() => {
  net?.restore()
  net = null
  vi.useRealTimers()
  localStorage.clear()
})

const start = (id = 7) => line({ type: 'start', conversation_id: id })
const chunk = (content: string) => line({ type: 'chunk', content })
const done = (extra: object = {}) => line({ type: 'done', ...extra })
const [cut1, cut2] = splitInsideCharacter(chunk('灯塔'))

interface Row {
  name: string
  reply: StreamReply | Error
  text: string
  ask: AskOutcome
  cont: ContinueOutcome
}

const rows: Row[] = [
  {
    name: 'start, chunks and done with its own id',
    reply: { pieces: [start(7), chunk('雾'), chunk('港'), done({ conversation_id: 9 }), 'data: [DONE]\n'] },
    text: '雾港',
    ask: { ok: true, conversationId: 9 },
    cont: { ok: true },
  },
  {
    name: 'carriage returns before line feeds',
    reply: { pieces: [start(7).replace('\n', '\r\n'), chunk('雾').replace('\n', '\r\n'), done().replace('\n', '\r\n')] },
    text: '雾',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: 'a character split between network pieces',
    reply: { pieces: [start(7), cut1, cut2, done()] },
    text: '灯塔',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: 'one network piece holding several lines, and a line across pieces',
    reply: { pieces: [start(7) + chunk('一'), chunk('二').slice(0, 9), chunk('二').slice(9) + done()] },
    text: '一二',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: '"data:" without the blank, other lines and non-JSON payloads are skipped',
    reply: {
      pieces: [start(7), 'data:{"type":"chunk","content":"✗"}\n', 'event: x\n\n', 'data: {oops\n', 'data: 42\n', chunk('真'), done()],
    },
    text: '真',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: 'empty chunks pass nothing on; unknown types are ignored',
    reply: { pieces: [start(7), chunk(''), line({ type: 'ping' }), chunk('字'), done()] },
    text: '字',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: 'a stream that ends without done: the question is cut off',
    reply: { pieces: [start(7), chunk('半')] },
    text: '半',
    ask: { ok: false, kind: 'cut', error: '回复中断' },
    cont: { ok: true },
  },
  {
    name: '[DONE] ends reading at once',
    reply: { pieces: [start(7), chunk('前'), 'data: [DONE]\n', chunk('后')] },
    text: '前',
    ask: { ok: true, conversationId: 7 },
    cont: { ok: true },
  },
  {
    name: 'a last line without its line feed is lost',
    reply: { pieces: [start(7), chunk('留'), chunk('丢').trimEnd()] },
    text: '留',
    ask: { ok: false, kind: 'cut', error: '回复中断' },
    cont: { ok: true },
  },
  {
    name: 'an error event ends it with its message; nothing after it is read',
    reply: { pieces: [start(7), chunk('一'), line({ type: 'error', message: '额度不足' }), chunk('二')] },
    text: '一',
    ask: { ok: false, kind: 'service', error: '额度不足' },
    cont: { ok: false, kind: 'service', error: '额度不足' },
  },
  {
    name: 'an error event without a message',
    reply: { pieces: [line({ type: 'error' })] },
    text: '',
    ask: { ok: false, kind: 'service', error: '' },
    cont: { ok: false, kind: 'service', error: '' },
  },
  ...(
    [
      ['HTTP 500 without a message', { status: 500, json: { code: 500 } }, '', { kind: 'status', status: 500, error: '服务返回错误（500）' }],
      ['HTTP 500 with the service’s message', { status: 500, json: { message: '模型繁忙' } }, '', { kind: 'status', status: 500, error: '模型繁忙' }],
      ['no body', { noBody: true }, '', { kind: 'malformed', error: LOCAL_ERROR_TEXT.malformed }],
      ['a network failure', new TypeError('Failed to fetch'), '', { kind: 'network', error: LOCAL_ERROR_TEXT.network }],
      ['a connection that breaks off', { pieces: [chunk('一')], fail: new TypeError('network error') }, '', { kind: 'network', error: LOCAL_ERROR_TEXT.network }],
    ] satisfies [string, StreamReply | Error, string, Omit<StreamFailure, 'ok'>][]
  ).map(([name, reply, text, failure]): Row => ({ name, reply, text, ask: { ok: false, ...failure }, cont: { ok: false, ...failure } })),
]

describe('the chapter AI streams', () => {
  it.each(rows)('$name', async ({ reply, text, ask, cont }) => {
    net = fakeStreamFetch(() => reply)
    let asked = ''
    await expect(askChapterStream(3, '问', (t) => (asked += t))).resolves.toEqual(ask)
    expect(asked).toBe(text)
    let continued = ''
    await expect(continueChapterStream(3, '前文', 200, (t) => (continued += t))).resolves.toEqual(cont)
    expect(continued).toBe(text)
  })

  it('posts the requests with the token, and style only when one is given', async () => {
    localStorage.setItem('quillora_token', 'tok')
    net = fakeStreamFetch(() => ({ pieces: [done()] }))
    await aiAssistant.askChapterStream(3, '谁点的灯？', () => {})
    await aiAssistant.continueChapterStream(3, '前文', 500, () => {})
    await aiAssistant.continueChapterStream(3, '前文', 200, () => {}, '')
    await aiAssistant.continueChapterStream(3, '前文', 200, () => {}, '揭开身份')
    expect(net.sent.map((r) => [r.url, r.body])).toEqual([
      [`${BUILTIN_API_BASE}/api/mobile/notebook/chapters/3/ask`, { question: '谁点的灯？' }],
      [`${BUILTIN_API_BASE}/api/mobile/notebook/chapters/3/continue`, { cursor_text: '前文', length: 500 }],
      [`${BUILTIN_API_BASE}/api/mobile/notebook/chapters/3/continue`, { cursor_text: '前文', length: 200 }],
      [`${BUILTIN_API_BASE}/api/mobile/notebook/chapters/3/continue`, { cursor_text: '前文', length: 200, style: '揭开身份' }],
    ])
    expect(net.sent[0]!.headers).toEqual({ 'Content-Type': 'application/json', Accept: 'text/event-stream', Authorization: 'Bearer tok' })
  })

  it('a 401 ends the stream and keeps the stored token', async () => {
    localStorage.setItem('quillora_token', 'tok')
    localStorage.setItem('quillora_user', '{"id":1}')
    net = fakeStreamFetch(() => ({ status: 401, json: { message: '未登录' } }))
    await expect(askChapterStream(3, '问', () => {})).resolves.toEqual({ ok: false, kind: 'status', status: 401, error: '未登录' })
    expect(localStorage.getItem('quillora_token')).toBe('tok')
    expect(localStorage.getItem('quillora_user')).toBe('{"id":1}')
  })

  it.each(['ask', 'continue'] as const)('%s: an abort mid-stream cancels the request and answers the abort', async (call) => {
    // The second chunk comes in the same network piece as the first, which stops the call.
    net = fakeStreamFetch(() => ({ pieces: [start(7), chunk('一') + chunk('二')], stall: true }))
    const controller = new AbortController()
    const got: string[] = []
    const onChunk = (t: string) => {
      got.push(t)
      controller.abort(new Error('作者停止了'))
    }
    const outcome =
      call === 'ask'
        ? askChapterStream(3, '问', onChunk, controller.signal)
        : continueChapterStream(3, '前文', 200, onChunk, null, controller.signal)
    await expect(outcome).resolves.toEqual({ ok: false, kind: 'cancelled', error: LOCAL_ERROR_TEXT.cancelled })
    expect(got).toEqual(['一'])
    expect(net.sent[0]!.signal!.aborted).toBe(true)
  })

  it('a stream without a byte for the idle limit ends with the time-out text and lets the request go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    net = fakeStreamFetch(() => ({ pieces: [start(7), chunk('一')], stall: true }))
    let got = ''
    const outcome = askChapterStream(3, '问', (t) => (got += t))
    await vi.advanceTimersByTimeAsync(59_999)
    expect(net.sent[0]!.signal!.aborted).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    await expect(outcome).resolves.toEqual({ ok: false, kind: 'idle', error: STREAM_IDLE_TEXT })
    expect(got).toBe('一')
    expect(net.sent[0]!.signal!.aborted).toBe(true)

    const short = continueChapterStream(3, '前文', 200, () => {}, null, undefined, { idleLimitMs: 500 })
    await vi.advanceTimersByTimeAsync(500)
    await expect(short).resolves.toEqual({ ok: false, kind: 'idle', error: STREAM_IDLE_TEXT })
  })

  it('hands each event on as its line completes, before the stream ends', async () => {
    let push: ((text: string) => void) | null = null
    let close: (() => void) | null = null
    vi.stubGlobal(
      'fetch',
      vi.fn(async () => {
        const body = new ReadableStream<Uint8Array>({
          start(c) {
            push = (t) => c.enqueue(new TextEncoder().encode(t))
            close = () => c.close()
          },
        })
        return new Response(body)
      }),
    )
    const got: string[] = []
    const outcome = continueChapterStream(3, '', 200, (t) => got.push(t))
    await vi.waitFor(() => expect(push).not.toBeNull())
    push!(chunk('先'))
    await vi.waitFor(() => expect(got).toEqual(['先']))
    push!(chunk('后'))
    close!()
    await expect(outcome).resolves.toEqual({ ok: true })
    expect(got).toEqual(['先', '后'])
    vi.unstubAllGlobals()
  })
})
