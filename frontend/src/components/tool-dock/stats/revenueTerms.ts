import { ref, type Ref } from 'vue'
import { DEFAULT_REVENUE_CONFIG, getRevenueConfig, saveRevenueConfig, type RevenueConfig } from '@/api/books'
import { cleanTerms } from './statsFigures'

export interface RevenueTermsApi {
  get(bookId: number): Promise<RevenueConfig>
  save(bookId: number, config: RevenueConfig): Promise<RevenueConfig>
}

const serviceApi: RevenueTermsApi = { get: getRevenueConfig, save: saveRevenueConfig }

export const defaultTerms = (): RevenueConfig => ({ ...DEFAULT_REVENUE_CONFIG })

export interface RevenueTerms {
  /** The saved terms of `book`; the default until its own arrive. */
  terms: Ref<RevenueConfig>
  book: Ref<number | null>
  load(bookId: number): Promise<void>
  /** Saves for the given book; the answer becomes the shown terms only while that book is still shown. */
  save(bookId: number, config: RevenueConfig): Promise<RevenueConfig>
}

/**
 * A book's royalty terms. Every answer is tagged with the book it was asked for, so a late answer of the
 * previous book is never shown, or later saved, as this book's terms.
 */
export function createRevenueTerms(api: RevenueTermsApi = serviceApi): RevenueTerms {
  const terms = ref<RevenueConfig>(defaultTerms())
  const book = ref<number | null>(null)
  let asked = 0

  async function load(bookId: number): Promise<void> {
    const ticket = ++asked
    book.value = bookId > 0 ? bookId : null
    terms.value = defaultTerms()
    if (!(bookId > 0)) return
    let loaded: RevenueConfig
    try {
      loaded = { ...(await api.get(bookId)) }
    } catch {
      // The estimate still shows, on the default terms; the author may save their own.
      loaded = defaultTerms()
    }
    if (ticket === asked) terms.value = loaded
  }

  async function save(bookId: number, config: RevenueConfig): Promise<RevenueConfig> {
    const saved = { ...(await api.save(bookId, cleanTerms(config))) }
    if (book.value === bookId) {
      asked++
      terms.value = saved
    }
    return saved
  }

  return { terms, book, load, save }
}
