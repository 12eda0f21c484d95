import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { checkedData, hasFields, isRecord, type User } from './types'

export interface TokenAnswer {
  access_token: string
}
export interface VerificationKeyAnswer {
  key: string
}
export type QrStatus = 'pending' | 'scanned' | 'confirmed' | 'used' | 'expired'
export interface QrLoginTicket {
  ticket: string
  qr_url: string
  ttl_seconds: number
}
export interface QrLoginPoll {
  status: QrStatus
  access_token?: string
}

/** A top-level text field that must be there and not blank, as the sign-in answers carry them. */
function requireText<T>(body: unknown, field: string): T {
  if (!isRecord(body) || typeof body[field] !== 'string' || body[field].trim() === '') throw new MalformedAnswerError()
  return body as T
}

export async function createAuthorization(username: string, password: string): Promise<TokenAnswer> {
  return requireText((await http.post<unknown>('/api/v1/authorizations', { username, password })).data, 'access_token')
}

export async function sendVerificationCode(phone: string): Promise<VerificationKeyAnswer> {
  return requireText((await http.post<unknown>('/api/v1/verificationCodes', { phone })).data, 'key')
}

export async function createSmsAuthorization(verificationKey: string, verificationCode: string): Promise<TokenAnswer> {
  const body = { verification_key: verificationKey, verification_code: verificationCode }
  return requireText((await http.post<unknown>('/api/v1/authorizations/sms', body)).data, 'access_token')
}

export async function fetchCurrentUser(): Promise<User> {
  const body = (await http.get<unknown>('/api/v1/user')).data
  if (!hasFields(body, { id: 'integer', name: 'string?', avatar: 'string?' })) throw new MalformedAnswerError()
  return body as unknown as User
}

export async function deleteCurrentAuthorization(options: { timeout?: number } = {}): Promise<void> {
  try {
    await http.delete('/api/v1/authorizations/current', options.timeout ? { timeout: options.timeout } : undefined)
  } catch {
    /* signing out completes locally whatever the service says */
  }
}

const isQrTicket = (data: unknown) =>
  hasFields(data, { ticket: 'string', qr_url: 'string', ttl_seconds: 'number' }) && data.ticket !== '' && data.qr_url !== ''
const isQrPoll = (data: unknown) => hasFields(data, { status: 'string', access_token: 'string?' })

export async function createQrLogin(deviceLabel: string): Promise<QrLoginTicket> {
  const res = await http.post<unknown>('/api/v1/qr-login/create', { device_label: deviceLabel })
  return checkedData<QrLoginTicket>(res.data, isQrTicket)
}

export async function pollQrLogin(ticket: string): Promise<QrLoginPoll> {
  const res = await http.get<unknown>('/api/v1/qr-login/poll', { params: { ticket } })
  return checkedData<QrLoginPoll>(res.data, isQrPoll)
}
