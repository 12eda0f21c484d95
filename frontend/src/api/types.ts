import { AuthorError, EnvelopeCodeError, MalformedAnswerError } from '@/errors'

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

/** "." and "..", also percent-encoded: segments a URL parser resolves into another path. */
export function isDotSegment(segment: string): boolean {
  return /^(\.|%2e){1,2}$/i.test(segment)
}

/** The text of a refused path segment; the router turns such addresses away before any page asks. */
export const BAD_SEGMENT_TEXT = '地址无效'

/** One path segment from a value, percent-encoded; empty and dot segments never reach the service. */
export function pathSegment(value: string): string {
  const encoded = encodeURIComponent(value)
  if (encoded === '' || isDotSegment(encoded)) throw new AuthorError(BAD_SEGMENT_TEXT)
  return encoded
}

/** An id for an API path: integers as they are, anything else as a checked segment. */
export function pathId(id: number | string): string {
  if (typeof id === 'number' && Number.isInteger(id)) return String(id)
  return pathSegment(String(id))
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

type FieldCheck = readonly [key: string, kind: FieldKind, optional: boolean]

// A list answer checks every entry against one spec: its fields are read once, not per entry.
const checksBySpec = new WeakMap<FieldSpec, readonly FieldCheck[]>()

function checksOf(spec: FieldSpec): readonly FieldCheck[] {
  let checks = checksBySpec.get(spec)
  if (!checks) {
    checks = Object.entries(spec).map(([key, wanted]): FieldCheck => {
      const optional = wanted.endsWith('?')
      return [key, (optional ? wanted.slice(0, -1) : wanted) as FieldKind, optional]
    })
    checksBySpec.set(spec, checks)
  }
  return checks
}

function passes(value: unknown, checks: readonly FieldCheck[]): value is Record<string, unknown> {
  if (!isRecord(value)) return false
  for (const [key, kind, optional] of checks) {
    const field = value[key]
    if (optional && (field === undefined || field === null)) continue
    if (!fieldMatches(field, kind)) return false
  }
  return true
}

/** True when `value` is an object whose fields hold what `spec` names. */
export function hasFields(value: unknown, spec: FieldSpec): value is Record<string, unknown> {
  return passes(value, checksOf(spec))
}

/** The body of a 2xx JSON answer; a bare list, text or nothing is no envelope. */
function envelopeOf(body: unknown): Record<string, unknown> {
  if (!isRecord(body)) throw new MalformedAnswerError()
  return body
}

function sameKind(value: unknown, like: unknown): boolean {
  if (like === null || like === undefined || isRecord(like)) return isRecord(value)
  if (Array.isArray(like)) return Array.isArray(value)
  if (typeof like === 'number') return typeof value === 'number' && Number.isFinite(value)
  return typeof value === typeof like
}

/**
 * `data` of an envelope whose payload is optional, or `fallback` when it carries none. `data` of
 * another kind than the fallback (a list where an object is read, text where a list is) is
 * malformed; with a `null` fallback `data` must be an object.
 */
export function dataOr<T>(body: unknown, fallback: T): T {
  const data = envelopeOf(body).data
  if (data === undefined || data === null) return fallback
  if (!sameKind(data, fallback)) throw new MalformedAnswerError()
  return data as T
}

/** `data` that the call returns: an object holding what `spec` names, else malformed. */
export function dataOf<T>(body: unknown, spec: FieldSpec = {}): T {
  const data = envelopeOf(body).data
  if (!hasFields(data, spec)) throw new MalformedAnswerError()
  return data as T
}

/**
 * `items` of a list answer's `data`. Missing `items` reads as an empty list; `data` that is no
 * object, `items` that is no list, or an entry whose fields break `spec` is malformed, so a page
 * shows its failure instead of an empty list or "[object Object]".
 */
export function itemsOf<T>(data: unknown, spec: FieldSpec = {}): T[] {
  if (!isRecord(data)) throw new MalformedAnswerError()
  return listField<T>(data.items, spec)
}

/** A list held in a field: absent reads as empty; anything but a list of objects matching `spec` is malformed. */
export function listField<T>(value: unknown, spec: FieldSpec = {}): T[] {
  if (value === undefined || value === null) return []
  if (!Array.isArray(value)) throw new MalformedAnswerError()
  const checks = checksOf(spec)
  if (!value.every((entry) => passes(entry, checks))) throw new MalformedAnswerError()
  return value as T[]
}

/** A number held in a field: absent reads as `fallback`; anything but a finite number is malformed. */
export function numberField(value: unknown, fallback = 0): number {
  if (value === undefined || value === null) return fallback
  if (typeof value !== 'number' || !Number.isFinite(value)) throw new MalformedAnswerError()
  return value
}

const PAGINATION_SPEC: FieldSpec = { current_page: 'integer?', total: 'integer?', last_page: 'integer?' }

/** `pagination` of a list answer's `data`; absent fields read as the empty pagination's. */
export function paginationOf(data: unknown): Pagination {
  const p = isRecord(data) ? data.pagination : undefined
  if (p === undefined || p === null) return { ...EMPTY_PAGINATION }
  if (!hasFields(p, PAGINATION_SPEC)) throw new MalformedAnswerError()
  return {
    current_page: (p.current_page as number | null | undefined) ?? EMPTY_PAGINATION.current_page,
    total: (p.total as number | null | undefined) ?? EMPTY_PAGINATION.total,
    last_page: (p.last_page as number | null | undefined) ?? EMPTY_PAGINATION.last_page,
  }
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
