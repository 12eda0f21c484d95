import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const control = async (path: string, body?: unknown) => {
  const res = await fetch(c.service.origin + path, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return res.json() as Promise<any>
}

describe('sign-in calls', () => {
  it('signs in with account or phone and a password; refuses wrong ones with a message', async () => {
    for (const username of ['demo', '13800138000']) {
      const r = await c.call('POST', '/api/v1/authorizations', { username, password: 'quillora123' }, { token: null })
      expect(r.status).toBe(200)
      const me = await c.call('GET', '/api/v1/user', undefined, { token: r.body.access_token })
      expect(me.body).toMatchObject({ id: 1, name: '林墨' })
    }
    const wrong = await c.call('POST', '/api/v1/authorizations', { username: 'demo', password: 'nope' }, { token: null })
    expect([wrong.status, wrong.body.message]).toEqual([401, '账号或密码错误'])
  })

  it('creates an account for an unknown number and spends each code once', async () => {
    const phone = '13712345678'
    const sent = await c.call('POST', '/api/v1/verificationCodes', { phone }, { token: null })
    expect(sent.body.key).toMatch(/^vk_/)
    const { code } = await control(`/__control/sms/latest?phone=${phone}`)
    const bad = await c.call('POST', '/api/v1/authorizations/sms', { verification_key: sent.body.key, verification_code: code === '0000' ? '1111' : '0000' }, { token: null })
    expect([bad.status, bad.body.message]).toEqual([422, '验证码错误'])
    const ok = await c.call('POST', '/api/v1/authorizations/sms', { verification_key: sent.body.key, verification_code: code }, { token: null })
    const me = await c.call('GET', '/api/v1/user', undefined, { token: ok.body.access_token })
    expect(me.body).toMatchObject({ name: '作者5678', is_author: false })
    const again = await c.call('POST', '/api/v1/authorizations/sms', { verification_key: sent.body.key, verification_code: code }, { token: null })
    expect(again.status).toBe(422)
    expect((await c.call('POST', '/api/v1/verificationCodes', { phone: '12012345678' }, { token: null })).status).toBe(422)
  })

  it('walks a QR ticket from pending to a one-time token, and expires it on the service clock', async () => {
    const created = await c.call('POST', '/api/v1/qr-login/create', { device_label: '桌面端' }, { token: null })
    const { ticket, ttl_seconds } = created.body.data
    expect(ttl_seconds).toBe(120)
    const poll = () => c.call('GET', `/api/v1/qr-login/poll?ticket=${ticket}`, undefined, { token: null })
    expect((await poll()).body.data).toEqual({ status: 'pending' })
    await control(`/__control/qr/${ticket}`, { status: 'scanned' })
    expect((await poll()).body.data).toEqual({ status: 'scanned' })
    await control(`/__control/qr/${ticket}`, { status: 'confirmed' })
    const confirmed = (await poll()).body.data
    expect(confirmed.status).toBe('confirmed')
    expect((await c.call('GET', '/api/v1/user', undefined, { token: confirmed.access_token })).body.id).toBe(1)
    expect((await poll()).body.data).toEqual({ status: 'used' })

    const second = (await c.call('POST', '/api/v1/qr-login/create', {}, { token: null })).body.data
    c.service.state.clock.advance(120_000)
    expect((await c.call('GET', `/api/v1/qr-login/poll?ticket=${second.ticket}`, undefined, { token: null })).body.data).toEqual({ status: 'expired' })
  })

  it('ends only the current session on sign-out', async () => {
    const other = c.service.state.issueToken(1)
    expect((await c.call('DELETE', '/api/v1/authorizations/current')).status).toBe(204)
    expect((await c.call('GET', '/api/v1/user')).status).toBe(401)
    expect((await c.call('GET', '/api/v1/user', undefined, { token: other })).status).toBe(200)
  })

  it('honours a token handed back after a reset, only for its own user', async () => {
    const { token } = (await control('/__control/token', { userId: 1 }))
    await control('/__control/reset', {})
    expect((await c.call('GET', '/api/v1/user', undefined, { token })).status).toBe(401)
    const again = (await control('/__control/token', { userId: 1, token }))
    expect(again.token).toBe(token)
    expect((await c.call('GET', '/api/v1/user', undefined, { token })).body).toMatchObject({ id: 1 })
    const other = (await control('/__control/token', { userId: 2, token }))
    expect(other.token).not.toBe(token)
  })
})
