/** The short text forms shared by the practice pages. */
import { formatDate } from '@/format'

const HOUR = 3600_000
const DAY = 24 * HOUR

/** The first n characters and "…" when longer; code points, so an emoji is never halved. */
export function truncateText(text: string | null | undefined, n: number): string {
  const chars = Array.from(text ?? '')
  return chars.length > n ? `${chars.slice(0, n).join('')}…` : chars.join('')
}

export function localDate(ms: number): string {
  return formatDate(ms)
}

/** Under a day whole hours (at least 1), under 30 days whole days, else the local date; unreadable: empty. */
export function relativeTime(iso: string | null | undefined, now: number): string {
  const at = iso ? Date.parse(iso) : NaN
  if (!Number.isFinite(at)) return ''
  const ago = now - at
  if (ago < DAY) return `${Math.max(1, Math.floor(ago / HOUR))} 小时前`
  if (ago < 30 * DAY) return `${Math.floor(ago / DAY)} 天前`
  return localDate(at)
}

/** "还剩 <d> 天", in the last day "还剩 <h> 小时", once past "已结束"; unreadable: empty. */
export function timeLeft(iso: string | null | undefined, now: number): string {
  const at = iso ? Date.parse(iso) : NaN
  if (!Number.isFinite(at)) return ''
  const left = at - now
  if (left < 0) return '已结束'
  const days = Math.floor(left / DAY)
  return days >= 1 ? `还剩 ${days} 天` : `还剩 ${Math.floor(left / HOUR)} 小时`
}

/** The date part of a deadline. */
export function deadlineDate(iso: string | null | undefined): string {
  const at = iso ? Date.parse(iso) : NaN
  return Number.isFinite(at) ? localDate(at) : ''
}

export function oneDecimal(n: number | null | undefined): string {
  return typeof n === 'number' && Number.isFinite(n) ? n.toFixed(1) : '0.0'
}

/** What an avatar without an image shows: the name's first character, else "?". */
export function avatarChar(name: string | null | undefined): string {
  return Array.from(name ?? '')[0] ?? '?'
}

export const difficultyText = (d: number | string | null | undefined) => `难度 ${d ?? ''}`
