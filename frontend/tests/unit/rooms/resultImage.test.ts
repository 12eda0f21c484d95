import { describe, expect, it } from 'vitest'
import type { RoomRanking, RoomResult } from '@/api/rooms'
import { codeCharacterXs, fitWidth, placeMark, resultFileName, resultImageHeight, resultImageOps, resultScale, type ResultPaintOp } from '@/rooms/resultImage'

const ranking = (name: string, words: number, extra: Partial<RoomRanking> = {}): RoomRanking => ({
  user_id: words,
  name,
  avatar: '',
  words,
  wpm: Math.round(words / 30),
  cheat_status: 'clean',
  is_host: false,
  ...extra,
})
const result = (rankings: RoomRanking[], room: Partial<RoomResult['room']> = {}): RoomResult => ({
  room: { room_code: '晨光万字', name: '晨间冲刺', theme: '都市', duration_minutes: 30, mood_text: '早起的人有字码', ...room },
  rankings,
  total_words: rankings.reduce((s, r) => s + r.words, 0),
})

const texts = (ops: ResultPaintOp[]) => ops.filter((o) => o.kind === 'text') as Extract<ResultPaintOp, { kind: 'text' }>[]
const bars = (ops: ResultPaintOp[]) => ops.filter((o) => o.kind === 'hgradient' && o.stops[0]![1] === '#ff6b9d') as Extract<ResultPaintOp, { kind: 'hgradient' }>[]
const highlights = (ops: ResultPaintOp[]) => ops.filter((o) => o.kind === 'hgradient' && o.w === 630)

describe('result image geometry', () => {
  it('is 750 wide with 96 per ranking between header and footer; the scale is capped at 2', () => {
    expect(resultImageHeight(4)).toBe(834)
    expect(resultImageHeight(0)).toBe(450)
    expect([undefined, 0, 1, 1.5, 3].map(resultScale)).toEqual([1, 1, 1, 1.5, 2])
    // Four rankings at ratio 3: 1500 x 1668 pixels.
    expect([750 * resultScale(3), resultImageHeight(4) * resultScale(3)]).toEqual([1500, 1668])
  })
  it('centres the code characters 90 apart', () => {
    expect(codeCharacterXs('晨光万字')).toEqual([240, 330, 420, 510])
    expect(codeCharacterXs('晨光')).toEqual([330, 420])
    const ops = resultImageOps(result([ranking('甲', 10)]), 'quillora.example')
    expect(texts(ops).filter((t) => t.y === 145).map((t) => [t.text, t.x])).toEqual([['晨', 240], ['光', 330], ['万', 420], ['字', 510]])
  })
  it('places the footer below the last row with the web host', () => {
    const ops = resultImageOps(result([ranking('甲', 10), ranking('乙', 5)]), 'quillora.example')
    const footer = texts(ops).find((t) => t.text.startsWith('Quillora · q'))!
    expect([footer.text, footer.y]).toEqual(['Quillora · quillora.example', 320 + 192 + 75])
  })
})

describe('result image rows', () => {
  it('scales bars to the largest words, at least 8 wide, all zero counting as 1', () => {
    const ops = resultImageOps(result([ranking('甲', 400), ranking('乙', 100), ranking('丙', 1)]), 'h')
    expect(bars(ops).map((b) => b.w)).toEqual([360, 90, 8])
    expect(bars(ops).map((b) => b.y)).toEqual([376, 472, 568])
    const zero = resultImageOps(result([ranking('甲', 0), ranking('乙', 0)]), 'h')
    expect(bars(zero).map((b) => b.w)).toEqual([8, 8])
  })
  it('gives a first-placed confirmed cheater the cross, no gold highlight and no bar', () => {
    const ops = resultImageOps(result([ranking('甲', 900, { cheat_status: 'confirmed' }), ranking('乙', 300, { is_host: true }), ranking('丙', 200, { cheat_status: 'suspect' }), ranking('', 100)]), 'h')
    expect(highlights(ops)).toEqual([])
    expect(bars(ops)).toHaveLength(3)
    const marks = texts(ops).filter((t) => t.x === 105).map((t) => [t.text, t.color])
    expect(marks).toEqual([['✕', '#F87171'], ['🥈', '#ffffff'], ['🥉', '#ffffff'], ['#4', 'rgba(255, 255, 255, 0.45)']])
    expect(texts(ops).filter((t) => t.x === 215).map((t) => t.text)).toEqual(['甲', '乙  · 房主', '丙  ⚠', ''])
    expect(texts(ops).filter((t) => t.x === 175).map((t) => t.text)).toEqual(['甲', '乙', '丙', '?'])
    expect(texts(ops).filter((t) => t.x === 680 && t.y === 370).map((t) => t.color)).toEqual(['#666'])
  })
  it('highlights a clean first place', () => {
    expect(highlights(resultImageOps(result([ranking('甲', 1)]), 'h'))).toHaveLength(1)
    expect(placeMark(ranking('甲', 1), 0)).toBe('🥇')
  })
})

