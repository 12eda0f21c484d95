import { describe, expect, it } from 'vitest'
import { DEFAULT_REVENUE_CONFIG, estimateRevenue, type RevenueConfig } from '@/api/books'
import {
  cleanTerms,
  fieldValue,
  formatAmount,
  formatDuration,
  modeInfo,
  progressPercent,
  revenueNote,
  speedPerMinute,
} from '@/components/tool-dock/stats/statsFigures'
import { createRevenueTerms, type RevenueTermsApi } from '@/components/tool-dock/stats/revenueTerms'

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

describe('statistics figures', () => {
  it.each([
    [1500, 3000, 50],
    [4500, 3000, 100],
    [1500, 0, 0],
    [1, 3000, 0],
    [2, 300, 1],
  ])('progress of %i written towards %i is %i %%', (words, target, percent) => {
    expect(progressPercent(words, target)).toBe(percent)
  })

  it.each([
    [300, 5, 0],
    [300, 6, 3000],
    [300, 120, 150],
    [0, 600, 0],
  ])('speed of %i characters over %i active seconds is %i', (words, seconds, speed) => {
    expect(speedPerMinute(words, seconds)).toBe(speed)
  })

  it.each([
    [0, '0s'],
    [59, '59s'],
    [61, '1分'],
    [3599, '59分'],
    [3600, '1时0分'],
    [3725, '1时2分'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text)
  })

  it('estimates the default terms on 100,000 characters as 90000.00', () => {
    expect(formatAmount(estimateRevenue(DEFAULT_REVENUE_CONFIG, 100_000))).toBe('90000.00')
  })

  it('labels and describes each mode, an unknown mode as the share mode without a note', () => {
    const terms: RevenueConfig = { ...DEFAULT_REVENUE_CONFIG, mixed_flat_words: 200_000 }
    expect(revenueNote({ ...terms, mode: 'flat' })).toBe('千字买断 ¥50')
    expect(revenueNote(terms)).toBe('千字 ¥0.05 × 均订 30000 × 分成 60%')
    expect(revenueNote({ ...terms, mode: 'mixed' })).toBe('前 200000 字买断 ¥50/千字 + 后续分成')
    const odd = { ...terms, mode: 'barter' } as unknown as RevenueConfig
    expect(revenueNote(odd)).toBe('')
    expect(modeInfo(odd.mode).label).toBe('千字+分成')
    expect(estimateRevenue(odd, 100_000)).toBe(0)
  })

  it('keeps the fields numbers: emptied as 0, never negative, the share within 0..100', () => {
    expect(fieldValue('share_avg_subs', null)).toBe(0)
    expect(fieldValue('share_avg_subs', '')).toBe(0)
    expect(fieldValue('flat_price_per_kword', -3)).toBe(0)
    expect(fieldValue('share_split_percent', 140)).toBe(100)
    expect(fieldValue('share_price_per_kword', '0.08')).toBe(0.08)
    const emptied = { ...DEFAULT_REVENUE_CONFIG, share_avg_subs: null } as unknown as RevenueConfig
    const cleaned = cleanTerms(emptied)
    expect(cleaned.share_avg_subs).toBe(0)
    expect(estimateRevenue(cleaned, 100_000)).toBe(0)
    expect(Object.values(cleaned).every((v) => typeof v === 'string' || Number.isFinite(v))).toBe(true)
  })
})

describe('royalty terms of a book', () => {
  it('shows the default while a book has none or its load fails', async () => {
    const api: RevenueTermsApi = {
      get: async (id) => {
        if (id === 2) throw new Error('网络错误')
        return { ...DEFAULT_REVENUE_CONFIG, mode: 'flat' }
      },
      save: async (_id, c) => c,
    }
    const revenue = createRevenueTerms(api)
    await revenue.load(1)
    expect(revenue.terms.value.mode).toBe('flat')
    await revenue.load(2)
    expect(revenue.terms.value).toEqual(DEFAULT_REVENUE_CONFIG)
    await revenue.load(0)
    expect(revenue.book.value).toBeNull()
  })

  it('drops a late load of the previous book and a save answered after a switch', async () => {
    const first = deferred<RevenueConfig>()
    const saved = deferred<RevenueConfig>()
    const api: RevenueTermsApi = {
      get: (id) => (id === 1 ? first.promise : Promise.resolve({ ...DEFAULT_REVENUE_CONFIG, share_avg_subs: 7 })),
      save: () => saved.promise,
    }
    const revenue = createRevenueTerms(api)
    const loadingFirst = revenue.load(1)
    await revenue.load(2)
    first.resolve({ ...DEFAULT_REVENUE_CONFIG, mode: 'flat' })
    await loadingFirst
    expect(revenue.terms.value.share_avg_subs).toBe(7)
    expect(revenue.terms.value.mode).toBe('share')

    const saving = revenue.save(2, { ...DEFAULT_REVENUE_CONFIG, mode: 'mixed' })
    await revenue.load(1).catch(() => undefined)
    saved.resolve({ ...DEFAULT_REVENUE_CONFIG, mode: 'mixed' })
    await saving
    expect(revenue.book.value).toBe(1)
    expect(revenue.terms.value.mode).not.toBe('mixed')
  })

  it('saves cleaned numbers and shows the answer', async () => {
    const sent: RevenueConfig[] = []
    const revenue = createRevenueTerms({
      get: async () => ({ ...DEFAULT_REVENUE_CONFIG }),
      save: async (_id, c) => {
        sent.push(c)
        return { ...c }
      },
    })
    await revenue.load(3)
    await revenue.save(3, { ...DEFAULT_REVENUE_CONFIG, share_split_percent: 130, flat_price_per_kword: null } as unknown as RevenueConfig)
    expect(sent[0]).toMatchObject({ share_split_percent: 100, flat_price_per_kword: 0 })
    expect(revenue.terms.value.share_split_percent).toBe(100)
  })
})
