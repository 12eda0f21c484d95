import { afterEach, describe, expect, it, vi } from 'vitest'
import { STREAM_IDLE_TEXT } from '@/eventStream'
import { chatConversationStream, listBotMemories, type AiBotChatEvent } from '@/api/aiBot'
import { BUILTIN_API_BASE } from '@/config'
import { LOCAL_ERROR_TEXT } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { fakeStreamFetch, frame, splitInsideCharacter, type StreamReply } from '../ai/streamFixture'
import { fakeService } from '../books/fakeAdapter'

let net: ReturnType<typeof fakeStreamFetch> | null = null
let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  net?.restore()
  net = null
  svc?.restore()
  svc = null
  localStorage.clear()
})

const delta = (text: string) => frame({ delta: text })
const done = frame({ done: true, message_id: 5, conversation: { title: '新题' } })
const [cut1, cut2] = splitInsideCharacter(delta('灯塔'))

async function collect(reply: StreamReply | Error, attachments?: { type: 'book'; id: number }[]) {
  net = fakeStreamFetch(() => reply)
  const events: AiBotChatEvent[] = []
  for await (const event of chatConversationStream(3, '问', attachments)) events.push(event)
  return events
}

describe('the companion chat stream', () => {
  it.each<[string, StreamReply | Error, AiBotChatEvent[]]>([
    ['deltas then done', { pieces: [delta('雾'), delta('港'), done] }, [{ delta: '雾' }, { delta: '港' }, { done: true, message_id: 5, conversation: { title: '新题' } }]],
    ['a frame split across pieces and inside a character', { pieces: [cut1, cut2, done.slice(0, 9), done.slice(9)] }, [{ delta: '灯塔' }, { done: true, message_id: 5, conversation: { title: '新题' } }]],
    ['two data lines in one frame are one unreadable value', { pieces: ['data: {"delta":"甲"}\ndata: {"delta":"乙"}\n\n', delta('丙')] }, [{ delta: '丙' }]],
    ['an event frame, non-JSON, a non-object and [DONE] are skipped', { pieces: ['event: ping\n\n', 'data: {"delta":\n\n', 'data: 7\n\n', 'data: [DONE]\n\n', delta('丁')] }, [{ delta: '丁' }]],
    ['blank around the frame and no blank after "data:"', { pieces: ['\r\n data:{"delta":"戊"} \r\n\n'] }, [{ delta: '戊' }]],
    ['nothing after done is read', { pieces: [done, delta('多')] }, [{ done: true, message_id: 5, conversation: { title: '新题' } }]],
    ['an error ends the sequence', { pieces: [delta('己'), frame({ error: '模型忙' }), delta('多')] }, [{ delta: '己' }, { error: '模型忙' }]],
    ['an unfinished last frame is dropped (a cut stream ends without done)', { pieces: [delta('庚'), 'data: {"delta":"辛"}'] }, [{ delta: '庚' }]],
    ['a failed answer with a message', { status: 404, json: { message: '对话不存在' } }, [{ error: '对话不存在' }]],
    ['a failed answer without a message', { status: 500, json: { code: 500 } }, [{ error: '服务返回错误（500）' }]],
    ['no body', { noBody: true }, [{ error: LOCAL_ERROR_TEXT.malformed }]],
    ['no connection', new TypeError('Failed to fetch'), [{ error: LOCAL_ERROR_TEXT.network }]],
    ['a connection that breaks off', { pieces: [], fail: new TypeError('network error') }, [{ error: LOCAL_ERROR_TEXT.network }]],
  ])('%s', async (_name, reply, expected) => {
    expect(await collect(reply)).toEqual(expected)
  })

  it('ends a stream quiet for the idle limit with the same text as the other readers, and lets the request go', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    try {
      net = fakeStreamFetch(() => ({ pieces: [delta('雾')], stall: true }))
      const events: AiBotChatEvent[] = []
      const reading = (async () => {
        for await (const event of chatConversationStream(3, '问')) events.push(event)
      })()
      await vi.advanceTimersByTimeAsync(59_999)
      expect(events).toEqual([{ delta: '雾' }])
      expect(net.sent[0]!.signal!.aborted).toBe(false)
      await vi.advanceTimersByTimeAsync(1)
      await reading
      expect(events).toEqual([{ delta: '雾' }, { error: STREAM_IDLE_TEXT }])
      expect(net.sent[0]!.signal!.aborted).toBe(true)

      // The wait for the answer's head counts too.
      vi.stubGlobal('fetch', vi.fn(() => new Promise(() => {})))
      const stalled: AiBotChatEvent[] = []
      const waiting = (async () => {
        for await (const event of chatConversationStream(3, '问', [], undefined, { idleLimitMs: 500 })) stalled.push(event)
      })()
      await vi.advanceTimersByTimeAsync(500)
      await waiting
      expect(stalled).toEqual([{ error: STREAM_IDLE_TEXT }])
    } finally {
      vi.useRealTimers()
    }
  })

  it('yields each event as its frame arrives, before the stream ends', async () => {
    net = fakeStreamFetch(() => ({ pieces: [delta('先')], stall: true }))
    const stream = chatConversationStream(3, '问')
    expect((await stream.next()).value).toEqual({ delta: '先' })
    await stream.return(undefined)
  })

  it('a caller leaving early cancels the reader', async () => {
    let cancelled = false
    const body = new ReadableStream<Uint8Array>({
      start(c) {
        c.enqueue(new TextEncoder().encode(delta('一')))
      },
      cancel() {
        cancelled = true
      },
    })
    const { vi } = await import('vitest')
    vi.stubGlobal('fetch', vi.fn(async () => new Response(body, { status: 200 })))
    try {
      for await (const event of chatConversationStream(3, '问')) {
        expect(event).toEqual({ delta: '一' })
        break
      }
      expect(cancelled).toBe(true)
    } finally {
      vi.unstubAllGlobals()
    }
  })

  it('an abort throws; the request carries the body, headers and attachments', async () => {
    const controller = new AbortController()
    net = fakeStreamFetch(() => ({ pieces: [delta('半')], stall: true }))
    const seen: AiBotChatEvent[] = []
    const run = (async () => {
      for await (const event of chatConversationStream(9, '第三章', [], controller.signal)) {
        seen.push(event)
        controller.abort()
      }
    })()
    await expect(run).rejects.toThrow()
    expect(seen).toEqual([{ delta: '半' }])
    const sent = net.sent[0]!
    expect(sent.url).toBe(`${BUILTIN_API_BASE}/api/mobile/ai-bot/conversations/9/chat`)
    expect(sent.body).toEqual({ message: '第三章', attachments: [] })
    expect(sent.headers).toMatchObject({ 'Content-Type': 'application/json', Accept: 'text/event-stream' })
    expect('Authorization' in sent.headers).toBe(false)
  })

  it('sends the token and the given attachments', async () => {
    localStorage.setItem('quillora_token', 'tok')
    await collect({ pieces: [done] }, [{ type: 'book', id: 1 }])
    expect(net!.sent[0]!.headers.Authorization).toBe('Bearer tok')
    expect(net!.sent[0]!.body).toEqual({ message: '问', attachments: [{ type: 'book', id: 1 }] })
  })
})

describe('the companion memories', () => {
  it('reads an absent limit as 10 and refuses an answer without data', async () => {
    svc = fakeService(() => ({ body: { code: 0, message: '', data: { items: [{ id: 1, content: '叫我阿棠' }] } } }))
    expect(await listBotMemories()).toEqual({ items: [{ id: 1, content: '叫我阿棠' }], limit: 10 })
    svc.restore()
    svc = fakeService(() => ({ body: { code: 0, message: '' } }))
    await expect(listBotMemories()).rejects.toBeInstanceOf(MalformedAnswerError)
  })
})
