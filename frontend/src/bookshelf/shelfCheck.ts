import type { Book } from '@/api/books'
import { errorText } from '@/errors'
import type { DialogTimers } from './closingReset'

/** How long to wait before the shelf is read a second time: a slow service may still be writing the book. */
export const SHELF_RECHECK_MS = 3000

/** The book a create made: same name, and not on the shelf before the create began. */
export function bookMadeSince(books: readonly Book[], name: string, before: ReadonlySet<number>): Book | null {
  return books.find((b) => b.name?.trim() === name && !before.has(b.id)) ?? null
}

/** The warning after a create whose outcome could not be learned, neither from its answer nor from the shelf. */
export const unknownOutcomeText = (action: string, error: unknown): string =>
  `${action}结果未知：${errorText(error)}。书架上暂时没有这本书，它可能稍后出现，请先核对书架再决定是否重试`

export interface ShelfCheckDeps extends DialogTimers {
  listMyBooks(): Promise<Book[]>
}

/**
 * Reads the shelf before and after a create, so a create whose answer was lost can be told from one that
 * never happened. Reads that fail are tried once more after a pause.
 */
export function shelfCheck(deps: ShelfCheckDeps) {
  const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms))
  const pause = () => new Promise<void>((resolve) => void setTimer(resolve, SHELF_RECHECK_MS))

  async function read(): Promise<Book[] | null> {
    try {
      return await deps.listMyBooks()
    } catch {
      return null
    }
  }

  /** The shelf's ids before a create; null when the shelf could not be read twice. */
  async function idsBefore(): Promise<Set<number> | null> {
    const books = (await read()) ?? (await pause(), await read())
    return books ? new Set(books.map((b) => b.id)) : null
  }

  /** After a create that may have been carried out: the book it made, looked for now and again after a pause. */
  async function madeSince(name: string, before: ReadonlySet<number> | null, reads = 2): Promise<Book | null> {
    if (!before) return null
    for (let attempt = 0; attempt < reads; attempt++) {
      if (attempt > 0) await pause()
      const books = await read()
      const found = books && bookMadeSince(books, name, before)
      if (found) return found
    }
    return null
  }

  return { idsBefore, madeSince }
}
