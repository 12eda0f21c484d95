import { AxiosError, AxiosHeaders, CanceledError, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createHttp, LOCAL_ERROR_TEXT } from '@/http'
import { failureText } from '@/errors'
import { STORAGE_KEYS } from '@/config'

type Reply = { status: number; data?: unknown } | { error: 'timeout' | 'network' | 'cancel' }

/** An adapter that answers from a script and records the final request of each call. */
function scripted(replies: ((config: InternalAxiosRequestConfig) => Reply | Promise<Reply>)[]) {
  const seen: InternalAxiosRequestConfig[] = []
  const adapter: AxiosAdapter = async (config) => {
    seen.push(config)
    const next = replies.shift()
    const reply = next ? await next(config) : { status: 200, data: {} }
    if ('error' in reply) {
      if (reply.error === 'cancel') throw new CanceledError(undefined, undefined, config)
      throw reply.error === 'timeout'
        ? new AxiosError('timeout of 30000ms exceeded', 'ETIMEDOUT', config)
        : new AxiosError('Network Error', 'ERR_NETWORK', config)
    }
    const response = { status: reply.status, statusText: '', data: reply.data, headers: {}, config }
    if (reply.status >= 200 && reply.status < 300) return response
    throw new AxiosError(`HTTP ${reply.status}`, 'ERR_BAD_RESPONSE', config, null, response)
  }
  return { adapter, seen }
}

function clientWith(replies: Parameters<typeof scripted>[0]) {
  const { adapter, seen } = scripted(replies)
  const http = createHttp()
  http.defaults.adapter = adapter
  return { http, seen }
}

const header = (config: InternalAxiosRequestConfig, name: string) => AxiosHeaders.from(config.headers).get(name)

beforeEach(() => localStorage.clear())
afterEach(() => localStorage.clear())

describe('http client', () => {
  it('sends the stored token and the current API base with each request', async () => {
    const { http, seen } = clientWith([])
    await http.get('/api/v1/user')
    expect(header(seen[0]!, 'Authorization')).toBeUndefined()

    localStorage.setItem(STORAGE_KEYS.token, 'tok-1')
    localStorage.setItem(STORAGE_KEYS.apiBase, 'http://127.0.0.1:9999')
    await http.get('/api/v1/user')
    expect(header(seen[1]!, 'Authorization')).toBe('Bearer tok-1')
    expect(seen[1]!.baseURL).toBe('http://127.0.0.1:9999')
    expect(seen[1]!.timeout).toBe(30_000)
  })

  it('keeps a per-call time-out longer than the default', async () => {
    const { http, seen } = clientWith([])
    await http.post('/api/mobile/books/import', {}, { timeout: 240_000 })
    expect(seen[0]!.timeout).toBe(240_000)
  })

  it('sends multipart bodies without a JSON or boundary-less content type', async () => {
    const { http, seen } = clientWith([])
    const form = new FormData()
    form.append('image', new Blob(['x'], { type: 'image/png' }), 'a.png')
    await http.post('/api/v1/images', form, { headers: { 'Content-Type': 'multipart/form-data' } })
    const sent = seen[0]!
    expect(sent.data).toBeInstanceOf(FormData)
    const type = header(sent, 'Content-Type')
    expect(type === undefined || type === null || type === false).toBe(true)

    await http.post('/api/mobile/x', { a: 1 })
    expect(header(seen[1]!, 'Content-Type')).toBe('application/json')
  })

  it('on 401 removes the stored session and passes the error on; the next request goes out bare', async () => {
    localStorage.setItem(STORAGE_KEYS.token, 'tok-1')
    localStorage.setItem(STORAGE_KEYS.user, '{"id":1}')
    const { http, seen } = clientWith([() => ({ status: 401, data: { code: 401, message: '未登录' } })])
    const error = await http.get('/api/mobile/books').catch((e: unknown) => e)
    expect((error as AxiosError).response?.status).toBe(401)
    expect(localStorage.getItem(STORAGE_KEYS.token)).toBeNull()
    expect(localStorage.getItem(STORAGE_KEYS.user)).toBeNull()
    await http.get('/api/mobile/books')
    expect(header(seen[1]!, 'Authorization')).toBeUndefined()
  })

  it('ignores a late 401 earned by an older token once a newer session is stored', async () => {
    localStorage.setItem(STORAGE_KEYS.token, 'old')
    let release!: () => void
    let sent!: () => void
    const gate = new Promise<void>((r) => (release = r))
    const wentOut = new Promise<void>((r) => (sent = r))
    const { http } = clientWith([
      async () => {
        sent()
        await gate
        return { status: 401, data: {} }
      },
    ])
    const pending = http.get('/api/mobile/books').catch((e: unknown) => e)
    await wentOut
    // The author signs in again while the old request is still out.
    localStorage.setItem(STORAGE_KEYS.token, 'new')
    localStorage.setItem(STORAGE_KEYS.user, '{"id":1}')
    release()
    await pending
    expect(localStorage.getItem(STORAGE_KEYS.token)).toBe('new')
    expect(localStorage.getItem(STORAGE_KEYS.user)).toBe('{"id":1}')
  })

  it('keeps the session on other failures', async () => {
    localStorage.setItem(STORAGE_KEYS.token, 'tok')
    const { http } = clientWith([() => ({ status: 500, data: { message: '服务繁忙' } }), () => ({ status: 403 })])
    await http.get('/a').catch(() => undefined)
    await http.get('/b').catch(() => undefined)
    expect(localStorage.getItem(STORAGE_KEYS.token)).toBe('tok')
  })

  it.each([
    ['service message', () => ({ status: 500, data: { code: 500, message: '书籍不存在' } }), '加载失败：书籍不存在'],
    ['error without body', () => ({ status: 502, data: '' }), '加载失败：服务返回错误（502）'],
    ['error whose body has no message', () => ({ status: 502, data: { code: 502, data: null } }), '加载失败：服务返回错误（502）'],
    ['time-out', () => ({ error: 'timeout' as const }), `加载失败：${LOCAL_ERROR_TEXT.timeout}`],
    ['cancelled request', () => ({ error: 'cancel' as const }), `加载失败：${LOCAL_ERROR_TEXT.cancelled}`],
    ['network failure', () => ({ error: 'network' as const }), `加载失败：${LOCAL_ERROR_TEXT.network}`],
    ['non-JSON success body', () => ({ status: 200, data: '<html>proxy error</html>' }), `加载失败：${LOCAL_ERROR_TEXT.malformed}`],
  ])('turns a %s into one failure text', async (_label, reply, expected) => {
    const { http } = clientWith([reply])
    const error = await http.get('/api/mobile/books').then(
      () => null,
      (e: unknown) => e,
    )
    expect(error).not.toBeNull()
    expect(failureText('加载', error)).toBe(expected)
  })
})
