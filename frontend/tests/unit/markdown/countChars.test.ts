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

describe('countChars scanning by hand', () => {
  // The rule as first written: the hand-written scan must agree with it on every tangle of
  // brackets, spaces and surrogate pairs.
  const byRegex = (t: string) => t.replace(/<[^>]+>/g, '').replace(/\s/g, '').length
  const pieces = ['<', '>', '<>', '<<', '>>', '<a>', ' ', '\n', '\u3000', '\u00a0', 'a', '字', '\ud840\udc00']

  it('counts what removing tags and white space by regular expression leaves', () => {
    let seed = 7
    const next = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff)
    for (let k = 0; k < 5000; k++) {
      let text = ''
      for (let j = next() % 14; j > 0; j--) text += pieces[next() % pieces.length]
      expect(countChars(text), JSON.stringify(text)).toBe(byRegex(text))
    }
  })
})
