import { isSpaceUnit } from './chars'

const LT = 0x3c

/**
 * The chapter's character count: tags removed, then every white-space character (U+3000 and
 * U+00A0 included), counted in UTF-16 code units. Markdown marks other than tags count.
 *
 * Runs on every keystroke over the whole chapter, so it is one pass that copies nothing. A tag is
 * what `/<[^>]+>/g` would take: a "<", at least one other unit, and the first ">" after it.
 */
export function countChars(text: string | null | undefined): number {
  if (!text) return 0
  let n = 0
  // Where the next ">" is, so each "<" does not search again; -1 once there is none left.
  let nextGt = text.indexOf('>')
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i)
    if (unit === LT && nextGt !== -1) {
      if (nextGt <= i) nextGt = text.indexOf('>', i + 1)
      if (nextGt > i + 1) {
        i = nextGt
        nextGt = text.indexOf('>', i + 1)
        continue
      }
    }
    if (!isSpaceUnit(unit)) n++
  }
  return n
}
