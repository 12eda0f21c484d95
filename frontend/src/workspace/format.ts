/** Character counts and relative times as the shelf shows them. */
import { formatCount, formatDate } from '@/format'

/** From 10,000 up in 万 with one decimal; below, grouped by thousands. */
export function formatChars(value: number | null | undefined): string {
  const n = Number.isFinite(value) ? (value as number) : 0
  if (n >= 10_000) return `${(n / 10_000).toFixed(1)} 万`
  return formatCount(Math.trunc(n))
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** "<n> 分钟前" / "<n> 小时前" / "<n> 天前", else the date; empty for a time that cannot be read. */
export function relativeTime(iso: string | null | undefined, now: number): string {
  if (!iso) return ''
  const at = Date.parse(iso)
  if (!Number.isFinite(at)) return ''
  const elapsed = now - at
  if (elapsed < HOUR) return `${Math.max(1, Math.floor(elapsed / MINUTE))} 分钟前`
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)} 小时前`
  if (elapsed < 30 * DAY) return `${Math.floor(elapsed / DAY)} 天前`
  return formatDate(at)
}
