import type { RevenueConfig } from '@/api/books'

/** Share of the chapter target written, 0..100; 0 without a target. */
export function progressPercent(chapterWords: number, target: number): number {
  if (!(target > 0)) return 0
  return Math.round(Math.min(100, (Math.max(0, chapterWords) / target) * 100))
}

const MIN_ACTIVE_SECONDS = 6

/** Characters per active minute; 0 while the visit has been active for only a few seconds. */
export function speedPerMinute(sessionWords: number, activeSeconds: number): number {
  if (activeSeconds < MIN_ACTIVE_SECONDS) return 0
  return Math.round(sessionWords / (activeSeconds / 60))
}

/** "59s", "1分", "1时2分". */
export function formatDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds))
  if (s < 60) return `${s}s`
  const minutes = Math.floor(s / 60)
  if (minutes < 60) return `${minutes}分`
  return `${Math.floor(minutes / 60)}时${minutes % 60}分`
}

export const formatAmount = (amount: number): string => (Number.isFinite(amount) ? amount : 0).toFixed(2)

/** The ring's circle: radius 42 in a 100 × 100 box. */
export const RING_CIRCUMFERENCE = 2 * Math.PI * 42

export function ringOffset(percent: number): number {
  return RING_CIRCUMFERENCE * (1 - percent / 100)
}

export type RevenueMode = RevenueConfig['mode']
export type RevenueField = Exclude<keyof RevenueConfig, 'mode'>

export interface RevenueModeInfo {
  mode: RevenueMode
  label: string
  description: string
  fields: RevenueField[]
}

export const REVENUE_MODES: readonly RevenueModeInfo[] = [
  {
    mode: 'flat',
    label: '千字买断',
    description: '按千字单价直接结算，不看订阅。常见于签约买断、版权方约稿。',
    fields: ['flat_price_per_kword'],
  },
  {
    mode: 'share',
    label: '千字+分成',
    description: '千字订阅价 × 均订 × 作者分成。在线连载最主流的算法。',
    fields: ['share_price_per_kword', 'share_avg_subs', 'share_split_percent'],
  },
  {
    mode: 'mixed',
    label: '混合',
    description: '前 N 字按千字买断，剩余字数走分成。适合签约后期发分成的合约。',
    fields: ['flat_price_per_kword', 'share_price_per_kword', 'share_avg_subs', 'share_split_percent', 'mixed_flat_words'],
  },
]

export interface RevenueFieldInfo {
  label: string
  min: number
  max?: number
  step: number
}

export const REVENUE_FIELDS: Readonly<Record<RevenueField, RevenueFieldInfo>> = {
  flat_price_per_kword: { label: '千字买断价（元）', min: 0, step: 1 },
  share_price_per_kword: { label: '千字订阅价（元）', min: 0, step: 0.01 },
  share_avg_subs: { label: '估算均订（人）', min: 0, step: 100 },
  share_split_percent: { label: '作者分成（%）', min: 0, max: 100, step: 5 },
  mixed_flat_words: { label: '买断段字数（之后走分成）', min: 0, step: 1000 },
}

export function modeInfo(mode: unknown): RevenueModeInfo {
  return REVENUE_MODES.find((m) => m.mode === mode) ?? REVENUE_MODES[1]!
}

/** The card's line under the estimate, describing the saved terms. */
export function revenueNote(config: RevenueConfig): string {
  switch (config.mode) {
    case 'flat':
      return `千字买断 ¥${config.flat_price_per_kword}`
    case 'share':
      return `千字 ¥${config.share_price_per_kword} × 均订 ${config.share_avg_subs} × 分成 ${config.share_split_percent}%`
    case 'mixed':
      return `前 ${config.mixed_flat_words} 字买断 ¥${config.flat_price_per_kword}/千字 + 后续分成`
    default:
      return ''
  }
}

/**
 * A field's value as the terms keep it: a number, an emptied or unreadable field as 0, never below the
 * field's minimum nor above its maximum.
 */
export function fieldValue(field: RevenueField, raw: unknown): number {
  const n = typeof raw === 'number' ? raw : typeof raw === 'string' && raw.trim() !== '' ? Number(raw) : NaN
  const info = REVENUE_FIELDS[field]
  if (!Number.isFinite(n)) return info.min
  return Math.min(info.max ?? Number.POSITIVE_INFINITY, Math.max(info.min, n))
}

/** Terms with every field made a number within its bounds; what the dialog saves. */
export function cleanTerms(config: RevenueConfig): RevenueConfig {
  const out = { mode: config.mode } as RevenueConfig
  for (const field of Object.keys(REVENUE_FIELDS) as RevenueField[]) out[field] = fieldValue(field, config[field])
  return out
}
