import { http } from '@/http'
import type { ApiEnvelope, User } from './types'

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

export async function createAuthorization(username: string, password: string): Promise<TokenAnswer> {
  return (await http.post<TokenAnswer>('/api/v1/authorizations', { username, password })).data
}

export async function sendVerificationCode(phone: string): Promise<VerificationKeyAnswer> {
  return (await http.post<VerificationKeyAnswer>('/api/v1/verificationCodes', { phone })).data
}

export async function createSmsAuthorization(verificationKey: string, verificationCode: string): Promise<TokenAnswer> {
  const body = { verification_key: verificationKey, verification_code: verificationCode }
  return (await http.post<TokenAnswer>('/api/v1/authorizations/sms', body)).data
}

export async function fetchCurrentUser(): Promise<User> {
  return (await http.get<User>('/api/v1/user')).data
}

export async function deleteCurrentAuthorization(options: { timeout?: number } = {}): Promise<void> {
  try {
    await http.delete('/api/v1/authorizations/current', options.timeout ? { timeout: options.timeout } : undefined)
  } catch {
    /* signing out completes locally whatever the service says */
  }
}

export async function createQrLogin(deviceLabel: string): Promise<QrLoginTicket> {
  const res = await http.post<ApiEnvelope<QrLoginTicket>>('/api/v1/qr-login/create', { device_label: deviceLabel })
  return res.data.data
}

export async function pollQrLogin(ticket: string): Promise<QrLoginPoll> {
  const res = await http.get<ApiEnvelope<QrLoginPoll>>('/api/v1/qr-login/poll', { params: { ticket } })
  return res.data.data
}
