import { afterEach, describe, expect, it } from 'vitest'
import { buildStreamRequest, frameReader, streamStatusFailure } from '@/eventStream'
import { BUILTIN_API_BASE } from '@/config'

afterEach(() => localStorage.clear())

describe('event-stream requests', () => {
  it('builds a POST with the stored token at the current base', () => {
    localStorage.setItem('quillora_token', 'tok')
    const { url, init } = buildStreamRequest('/api/mobile/ai/chat', { body: { q: 1 }, missingToken: 'omit' })
    expect(url).toBe(`${BUILTIN_API_BASE}/api/mobile/ai/chat`)
    expect(init.method).toBe('POST')
    expect(init.headers).toEqual({ 'Content-Type': 'application/json', Accept: 'text/event-stream', Authorization: 'Bearer tok' })
    expect(init.body).toBe('{"q":1}')
  })

  it.each([
    ['omit', undefined],
    ['empty', ''],
  ] as const)('without a token the header is %s', (policy, expected) => {
    const { init } = buildStreamRequest('/x', { body: {}, missingToken: policy })
    expect((init.headers as Record<string, string>).Authorization).toBe(expected)
  })

  it('keeps the status of a failed stream answer, with its message as the text when it has one', async () => {
    expect(await streamStatusFailure(new Response('{"message":"额度已用完"}', { status: 402 }))).toEqual({ ok: false, kind: 'status', status: 402, error: '额度已用完' })
    expect(await streamStatusFailure(new Response('oops', { status: 502 }))).toEqual({ ok: false, kind: 'status', status: 502, error: '服务返回错误（502）' })
  })
})

describe('frame reader', () => {
  it('hands on JSON objects only; other values are skipped like unparsable ones', () => {
    const seen: unknown[] = []
    const feed = frameReader((event) => void seen.push(event))
    feed('data: null\n\ndata: [1]\n\ndata: "x"\n\ndata: 3\n\ndata: {oops\n\ndata: {"delta":"好"}\n\n')
    expect(seen).toEqual([{ delta: '好' }])
  })
})
