import { describe, expect, it } from 'vitest'
import { extensionOf, pngFileName, safeFileName, shownPath, textFileName } from '@/share/fileNames'

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/

describe('saved file names', () => {
  it('replaces each of / \\ : * ? " < > | with "_" and falls back for a blank title', () => {
    expect(safeFileName('a/b\\c:d*e?f"g<h>i|j', '章节')).toBe('a_b_c_d_e_f_g_h_i_j')
    expect(safeFileName('第一章：风起', '章节')).toBe('第一章：风起')
    expect(safeFileName('', '章节')).toBe('章节')
    expect(safeFileName('   ', '未命名笔记')).toBe('未命名笔记')
    expect(safeFileName(undefined, '笔记')).toBe('笔记')
  })

  it('shows a path longer than 60 characters as "…" and its last 58', () => {
    const sixty = '/home/a/' + 'x'.repeat(52)
    expect(sixty).toHaveLength(60)
    expect(shownPath(sixty)).toBe(sixty)
    const eighty = '/home/author/Documents/' + '长'.repeat(53) + '.png'
    expect(eighty).toHaveLength(80)
    const shown = shownPath(eighty)
    expect(shown).toBe('…' + eighty.slice(-58))
    expect(Array.from(shown)).toHaveLength(59)
  })

  it('never halves a surrogate pair when shortening a path', () => {
    const path = '/home/a/' + '😀'.repeat(70)
    const shown = shownPath(path)
    expect(shown).toBe('…' + '😀'.repeat(58))
    expect(shown).not.toMatch(LONE_SURROGATE)
  })

  it('takes the text extension after the last "." and gives a name without one ".txt"', () => {
    expect(extensionOf('第一章.txt')).toBe('txt')
    expect(extensionOf('v1.2.md')).toBe('md')
    expect(textFileName('第一章.txt')).toEqual({ name: '第一章.txt', extension: 'txt' })
    expect(textFileName('笔记.md')).toEqual({ name: '笔记.md', extension: 'md' })
    expect(textFileName('第一章')).toEqual({ name: '第一章.txt', extension: 'txt' })
    expect(textFileName('第一章.')).toEqual({ name: '第一章.txt', extension: 'txt' })
  })

  it('gives a PNG name the ".png" extension when it lacks it', () => {
    expect(pngFileName('风起-长图.png')).toBe('风起-长图.png')
    expect(pngFileName('风起-长图.PNG')).toBe('风起-长图.PNG')
    expect(pngFileName('风起-长图')).toBe('风起-长图.png')
  })
})
