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
