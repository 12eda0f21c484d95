import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { LOGOUT_TIMEOUT_MS, useAuthStore } from '@/stores/auth'
import { createQrLogin, pollQrLogin, sendVerificationCode } from '@/api/auth'
import { failureText, MalformedAnswerError } from '@/errors'
import { fakeService, type SentRequest } from '../books/fakeAdapter'

const USER = { id: 1, name: '林墨', avatar: '', is_author: true, is_admin: false }

let svc: ReturnType<typeof fakeService> | null = null

/** A small service: credentials demo/pw, code 1234 for key k1, user for token t-ok. */
function service(overrides: Partial<Record<string, (req: SentRequest) => { status?: number; body?: unknown } | Error>> = {}) {
  svc = fakeService((req) => {
    const key = `${req.method} ${req.url}`
    const own = overrides[key]
    if (own) return own(req)
    switch (key) {
      case 'POST /api/v1/authorizations': {
        const b = req.body as { username: string; password: string }
        return b.username === 'demo' && b.password === 'pw'
          ? { body: { access_token: 't-ok' } }
          : { status: 401, body: { message: '账号或密码错误' } }
      }
      case 'POST /api/v1/authorizations/sms': {
        const b = req.body as { verification_key: string; verification_code: string }
        return b.verification_key === 'k1' && b.verification_code === '1234'
          ? { body: { access_token: 't-ok' } }
          : { status: 422, body: { message: '验证码错误' } }
      }
      case 'GET /api/v1/user':
        return req.headers.Authorization === 'Bearer t-ok' ? { body: USER } : { status: 401, body: { message: '未登录' } }
      case 'DELETE /api/v1/authorizations/current':
        return { status: 204 }
      default:
        return { status: 404, body: { message: key } }
    }
  })
  return svc
}

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('store auth', () => {
  it('starts from storage and reads a broken stored user as none', () => {
    localStorage.setItem('quillora_token', 't-old')
    localStorage.setItem('quillora_user', '{not json')
    const auth = useAuthStore()
    expect([auth.token, auth.user, auth.isLoggedIn, auth.loading]).toEqual(['t-old', null, false, false])
  })

  it('signs in with a password: token, then user, into memory and storage; loading only while it runs', async () => {
    service()
    const auth = useAuthStore()
    const pending = auth.loginWithPassword('demo', 'pw')
    expect(auth.loading).toBe(true)
    await pending
    expect(auth.loading).toBe(false)
    expect(auth.isLoggedIn).toBe(true)
    expect(localStorage.getItem('quillora_token')).toBe('t-ok')
    expect(JSON.parse(localStorage.getItem('quillora_user')!)).toEqual(USER)
    expect(svc!.sent.map((r) => `${r.method} ${r.url}`)).toEqual(['POST /api/v1/authorizations', 'GET /api/v1/user'])
  })

  it.each([
    ['password', (a: ReturnType<typeof useAuthStore>) => a.loginWithPassword('demo', 'wrong'), '账号或密码错误'],
    ['text message', (a: ReturnType<typeof useAuthStore>) => a.loginWithSms('k1', '9999'), '验证码错误'],
  ])('a refused %s sign-in propagates, stores nothing and clears loading', async (_n, run, message) => {
    service()
    const auth = useAuthStore()
    const error = (await run(auth).catch((e: unknown) => e)) as { response?: { data?: { message?: string } } }
    expect(error.response?.data?.message).toBe(message)
    expect([auth.loading, auth.token, localStorage.getItem('quillora_token')]).toEqual([false, null, null])
  })

  it('signs in with a text-message key and code', async () => {
    service()
    const auth = useAuthStore()
    await auth.loginWithSms('k1', '1234')
    expect(svc!.sent[0]!.body).toEqual({ verification_key: 'k1', verification_code: '1234' })
    expect(auth.user).toEqual(USER)
  })

  it('keeps the token when the current-user call fails after it, with no user', async () => {
    service({ 'GET /api/v1/user': () => ({ status: 500, body: { message: '服务繁忙' } }) })
    const auth = useAuthStore()
    await expect(auth.loginWithPassword('demo', 'pw')).rejects.toBeTruthy()
    expect([auth.token, auth.user, auth.isLoggedIn, auth.loading]).toEqual(['t-ok', null, false, false])
    expect(localStorage.getItem('quillora_token')).toBe('t-ok')
  })

  it('signs in with a token from the QR flow without touching loading', async () => {
    service()
    const auth = useAuthStore()
    const pending = auth.loginWithToken('t-ok')
    expect(auth.loading).toBe(false)
    await pending
    expect(auth.isLoggedIn).toBe(true)
  })

  it('refresh: nothing without a token, a fresh user with one', async () => {
    service()
    const auth = useAuthStore()
    expect(await auth.refresh()).toBe(false)
    expect(svc!.sent).toHaveLength(0)

    await auth.loginWithToken('t-ok')
    auth.setUser({ ...USER, name: '旧名字' })
    expect(await auth.refresh()).toBe(true)
    expect(auth.user?.name).toBe('林墨')
  })

  it.each([
    ['a 401', () => ({ status: 401, body: { message: '未登录' } }), false],
    ['no network', () => new Error('offline'), true],
    ['a 500', () => ({ status: 500, body: { message: '服务繁忙' } }), true],
    ['a 503 without body', () => ({ status: 503 }), true],
    ['a malformed answer', () => ({ body: '<html>proxy</html>' }), true],
    ['an answer that is no user', () => ({ body: { name: '林墨' } }), true],
  ])('refresh under %s: only a refused token ends the session', async (_n, reply, kept) => {
    service()
    const auth = useAuthStore()
    await auth.loginWithToken('t-ok')
    svc!.restore()
    service({ 'GET /api/v1/user': reply })
    expect(await auth.refresh()).toBe(kept)
    const stored = [localStorage.getItem('quillora_token'), JSON.parse(localStorage.getItem('quillora_user') ?? 'null')]
    expect([auth.token, auth.user, auth.isLoggedIn]).toEqual(kept ? ['t-ok', USER, true] : [null, null, false])
    expect(stored).toEqual(kept ? ['t-ok', USER] : [null, null])
  })

  it('a late 401 for an older token leaves the session signed in meanwhile', async () => {
    let refuse!: (r: { status: number }) => void
    service()
    const auth = useAuthStore()
    await auth.loginWithToken('t-ok')
    svc!.restore()
    service({
      'GET /api/v1/user': (req) =>
        (req.headers.Authorization === 'Bearer t-new' ? { body: { ...USER, id: 2, name: '新账号' } } : new Promise((r) => (refuse = r))) as never,
    })
    const pending = auth.refresh()
    await vi.waitFor(() => expect(refuse).toBeTypeOf('function'))
    await auth.loginWithToken('t-new')
    refuse({ status: 401 })
    expect(await pending).toBe(true)
    expect([auth.token, auth.user?.name, localStorage.getItem('quillora_token')]).toEqual(['t-new', '新账号', 't-new'])
  })

  it('logout ends the session locally whatever the service answers, with a short time-out', async () => {
    service({ 'DELETE /api/v1/authorizations/current': () => ({ status: 500, body: { message: 'down' } }) })
    const auth = useAuthStore()
    await auth.loginWithToken('t-ok')
    await auth.logout()
    const del = svc!.sent.find((r) => r.method === 'DELETE')!
    expect(del.headers.Authorization).toBe('Bearer t-ok')
    expect(del.timeout).toBe(LOGOUT_TIMEOUT_MS)
    expect(LOGOUT_TIMEOUT_MS).toBeLessThan(30_000)
    expect([auth.token, auth.user, localStorage.getItem('quillora_token'), localStorage.getItem('quillora_user')]).toEqual([null, null, null, null])
  })

  it.each([
    ['no token', { token_type: 'Bearer' }],
    ['a blank token', { access_token: ' ' }],
    ['a token that is no text', { access_token: 42 }],
    ['an empty body', ''],
    ['null', null],
  ])('a sign-in answer with %s is a failed sign-in that says so and stores nothing', async (_n, body) => {
    service({ 'POST /api/v1/authorizations': () => ({ body }), 'POST /api/v1/authorizations/sms': () => ({ body }) })
    const auth = useAuthStore()
    for (const run of [() => auth.loginWithPassword('demo', 'pw'), () => auth.loginWithSms('k1', '1234')]) {
      const error = await run().catch((e: unknown) => e)
      expect(error).toBeInstanceOf(MalformedAnswerError)
      expect(failureText('登录', error)).toBe('登录失败：服务返回了无法识别的数据')
    }
    expect([auth.token, auth.loading, localStorage.getItem('quillora_token')]).toEqual([null, false, null])
    expect(svc!.sent.some((r) => r.url === '/api/v1/user')).toBe(false)
  })

  it('a current-user answer that is no user fails the sign-in', async () => {
    service({ 'GET /api/v1/user': () => ({ body: [USER] }) })
    const auth = useAuthStore()
    await expect(auth.loginWithToken('t-ok')).rejects.toBeInstanceOf(MalformedAnswerError)
    expect(auth.user).toBeNull()
  })

  it.each([
    ['a code answer without key', () => sendVerificationCode('13800138000'), { expired_at: 'x' }],
    ['a QR answer without data', () => createQrLogin('d'), { code: 200, message: 'ok' }],
    ['a QR answer with a ttl that is no number', () => createQrLogin('d'), { code: 200, data: { ticket: 't', qr_url: 'q', ttl_seconds: '120' } }],
    ['a QR answer without ticket', () => createQrLogin('d'), { code: 200, data: { qr_url: 'q', ttl_seconds: 120 } }],
    ['a poll answer without status', () => pollQrLogin('t'), { code: 200, data: {} }],
  ])('%s is malformed', async (_n, call, body) => {
    svc = fakeService(() => ({ body }))
    await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
  })
})
