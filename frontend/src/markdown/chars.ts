/** Character classes shared by the Markdown reader and writer. */

export const CJK_CLASS =
  '[\\p{sc=Han}\\p{sc=Hiragana}\\p{sc=Katakana}\\p{sc=Hangul}\\p{sc=Bopomofo}' +
  '\\u3001-\\u303f\\u30fb\\u30fc\\u3200-\\u33ff\\ufe10-\\ufe1f\\ufe30-\\ufe4f\\uff01-\\uff60\\uffe0-\\uffe6]'

const CJK_RE = new RegExp(CJK_CLASS, 'u')
const PUNCT_RE = /[\p{P}\p{S}]/u
const SPACE_RE = /\s/u

export function isCjk(ch: string): boolean {
  return CJK_RE.test(ch)
}

export function isPunctuation(ch: string): boolean {
  return PUNCT_RE.test(ch)
}

/** White space, where an empty string (a line's start or end) counts as white space. */
export function isWhitespace(ch: string): boolean {
  return ch === '' || SPACE_RE.test(ch)
}

/** A UTF-16 code unit that `\s` matches, tested without a regular expression. */
export function isSpaceUnit(unit: number): boolean {
  return (
    (unit >= 0x09 && unit <= 0x0d) ||
    unit === 0x20 ||
    unit === 0xa0 ||
    unit === 0x1680 ||
    (unit >= 0x2000 && unit <= 0x200a) ||
    unit === 0x2028 ||
    unit === 0x2029 ||
    unit === 0x202f ||
    unit === 0x205f ||
    unit === 0x3000 ||
    unit === 0xfeff
  )
}
