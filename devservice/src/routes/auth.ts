import { randomBytes, randomInt } from 'node:crypto'
import { fail, ok, type Router } from '../router.js'
import type { State, UserRecord } from '../state.js'

const PHONE_RE = /^1[3-9]\d{9}$/
const CODE_TTL_MS = 5 * 60_000
const RESEND_GAP_MS = 60_000
const MAX_CODE_ATTEMPTS = 5
export const QR_TTL_SECONDS = 120

interface SmsCode {
  key: string
  phone: string
  code: string
  sent_at: number
  expires_at: number
  attempts: number
  used: boolean
}

type QrStatus = 'pending' | 'scanned' | 'confirmed' | 'used' | 'expired'

interface QrTicket {
  ticket: string
  device_label: string
  status: QrStatus
  created_at: number
  expires_at: number
  user_id: number | null
}

interface AuthArea {
  codes: SmsCode[]
  tickets: Map<string, QrTicket>
  qrTtlSeconds: number
}

const authArea = {
  name: 'auth',
  seed: (): AuthArea => ({ codes: [], tickets: new Map(), qrTtlSeconds: QR_TTL_SECONDS }),
}

function tokenAnswer(state: State, userId: number) {
  return { status: 200, body: { access_token: state.issueToken(userId), token_type: 'Bearer', expires_in: 30 * 24 * 3600 } }
}

function userByPhone(state: State, phone: string): UserRecord | undefined {
  return state.users.find((u) => u.phone === phone)
}

/** A ticket's status as of now: the service's own clock expires a code nobody confirmed. */
function current(state: State, t: QrTicket): QrTicket {
  if ((t.status === 'pending' || t.status === 'scanned') && state.clock.now() >= t.expires_at) t.status = 'expired'
  return t
}

