import { describe, expect, it } from 'vitest'
import { countChars } from '@/markdown'

describe('countChars', () => {
  it.each<[string, string | null | undefined, number]>([
    ['empty', '', 0],
    ['missing', undefined, 0],
    ['setting reference counts its text only', '<setting-ref data-id="1" data-type="character" data-name="林小风">林小风</setting-ref> 走了', 5],
    ['heading mark counts', '# 标题', 3],
    ['markdown marks count, white space does not', '**粗** | > -', 8],
    ['ideographic and no-break spaces do not count', '\u3000\u3000他\u00a0来\n\t了 ', 3],
    ['characters outside the BMP count two', '𠀀字', 3],
    ['a lone angle bracket is text', 'a < b', 3],
  ])('%s', (_name, text, n) => {
    expect(countChars(text)).toBe(n)
  })
})
