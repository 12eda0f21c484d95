import { isSpaceUnit } from './chars'

const LT = 0x3c
const GT = 0x3e

/**
 * The chapter's character count: tags removed, then every white-space character (U+3000 and
 * U+00A0 included), counted in UTF-16 code units. Markdown marks other than tags count.
 *
 * One pass that copies nothing. A tag is what `/<[^>]+>/g` would take: a "<", at least one other
 * unit, and the first ">" after it.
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

/**
 * A stretch of one block read from some point to the block's end. `count` is what `countChars`
 * gives up to an "<" that no ">" of the block closes (`open`); whether that "<" starts a tag
 * depends on the blocks after it, so the units from it to the block's end (`tail`) are kept apart.
 */
interface Stretch {
  count: number
  open: boolean
  tail: number
}

/**
 * What a block of a joined text adds to `countChars` of the whole, whatever its neighbours are.
 * Blocks are joined by white space only, so a tag may still open in one block and close in a later one.
 */
export interface BlockCount {
  /** Non-space code units: what the block adds to a count that keeps tags. */
  units: number
  /** From the block's start, entered outside a tag. */
  start: Stretch
  /** From just after the block's first ">", for a tag opened in an earlier block; null without a ">". */
  afterGt: Stretch | null
}

function stretch(text: string, from: number): Stretch {
  let count = 0
  let nextGt = text.indexOf('>', from)
  for (let i = from; i < text.length; i++) {
    const unit = text.charCodeAt(i)
    if (unit === LT) {
      if (nextGt !== -1 && nextGt <= i) nextGt = text.indexOf('>', i + 1)
      if (nextGt === -1) {
        let tail = 0
        for (let k = i; k < text.length; k++) if (!isSpaceUnit(text.charCodeAt(k))) tail++
        return { count, open: true, tail }
      }
      if (nextGt > i + 1) {
        i = nextGt
        nextGt = text.indexOf('>', i + 1)
        continue
      }
    }
    if (!isSpaceUnit(unit)) count++
  }
  return { count, open: false, tail: 0 }
}

export function blockCountOf(text: string): BlockCount {
  let units = 0
  let firstGt = -1
  for (let i = 0; i < text.length; i++) {
    const unit = text.charCodeAt(i)
    if (!isSpaceUnit(unit)) units++
    if (unit === GT && firstGt === -1) firstGt = i
  }
  return { units, start: stretch(text, 0), afterGt: firstGt === -1 ? null : stretch(text, firstGt + 1) }
}

/** `countChars` of the block alone. */
export const aloneCount = (b: BlockCount): number => b.start.count + (b.start.open ? b.start.tail : 0)

/** A block whose count depends on the blocks after it: an "<" in it is closed only further on, if at all. */
export const leavesTagOpen = (b: BlockCount): boolean => b.start.open

/**
 * `countChars` of the blocks joined by white space, from their parts: for texts where some tag
 * runs across blocks. Each block is read once, from its start or from after its first ">".
 */
export function joinedCount(blocks: readonly BlockCount[]): number {
  let lastGt = -1
  for (let i = blocks.length - 1; i >= 0; i--) {
    if (blocks[i]!.afterGt) {
      lastGt = i
      break
    }
  }
  let total = 0
  let inTag = false
  for (let i = 0; i < blocks.length; i++) {
    const b = blocks[i]!
    let s: Stretch
    if (inTag) {
      // Inside a tag opened earlier: everything up to this block's first ">" belongs to it.
      if (!b.afterGt) continue
      s = b.afterGt
      inTag = false
    } else {
      s = b.start
    }
    total += s.count
    if (!s.open) continue
    // A ">" further on closes the tag; without one, the "<" and the rest count as they stand.
    if (lastGt > i) inTag = true
    else total += s.tail
  }
  return total
}