export function registerAuth(api: Router, control: Router): void {
  api.post(
    '/api/v1/authorizations',
    ({ state, body }) => {
      const username = typeof body?.username === 'string' ? body.username.trim() : ''
      const password = typeof body?.password === 'string' ? body.password : ''
      if (!username || !password) return fail(422, '请填写账号和密码')
      const user = state.users.find((u) => u.username === username || u.phone === username)
      if (!user || user.password !== password) return fail(401, '账号或密码错误')
      return tokenAnswer(state, user.id)
    },
    { public: true },
  )

  api.post(
    '/api/v1/verificationCodes',
    ({ state, body }) => {
      const phone = typeof body?.phone === 'string' ? body.phone.trim() : ''
      if (!PHONE_RE.test(phone)) return fail(422, '手机号格式不正确')
      const area = state.area(authArea)
      const now = state.clock.now()
      const last = area.codes.filter((c) => c.phone === phone).at(-1)
      if (last && now - last.sent_at < RESEND_GAP_MS) return fail(429, '发送太频繁，请稍后再试')
      const code: SmsCode = {
        key: `vk_${randomBytes(12).toString('hex')}`,
        phone,
        code: String(randomInt(0, 10_000)).padStart(4, '0'),
        sent_at: now,
        expires_at: now + CODE_TTL_MS,
        attempts: 0,
        used: false,
      }
      area.codes.push(code)
      state.onTextMessage?.(phone, `验证码 ${code.code}`)
      return { status: 200, body: { key: code.key, expired_at: new Date(code.expires_at).toISOString() } }
    },
    { public: true },
  )

  api.post(
    '/api/v1/authorizations/sms',
    ({ state, body }) => {
      const key = typeof body?.verification_key === 'string' ? body.verification_key : ''
      const given = typeof body?.verification_code === 'string' ? body.verification_code.trim() : String(body?.verification_code ?? '')
      if (!key || !given) return fail(422, '请填写验证码')
      const entry = state.area(authArea).codes.find((c) => c.key === key)
      if (!entry || entry.used || state.clock.now() > entry.expires_at) return fail(422, '验证码已失效，请重新获取')
      if (entry.attempts >= MAX_CODE_ATTEMPTS) return fail(422, '验证码错误次数过多，请重新获取')
      if (entry.code !== given) {
        entry.attempts++
        return fail(422, '验证码错误')
      }
      entry.used = true
      let user = userByPhone(state, entry.phone)
      if (!user) {
        // An unknown number signs up on the spot.
        user = {
          id: state.nextId('user', 100),
          name: `作者${entry.phone.slice(-4)}`,
          avatar: '',
          is_author: false,
          is_admin: false,
          username: `u${entry.phone}`,
          phone: entry.phone,
          password: randomBytes(16).toString('hex'),
        }
        state.users.push(user)
      }
      return tokenAnswer(state, user.id)
    },
    { public: true },
  )

  api.delete('/api/v1/authorizations/current', ({ state, req }) => {
    const auth = req.headers.authorization ?? ''
    state.tokens.delete(auth.slice('Bearer '.length))
    return { status: 204 }
  })

  api.post(
    '/api/v1/qr-login/create',
    ({ state, body, origin }) => {
      const area = state.area(authArea)
      const now = state.clock.now()
      const ticket: QrTicket = {
        ticket: `qr_${randomBytes(12).toString('hex')}`,
        device_label: typeof body?.device_label === 'string' ? body.device_label.slice(0, 60) : '',
        status: 'pending',
        created_at: now,
        expires_at: now + area.qrTtlSeconds * 1000,
        user_id: null,
      }
      area.tickets.set(ticket.ticket, ticket)
      return ok({ ticket: ticket.ticket, qr_url: `${origin}/qr-login?ticket=${ticket.ticket}`, ttl_seconds: area.qrTtlSeconds })
    },
    { public: true },
  )

  api.get(
    '/api/v1/qr-login/poll',
    ({ state, query }) => {
      const t = state.area(authArea).tickets.get(query.get('ticket') ?? '')
      if (!t) return fail(404, '二维码不存在')
      current(state, t)
      if (t.status === 'confirmed' && t.user_id !== null) {
        // The token is handed out once; later polls see "used".
        t.status = 'used'
        return ok({ status: 'confirmed', access_token: state.issueToken(t.user_id) })
      }
      return ok({ status: t.status })
    },
    { public: true },
  )

  // Test controls: read the code a phone was sent, act as the phone app on a QR ticket.
  control.get('/__control/sms/latest', ({ state, query }) => {
    const phone = query.get('phone') ?? ''
    const entry = state.area(authArea).codes.filter((c) => !phone || c.phone === phone).at(-1)
    if (!entry) return { status: 404, body: { error: 'no code sent' } }
    return { status: 200, body: { phone: entry.phone, code: entry.code, key: entry.key, used: entry.used } }
  })

  control.get('/__control/qr/latest', ({ state }) => {
    const tickets = [...state.area(authArea).tickets.values()]
    const t = tickets.at(-1)
    if (!t) return { status: 404, body: { error: 'no ticket' } }
    return { status: 200, body: { ...current(state, t), count: tickets.length } }
  })

  control.post('/__control/qr/config', ({ state, body }) => {
    const ttl = Number(body?.ttl_seconds)
    if (!Number.isInteger(ttl) || ttl < 1) return { status: 400, body: { error: 'ttl_seconds must be a positive integer' } }
    state.area(authArea).qrTtlSeconds = ttl
    return { status: 200, body: { ttl_seconds: ttl } }
  })

  control.post('/__control/qr/:ticket', ({ state, params, body }) => {
    const t = state.area(authArea).tickets.get(params.ticket ?? '')
    if (!t) return { status: 404, body: { error: 'no such ticket' } }
    const status = body?.status as QrStatus
    if (!['pending', 'scanned', 'confirmed', 'used', 'expired'].includes(status)) {
      return { status: 400, body: { error: 'status must be pending, scanned, confirmed, used or expired' } }
    }
    t.status = status
    if (status === 'confirmed') {
      const userId = Number(body?.userId ?? 1)
      if (!state.user(userId)) return { status: 404, body: { error: 'no such user' } }
      t.user_id = userId
    }
    return { status: 200, body: t }
  })
}
