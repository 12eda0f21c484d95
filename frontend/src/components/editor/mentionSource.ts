import { worldbuild } from '@/api/worldbuild'

/** A setting as the @-mention keeps it. */
export interface MentionItem {
  id: number
  type: string
  name: string
  aliases: string[]
  importance: number
}

/** A ranked match; `hit` is the alias it was found by (only alias matches have one). */
export interface RankedMention extends MentionItem {
  hit: string | null
}

export const MENTION_CACHE_MS = 30_000
export const MAX_MENTION_ITEMS = 12

/**
 * Orders the cached settings for a query. Empty: all, most important first, then by name.
 * Otherwise names beginning with the query, then names containing it, then aliases containing
 * it, each tier in the service's order.
 */
export function rankMentions(items: MentionItem[], query: string): RankedMention[] {
  const q = query.trim().toLowerCase()
  if (!q) {
    return [...items]
      .sort((a, b) => b.importance - a.importance || a.name.localeCompare(b.name))
      .map((item) => ({ ...item, hit: null }))
  }
  const tiers: RankedMention[][] = [[], [], []]
  for (const item of items) {
    const name = item.name.toLowerCase()
    if (name.startsWith(q)) tiers[0]!.push({ ...item, hit: null })
    else if (name.includes(q)) tiers[1]!.push({ ...item, hit: null })
    else {
      const alias = item.aliases.find((a) => a.toLowerCase().includes(q))
      if (alias !== undefined) tiers[2]!.push({ ...item, hit: alias })
    }
  }
  return tiers.flat()
}

export interface MentionSourceDeps {
  /** The editor's current book, or null. */
  bookId: () => number | null
  listSettings?: (bookId: number) => Promise<{ items: Partial<MentionItem>[] }>
  now?: () => number
}

export type MentionSource = (query: string) => Promise<RankedMention[]>

function toItem(raw: Partial<MentionItem>): MentionItem {
  return {
    id: Number(raw.id),
    type: typeof raw.type === 'string' ? raw.type : 'character',
    name: typeof raw.name === 'string' ? raw.name : '',
    aliases: Array.isArray(raw.aliases) ? raw.aliases.filter((a): a is string => typeof a === 'string') : [],
    importance: typeof raw.importance === 'number' ? raw.importance : 5,
  }
}

/**
 * The settings offered after "@", for one editor: a book's list is fetched at most once per 30 s,
 * one fetch at a time shared by every query that waits for it, and kept only for the book it came from.
 */
export function createMentionSource(deps: MentionSourceDeps): MentionSource {
  const list = deps.listSettings ?? ((bookId: number) => worldbuild.listSettings(bookId))
  const now = deps.now ?? (() => Date.now())
  let cache: { bookId: number; items: MentionItem[]; expiry: number } | null = null
  let inflight: { bookId: number; promise: Promise<MentionItem[]> } | null = null

  function settingsOf(bookId: number): Promise<MentionItem[]> {
    if (cache && cache.bookId === bookId && now() < cache.expiry) return Promise.resolve(cache.items)
    if (inflight && inflight.bookId === bookId) return inflight.promise
    const promise = list(bookId)
      .then(({ items }) => {
        const kept = items.map(toItem).filter((i) => Number.isFinite(i.id) && i.name)
        // A late answer for a book the editor has left serves its query but not the cache.
        if (deps.bookId() === bookId) cache = { bookId, items: kept, expiry: now() + MENTION_CACHE_MS }
        return kept
      })
      .finally(() => {
        if (inflight?.promise === promise) inflight = null
      })
    inflight = { bookId, promise }
    return promise
  }

  return async (query) => {
    const bookId = deps.bookId()
    if (bookId === null || bookId === undefined) return []
    try {
      return rankMentions(await settingsOf(bookId), query)
    } catch (error) {
      console.warn('[MarkdownEditor] mention cache fetch failed', error)
      return []
    }
  }
}
