/**
 * The one place that turns numbers and dates into text the author reads. Always zh-CN: the system
 * locale of a desktop (C, en-US, ...) says nothing about how a Chinese-language author reads figures.
 */

export const LOCALE = 'zh-CN'

const countFormat = new Intl.NumberFormat(LOCALE)
const dateFormat = new Intl.DateTimeFormat(LOCALE)

/** Grouped by thousands: 2650000 → "2,650,000". Rounding is the caller's. */
export function formatCount(n: number): string {
  return countFormat.format(n)
}

/** The local calendar date: "2026/12/17", "2026/1/5"; empty for a time that cannot be read. */
export function formatDate(at: Date | number): string {
  const ms = typeof at === 'number' ? at : at.getTime()
  return Number.isFinite(ms) ? dateFormat.format(ms) : ''
}
