import { afterEach, describe, expect, it } from 'vitest'
import { buildStreamRequest, streamHttpErrorText } from '@/eventStream'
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

  it('reads the error text of a failed stream answer', async () => {
    expect(await streamHttpErrorText(new Response('{"message":"额度已用完"}', { status: 402 }))).toBe('额度已用完')
    expect(await streamHttpErrorText(new Response('oops', { status: 502 }))).toBe('HTTP 502')
  })
})
