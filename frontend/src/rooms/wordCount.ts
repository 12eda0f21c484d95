/** What a sprint counts: UTF-16 code units of the text without its white space. */

import { isSpaceUnit as isSpace } from '@/markdown/chars'

export const SAMPLE_UNITS = 300

/** Counted in one pass without copying the text; a character beyond the BMP counts 2. */
export function sprintCount(text: string): number {
  let n = 0
  for (let i = 0; i < text.length; i++) if (!isSpace(text.charCodeAt(i))) n++
  return n
}

/**
 * The last 300 code units of the text with its white space removed. A cut through a surrogate
 * pair drops the orphaned low half, so the sample never starts with a broken character.
 */
export function textSample(text: string): string {
  const units: string[] = []
  for (let i = text.length - 1; i >= 0 && units.length < SAMPLE_UNITS; i--) {
    if (!isSpace(text.charCodeAt(i))) units.push(text[i]!)
  }
  units.reverse()
  const first = units.length ? units[0]!.charCodeAt(0) : 0
  if (first >= 0xdc00 && first <= 0xdfff) units.shift()
  return units.join('')
}
