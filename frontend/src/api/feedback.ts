import { http } from '@/http'
import { dataOf, dataOr, hasFields, itemsOf, numberField, paginationOf, pathId, type FieldSpec, type Pagination } from './types'
import { MalformedAnswerError } from '@/errors'

export type FeedbackType = 'bug' | 'feature' | 'suggestion' | 'question' | 'other'
export type FeedbackStatus = 'pending' | 'reviewing' | 'accepted' | 'rejected' | 'shipped' | 'duplicate'
export type FeedbackRewardType = 'none' | 'points'

export interface FeedbackTicket {
  id: number
  type: FeedbackType
  title: string
  description: string
  /** Image paths as the upload answered them. */
  screenshots: string[]
  status: FeedbackStatus
  reward_type: FeedbackRewardType
  reward_amount: number
  reward_paid: boolean
  reviewer_note: string
  app_platform: string
  app_version?: string | null
  os: string
  user?: { id?: number; name: string; avatar?: string }
  created_at: string
}

export interface FeedbackList {
  items: FeedbackTicket[]
  pagination: Pagination
}

export interface FeedbackStats {
  by_status: Partial<Record<FeedbackStatus, number>> & Record<string, number>
  by_type: Partial<Record<FeedbackType, number>> & Record<string, number>
  reward_total: Record<string, number>
  pending_count: number
}

export interface FeedbackFields {
  type: FeedbackType
  title: string
  description: string
  screenshots: string[]
  app_platform: string
  os: string
  app_version?: string
}

export interface AdminFeedbackFilter {
  status?: FeedbackStatus | ''
  type?: FeedbackType | ''
  q?: string
  per_page?: number
}

export interface FeedbackReview {
  status?: FeedbackStatus
  reward_type?: FeedbackRewardType
  reward_amount?: number
  reviewer_note?: string
}

/** What the image upload answers: `path`, else `data.path`, else `url`. */
export interface ImageUploadAnswer {
  path?: unknown
  url?: unknown
  data?: { path?: unknown } | null
}

export type ImagePurpose = 'feedback' | 'topic'

export const FEEDBACK_TICKET_SPEC: FieldSpec = {
  id: 'integer',
  type: 'string?',
  title: 'string?',
  description: 'string?',
  screenshots: 'array?',
  status: 'string?',
  reward_type: 'string?',
  reward_amount: 'number?',
  reward_paid: 'boolean?',
  reviewer_note: 'string?',
  app_platform: 'string?',
  app_version: 'string?',
  os: 'string?',
  user: 'object?',
  created_at: 'string?',
}

/** A list answer, never longer than the page that was asked for. */
function toList(body: unknown, perPage?: number): FeedbackList {
  const data = dataOr<unknown>(body, null)
  const items = itemsOf<FeedbackTicket>(data, FEEDBACK_TICKET_SPEC)
  return { items: perPage === undefined ? items : items.slice(0, Math.max(0, perPage)), pagination: paginationOf(data) }
}

function ticketOf(body: unknown): FeedbackTicket {
  const { ticket } = dataOf<{ ticket: unknown }>(body, { ticket: 'object' })
  if (!hasFields(ticket, FEEDBACK_TICKET_SPEC)) throw new MalformedAnswerError()
  return ticket as unknown as FeedbackTicket
}

function nonEmpty(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null
}

/** The stored image's path or address from an upload answer, or null when it names none. */
export function imagePathOf(answer: unknown): string | null {
  if (!answer || typeof answer !== 'object') return null
  const a = answer as ImageUploadAnswer
  return nonEmpty(a.path) ?? nonEmpty(a.data && typeof a.data === 'object' ? a.data.path : undefined) ?? nonEmpty(a.url)
}

/** Uploads one image as a multipart form (`image`, `type`); the client lets the browser set the boundary. */
export async function uploadImage(file: Blob, purpose: ImagePurpose, filename?: string): Promise<string | null> {
  const form = new FormData()
  if (filename !== undefined) form.append('image', file, filename)
  else form.append('image', file)
  form.append('type', purpose)
  const res = await http.post('/api/v1/images', form)
  return imagePathOf(res.data)
}

export function uploadFeedbackImage(file: File): Promise<string | null> {
  return uploadImage(file, 'feedback', file.name)
}

export async function listMyFeedback(perPage = 20): Promise<FeedbackList> {
  const res = await http.get('/api/mobile/feedback', { params: { per_page: perPage } })
  return toList(res.data, perPage)
}

export async function submitFeedback(fields: FeedbackFields): Promise<FeedbackTicket> {
  const body: Record<string, unknown> = {
    type: fields.type,
    title: fields.title,
    description: fields.description,
    screenshots: fields.screenshots,
    app_platform: fields.app_platform,
    os: fields.os,
  }
  if (fields.app_version) body.app_version = fields.app_version
  const res = await http.post('/api/mobile/feedback', body)
  return ticketOf(res.data)
}

export async function getFeedback(id: number): Promise<FeedbackTicket> {
  const res = await http.get(`/api/mobile/feedback/${pathId(id)}`)
  return ticketOf(res.data)
}

export async function listAdminFeedback(filter: AdminFeedbackFilter = {}): Promise<FeedbackList> {
  const params: Record<string, string | number> = {}
  if (filter.status) params.status = filter.status
  if (filter.type) params.type = filter.type
  if (filter.q && filter.q.trim()) params.q = filter.q.trim()
  if (filter.per_page !== undefined) params.per_page = filter.per_page
  const res = await http.get('/api/mobile/admin/feedback', { params })
  return toList(res.data, filter.per_page)
}

export async function getAdminFeedbackStats(): Promise<FeedbackStats> {
  const res = await http.get('/api/mobile/admin/feedback/stats')
  const data = dataOr<Partial<FeedbackStats>>(res.data, {})
  if (!hasFields(data, { by_status: 'object?', by_type: 'object?', reward_total: 'object?' })) throw new MalformedAnswerError()
  return {
    by_status: data.by_status ?? {},
    by_type: data.by_type ?? {},
    reward_total: data.reward_total ?? {},
    pending_count: numberField(data.pending_count),
  }
}

export async function reviewFeedback(id: number, fields: FeedbackReview): Promise<FeedbackTicket> {
  const body: Record<string, unknown> = {}
  for (const key of ['status', 'reward_type', 'reward_amount', 'reviewer_note'] as const) {
    if (fields[key] !== undefined) body[key] = fields[key]
  }
  const res = await http.patch(`/api/mobile/admin/feedback/${pathId(id)}`, body)
  return ticketOf(res.data)
}
