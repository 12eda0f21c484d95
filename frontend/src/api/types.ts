import { EnvelopeCodeError, MalformedAnswerError } from '@/errors'

/** Shapes shared by every service area. */
export interface ApiEnvelope<T = unknown> {
  code: number
  message: string
  data: T
}

export interface Pagination {
  current_page: number
  total: number
  last_page: number
}

export const EMPTY_PAGINATION: Readonly<Pagination> = Object.freeze({ current_page: 1, total: 0, last_page: 1 })

export interface User {
  id: number
  name: string
  avatar: string
  is_author: boolean
  is_admin: boolean
}

export interface UserBrief {
  id: number
  name: string
  avatar: string
}

/** `data` of an envelope, or the fallback when it is missing. */
export function dataOr<T>(body: unknown, fallback: T): T {
  const data = (body as ApiEnvelope<T> | null | undefined)?.data
  return data === undefined || data === null ? fallback : data
}

/** `items` of a list answer, an empty array when missing. */
export function itemsOf<T>(data: unknown): T[] {
  const items = (data as { items?: unknown } | null | undefined)?.items
  return Array.isArray(items) ? (items as T[]) : []
}

export function paginationOf(data: unknown): Pagination {
  const p = (data as { pagination?: Partial<Pagination> } | null | undefined)?.pagination
  return { ...EMPTY_PAGINATION, ...(p ?? {}) }
}

/** An id for an API path: integers as they are, anything else percent-encoded. */
export function pathId(id: number | string): string {
  if (typeof id === 'number' && Number.isInteger(id)) return String(id)
  return encodeURIComponent(String(id))
}

/** A plain JSON object (not null, not an array). */
export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value)
}

/** What a field must hold; a trailing "?" also allows it to be absent or null. */
type FieldKind = 'string' | 'number' | 'integer' | 'boolean' | 'array' | 'object'
export type FieldSpec = Record<string, FieldKind | `${FieldKind}?`>

function fieldMatches(value: unknown, kind: FieldKind): boolean {
  switch (kind) {
    case 'string':
      return typeof value === 'string'
    case 'number':
      return typeof value === 'number' && Number.isFinite(value)
    case 'integer':
      return Number.isSafeInteger(value)
    case 'boolean':
      return typeof value === 'boolean'
    case 'array':
      return Array.isArray(value)
    case 'object':
      return isRecord(value)
  }
}

/** True when `value` is an object whose fields hold what `spec` names. */
export function hasFields(value: unknown, spec: FieldSpec): value is Record<string, unknown> {
  if (!isRecord(value)) return false
  return Object.entries(spec).every(([key, wanted]) => {
    const optional = wanted.endsWith('?')
    const field = value[key]
    if (optional && (field === undefined || field === null)) return true
    return fieldMatches(field, (optional ? wanted.slice(0, -1) : wanted) as FieldKind)
  })
}

/**
 * `data` of a 2xx envelope, checked once at the API module so pages never read a half answer.
 * A body that is no envelope, a `code` that is not a number, or `data` that fails `isShape`
 * throws `MalformedAnswerError`; a numeric `code` other than 200 throws `EnvelopeCodeError`.
 */
export function checkedData<T>(body: unknown, isShape: (data: unknown) => boolean): T {
  if (!isRecord(body)) throw new MalformedAnswerError()
  if (body.code !== undefined) {
    if (typeof body.code !== 'number') throw new MalformedAnswerError()
    if (body.code !== 200) throw new EnvelopeCodeError(body.code, body.message)
  }
  if (!isShape(body.data)) throw new MalformedAnswerError()
  return body.data as T
}
