import { formatCount, formatDate } from '@/format'
import { safeFileName } from '@/share/fileNames'

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

function parsed(iso: string | null | undefined): number {
  return iso ? Date.parse(iso) : Number.NaN
}

/** The hub's times: whole hours under a day (0 within the first hour), whole days under 30, else the date. */
export function hubWhen(iso: string | null | undefined, now: number): string {
  const at = parsed(iso)
  if (!Number.isFinite(at)) return ''
  const ago = Math.max(0, now - at)
  if (ago < DAY) return `${Math.floor(ago / HOUR)} 小时前`
  if (ago < 30 * DAY) return `${Math.floor(ago / DAY)} 天前`
  return formatDate(at)
}

/** The note list's times: "刚刚" under a minute, then minutes, hours and days, else the date. */
export function noteWhen(iso: string | null | undefined, now: number): string {
  const at = parsed(iso)
  if (!Number.isFinite(at)) return ''
  const ago = Math.max(0, now - at)
  if (ago < MINUTE) return '刚刚'
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)} 分钟前`
  if (ago < DAY) return `${Math.floor(ago / HOUR)} 小时前`
  if (ago < 30 * DAY) return `${Math.floor(ago / DAY)} 天前`
  return formatDate(at)
}

export const UNTITLED_NOTE = '（无标题）'

export function noteTextFileName(title: string | null | undefined): string {
  return `${safeFileName(title, '未命名笔记')}.txt`
}

export function noteImageFileName(title: string | null | undefined): string {
  return `${safeFileName(title, '笔记')}-长图.png`
}

/** Numbers grouped by thousands ("12,345"). */
export function groupedCount(n: number | null | undefined): string {
  return formatCount(Number(n) || 0)
}
