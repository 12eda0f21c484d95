import { codePoints } from './clock'
import { exportNames } from './sessionStats'

/** A selection this long or longer is offered as a share card. */
export const SHARE_CARD_MIN_CHARS = 100
const MENU_WIDTH = 220
const MENU_HEIGHT = 280

/** The context menu's corner: beside the pointer, pulled in so the menu stays inside the window. */
export function menuPosition(x: number, y: number, width: number, height: number): { x: number; y: number } {
  return { x: Math.min(x, width - MENU_WIDTH), y: Math.min(y, height - MENU_HEIGHT) }
}

export function offersShareCard(text: string): boolean {
  return codePoints(text) >= SHARE_CARD_MIN_CHARS
}

export interface ExportSource {
  title: string
  plainText: string
  liveCount: number
  bookName: string | null
  author: string
}

/** The long image of a whole chapter: its options and file name. */
export function longImageOf(c: ExportSource) {
  const meta = c.bookName ? `《${c.bookName}》 · ${c.liveCount} 字` : `${c.liveCount} 字`
  return {
    options: { mode: 'long', title: c.title || '一段未命名', fullText: c.plainText, author: c.author, meta },
    fileName: exportNames(c.title).longImage,
  }
}

/** The share card of a selection. */
export function shareCardOf(selection: string, c: Pick<ExportSource, 'title' | 'bookName' | 'author'>) {
  const n = codePoints(selection)
  const meta = c.bookName ? `《${c.bookName}》· 选段 ${n} 字` : `选段 ${n} 字`
  return {
    options: { mode: 'card', title: c.title || '一段练笔', excerpt: selection, author: c.author, meta },
    fileName: exportNames(c.title).card,
  }
}
