/** The writing page's rules: the count, when a work may be sent, and what names its draft. */

export const TITLE_LIMIT = 80
export const MIN_CHARS = 30

/** Characters other than white space (the full-width space too), in UTF-16 units, so an emoji counts 2. */
export function practiceCharCount(body: string): number {
  return body.replace(/\s/gu, '').length
}

export function readyToSubmit(title: string, body: string): boolean {
  return title.trim() !== '' && practiceCharCount(body) >= MIN_CHARS
}

/** A route id as a positive whole number, else 0 (the page then shows that nothing was found). */
export function positiveId(raw: unknown): number {
  const text = Array.isArray(raw) ? raw[0] : raw
  if (typeof text !== 'string' || !/^\d+$/.test(text)) return 0
  const n = Number(text)
  return Number.isSafeInteger(n) && n > 0 ? n : 0
}

/** The query's question id, only when it is all digits. */
export function questionIdOf(raw: unknown): number | null {
  const text = Array.isArray(raw) ? raw[0] : raw
  if (typeof text !== 'string' || !/^\d+$/.test(text)) return null
  const n = Number(text)
  return Number.isSafeInteger(n) ? n : null
}

export function practiceDraftKey(practiceId: number, questionId: number | null): string {
  return `practice-draft:${practiceId}:${questionId ?? 'na'}`
}

/** The query's type key, "freedom" when absent. */
export function typeOf(raw: unknown): string {
  const text = Array.isArray(raw) ? raw[0] : raw
  return typeof text === 'string' && text !== '' ? text : 'freedom'
}
