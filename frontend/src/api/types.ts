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
