/** Text measuring, cutting and wrapping for the share pictures; never splits a character. */

type Segmenter = { segment(text: string): Iterable<{ segment: string; index: number }> }

let segmenter: Segmenter | null | undefined

function graphemeSegmenter(): Segmenter | null {
  if (segmenter === undefined) {
    const Ctor = (Intl as unknown as { Segmenter?: new (locale?: string, options?: object) => Segmenter }).Segmenter
    segmenter = Ctor ? new Ctor(undefined, { granularity: 'grapheme' }) : null
  }
  return segmenter
}

/**
 * The user-perceived characters of a text: an emoji with its modifiers or joiners, or a letter with
 * its combining marks, stays one piece. Without a segmenter, code points.
 */
export function characters(text: string): string[] {
  const seg = graphemeSegmenter()
  if (!seg) return Array.from(text)
  const out: string[] = []
  for (const { segment } of seg.segment(text)) out.push(segment)
  return out
}

/** The longest start of `text` of at most `maxUnits` UTF-16 code units that ends on a character boundary. */
export function cutToUnits(text: string, maxUnits: number): string {
  if (text.length <= maxUnits) return text
  let end = 0
  for (const ch of characters(text)) {
    if (end + ch.length > maxUnits) break
    end += ch.length
  }
  return text.slice(0, end)
}

/** The last `count` characters of a text (code points, so a surrogate pair is never halved). */
export function lastCodePoints(text: string, count: number): string {
  const points = Array.from(text)
  return points.length <= count ? text : points.slice(points.length - count).join('')
}

export type Measure = (text: string) => number

/**
 * Greedy wrapping character by character: a character that would overflow the line starts the next
 * one. There is no word breaking; a single character wider than the width still gets its own line.
 */
export function wrapText(text: string, width: number, measure: Measure): string[] {
  const lines: string[] = []
  let line = ''
  for (const ch of characters(text)) {
    const candidate = line + ch
    if (line !== '' && measure(candidate) > width) {
      lines.push(line)
      line = ch
    } else {
      line = candidate
    }
  }
  if (line !== '') lines.push(line)
  return lines
}

export const CARD_EXCERPT_LIMIT = 360

/** The card's excerpt: white space runs (full-width spaces and line breaks too) as one space, at most 360 units plus "…". */
export function cardExcerpt(text: string | undefined | null): string {
  const flat = (text ?? '').replace(/\s+/gu, ' ').trim()
  if (flat.length <= CARD_EXCERPT_LIMIT) return flat
  return `${cutToUnits(flat, CARD_EXCERPT_LIMIT)}…`
}

/** The long image's paragraphs: one per line of the text, trimmed, empty ones dropped. */
export function longParagraphs(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((p) => p.trim())
    .filter((p) => p !== '')
}
