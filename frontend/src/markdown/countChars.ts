/**
 * The chapter's character count: tags removed, then every white-space character (U+3000 and
 * U+00A0 included), counted in UTF-16 code units. Markdown marks other than tags count.
 */
export function countChars(text: string | null | undefined): number {
  if (!text) return 0
  return text.replace(/<[^>]+>/g, '').replace(/\s/g, '').length
}