describe('result image header', () => {
  it('shows the theme and the motto when there are any', () => {
    const ops = resultImageOps(result([ranking('甲', 10), ranking('乙', 20)]), 'h')
    expect(texts(ops).find((t) => t.y === 225)!.text).toBe('都市  ·  30 分钟  ·  2 人  ·  合计 30 字')
    expect(texts(ops).find((t) => t.y === 255)!.text).toBe('"早起的人有字码"')
  })
  it('starts the facts with the duration and leaves out the motto line without them', () => {
    const ops = resultImageOps(result([ranking('甲', 10)], { theme: null, mood_text: '' }), 'h')
    expect(texts(ops).find((t) => t.y === 225)!.text).toBe('30 分钟  ·  1 人  ·  合计 10 字')
    expect(texts(ops).some((t) => t.y === 255)).toBe(false)
  })
  it('names the saved file by the code, "room" without one', () => {
    expect(resultFileName('晨光万字', 1700000000000)).toBe('战绩-晨光万字-1700000000000.png')
    expect(resultFileName('', 5)).toBe('战绩-room-5.png')
  })
})

describe('result image texts of any length', () => {
  // A stand-in for the canvas: every character is 20 px wide, whatever the font.
  const measure = (_font: string, text: string) => Array.from(text).length * 20
  const long = '长'.repeat(10_000)

  it.each([
    ['a short name', '甲', {}, '甲'],
    ['a 10,000-character name', long, {}, `${'长'.repeat(17)}…`],
    ['a long host name keeps its mark whole', long, { is_host: true }, `${'长'.repeat(11)}…  · 房主`],
    ['a long suspect name keeps its warning', long, { cheat_status: 'suspect' as const }, `${'长'.repeat(14)}…  ⚠`],
  ])('%s: drawn within the row', (_case, name, extra, drawn) => {
    const ops = resultImageOps(result([ranking(name, 10, extra)]), 'h', measure)
    const text = texts(ops).find((t) => t.x === 215)!.text
    expect(text).toBe(drawn)
    expect(measure('', text)).toBeLessThanOrEqual(360)
  })

  it('keeps the size of the image and cuts the room name, the facts and the motto to the margins', () => {
    const ops = resultImageOps(result([ranking(long, 10)], { name: long, theme: long, mood_text: long }), 'h', measure)
    expect(resultImageHeight(1)).toBe(546)
    for (const y of [195, 225, 255]) {
      const t = texts(ops).find((o) => o.y === y)!
      expect(t.text.endsWith('…')).toBe(true)
      expect(measure('', t.text)).toBeLessThanOrEqual(630)
    }
    expect(ops.filter((o) => o.kind === 'vgradient').map((o) => [o.w, o.h])).toEqual([[750, 546]])
  })

  it('never splits a character made of several code points', () => {
    expect(fitWidth('👩‍👩‍👧‍👦'.repeat(40), 100, '', (_f, t) => [...new Intl.Segmenter().segment(t)].length * 20)).toBe(`${'👩‍👩‍👧‍👦'.repeat(4)}…`)
  })
})
