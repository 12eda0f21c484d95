import { isDotSegment } from '@/api/types'

/** A route param or query value as a number; null when it is missing or no number. */
export function routeNumber(value: unknown): number | null {
  const raw = Array.isArray(value) ? value[0] : value
  if (raw === undefined || raw === null || raw === '') return null
  const n = Number(raw)
  return Number.isFinite(n) ? n : null
}

/**
 * The editor's query for a book created a moment ago: the author was promised its first chapter,
 * so the editor makes one when the service made none.
 */
export const NEW_BOOK_QUERY = 'new_book'

/** A record id as an address spells it: a positive decimal integer ("12"), else null ("1e3", "0x10", "-1", "..", "012"). */
export function routeId(value: unknown): number | null {
  const raw = Array.isArray(value) ? value[0] : value
  if (typeof raw !== 'string' || !/^[1-9][0-9]*$/.test(raw)) return null
  const n = Number(raw)
  return Number.isSafeInteger(n) ? n : null
}

/** Whether a route value may become one path segment of a service call: never empty or a dot segment. */
export function isRouteSegment(value: unknown): boolean {
  const raw = Array.isArray(value) ? value[0] : value
  return typeof raw === 'string' && raw.trim() !== '' && !isDotSegment(raw) && !/[/\\?#\u0000-\u001f]/.test(raw)
}


/**
 * Per route, its params that name records (`ids`), those that name a record or "0" for none
 * (`idsOrNone`), and those that become a path segment (`segments`).
 */
const ROUTE_PARAMS: Readonly<
  Record<string, { ids?: readonly string[]; idsOrNone?: readonly string[]; segments?: readonly string[] }>
> = {
  outlineDetail: { ids: ['id'] },
  editor: { ids: ['bookId', 'chapterId'] },
  notebook: { ids: ['bookId'] },
  customNotebook: { ids: ['id'] },
  roomDetail: { ids: ['id'] },
  worldbuild: { ids: ['bookId'] },
  practiceType: { segments: ['url'] },
  practiceWrite: { ids: ['practiceId'] },
  practiceTopic: { ids: ['topicId'] },
  // The overlay window starts on room 0: no room yet.
  overlay: { idsOrNone: ['id'] },
}

const given = (value: unknown) => value !== undefined && value !== '' && !(Array.isArray(value) && value.length === 0)

/**
 * Whether a route's params are ones its page can open; the router refuses the others before any
 * page sends them to the service. An optional param left out is fine.
 */
export function routeParamsValid(name: unknown, params: Record<string, unknown>): boolean {
  const rule = typeof name === 'string' ? ROUTE_PARAMS[name] : undefined
  if (!rule) return true
  return (
    (rule.ids ?? []).every((key) => !given(params[key]) || routeId(params[key]) !== null) &&
    (rule.idsOrNone ?? []).every((key) => !given(params[key]) || params[key] === '0' || routeId(params[key]) !== null) &&
    (rule.segments ?? []).every((key) => !given(params[key]) || isRouteSegment(params[key]))
  )
}

/** What a refused address shows in place of its page. */
export function notFoundText(name: unknown): string {
  if (name === 'practiceTopic') return '作品不存在或已删除'
  if (name === 'practiceWrite') return '练习不存在'
  return '页面不存在'
}
