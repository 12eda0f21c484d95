import { describe, expect, it } from 'vitest'
import { layoutCard, layoutLong, shareDate, type FontMeasure, type PaintAssets, type ShareLayout } from '@/share/layout'
import { cardExcerpt, characters, cutToUnits, wrapText } from '@/share/text'

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/

/** Every character as wide as the font's size: CJK text in a CJK face. */
const fullWidth: FontMeasure = (font, text) => Number(/(\d+)px/.exec(font)![1]) * characters(text).length

interface Drawn {
  op: string
  text?: string
  x?: number
  y?: number
  font?: string
  fill?: unknown
  align?: string
}

/** A 2D context that records what is painted, with the state the paint steps set. */
function recordingContext() {
  const drawn: Drawn[] = []
  const state = { font: '', fillStyle: '' as unknown, textAlign: 'left', textBaseline: 'alphabetic', strokeStyle: '', lineWidth: 1 }
  const ctx = {
    ...state,
    save() {},
    restore() {},
    beginPath() {},
    closePath() {},
    moveTo() {},
    lineTo() {},
    arcTo() {},
    stroke() {},
    clip() {
      drawn.push({ op: 'clip' })
    },
    fill() {
      drawn.push({ op: 'fill', fill: ctx.fillStyle })
    },
    fillRect(x: number, y: number) {
      drawn.push({ op: 'fillRect', x, y, fill: ctx.fillStyle })
    },
    fillText(text: string, x: number, y: number) {
      drawn.push({ op: 'fillText', text, x, y, font: ctx.font, fill: ctx.fillStyle, align: ctx.textAlign })
    },
    drawImage(image: unknown, x: number, y: number) {
      drawn.push({ op: 'drawImage', text: String((image as { name: string }).name), x, y })
    },
    createLinearGradient() {
      return { addColorStop() {} }
    },
  }
  return { ctx: ctx as unknown as CanvasRenderingContext2D, drawn }
}

const assets = (logo: boolean): PaintAssets =>
  ({ qr: { name: 'qr' }, logo: logo ? { name: 'logo' } : null }) as unknown as PaintAssets

function paint(layout: ShareLayout, withLogo = true): Drawn[] {
  const { ctx, drawn } = recordingContext()
  for (const step of layout.steps) step.paint(ctx, assets(withLogo))
  return drawn
}

const texts = (drawn: Drawn[]) => drawn.filter((d) => d.op === 'fillText')

describe('wrapping and cutting', () => {
  it('wraps greedily by width, splitting Latin words and keeping an over-wide character on its own line', () => {
    const oneEach = (t: string) => characters(t).length * 10
    expect(wrapText('abcdefg', 30, oneEach)).toEqual(['abc', 'def', 'g'])
    expect(wrapText('', 30, oneEach)).toEqual([])
    expect(wrapText('宽', 5, oneEach)).toEqual(['宽'])
  })

  it('never splits an emoji, a joined emoji sequence or a surrogate pair across lines', () => {
    const family = '👨‍👩‍👧'
    const lines = wrapText(`a${family}b😀c`, 20, (t) => characters(t).length * 10)
    expect(lines).toEqual([`a${family}`, 'b😀', 'c'])
    for (const l of lines) expect(l).not.toMatch(LONE_SURROGATE)
  })

  it('cuts an excerpt to 360 code units on a character boundary, spaces folded', () => {
    expect(cardExcerpt('字'.repeat(361))).toBe('字'.repeat(360) + '…')
    expect(cardExcerpt('字'.repeat(360))).toBe('字'.repeat(360))
    expect(cardExcerpt('  一\n\n二\u3000\u3000三\t四  ')).toBe('一 二 三 四')
    const cut = cardExcerpt('字'.repeat(359) + '😀😀')
    expect(cut).toBe('字'.repeat(359) + '…')
    expect(cut).not.toMatch(LONE_SURROGATE)
    expect(cutToUnits('ab😀', 3)).toBe('ab')
  })
})

describe('share card layout', () => {
  it('is 344 px tall for a one-line title without meta and excerpt, and shows "（无标题）" for an empty title', () => {
    const layout = layoutCard({ title: '' }, fullWidth)
    expect(layout.width).toBe(800)
    expect(layout.height).toBe(344)
    const drawn = texts(paint(layout))
    expect(drawn.find((d) => d.y === 84)).toMatchObject({ text: '（无标题）', x: 56, font: expect.stringContaining('bold 28px serif') })
    expect(drawn.some((d) => d.text?.startsWith('分享自'))).toBe(false)
  })

  it('keeps the Latin mark clear of the product name', () => {
    const narrow: FontMeasure = (_font, t) => 5 * t.length
    const mark = (m: FontMeasure) => texts(paint(layoutCard({ title: 't' }, m))).find((d) => d.text === 'QUILLORA')!
    expect(mark(narrow).x).toBe(112)
    // Eight glyphs of 14 px end at 56 + 112.
    expect(mark(fullWidth).x).toBe(176)
  })

  it('adds 38 px a title line, 24 for the meta line and 28 an excerpt line, and places the footer from the bottom', () => {
    // 688 px of 28 px glyphs holds 24 per title line; 16 px glyphs give 43 per excerpt line.
    const layout = layoutCard(
      { title: '题'.repeat(30), meta: '《山海》· 选段 361 字', excerpt: '文'.repeat(361), author: '林墨' },
      fullWidth,
    )
    expect(layout.titleLines).toEqual(['题'.repeat(24), '题'.repeat(6)])
    expect(layout.bodyLines[0]).toHaveLength(9)
    expect(layout.bodyLines[0]!.at(-1)).toBe('文'.repeat(360 - 43 * 8) + '…')
    expect(layout.height).toBe(56 + 76 + 12 + 24 + 18 + 28 * 9 + 24 + 140 + 56)

    const drawn = paint(layout)
    const F = layout.height - 176
    const byText = (t: string) => texts(drawn).find((d) => d.text === t)
    expect(byText('题'.repeat(6))).toMatchObject({ x: 56, y: 122 })
    expect(byText('《山海》· 选段 361 字')).toMatchObject({ x: 56, y: 84 + 76 + 4 })
    expect(byText('文'.repeat(43))).toMatchObject({ x: 70, y: 84 + 76 + 28 + 14, fill: '#3F3F3F' })
    expect(byText('让作家有自己的家')).toMatchObject({ x: 56, y: F + 38 })
    expect(byText('安静、专业、不打扰的写作平台')).toMatchObject({ x: 56, y: F + 60 })
    expect(byText('分享自 @林墨')).toMatchObject({ x: 56, y: F + 88 })
    expect(byText('扫码下载 Quillora')).toMatchObject({ x: 696, y: F + 134, align: 'center' })
    expect(drawn.find((d) => d.op === 'drawImage')).toMatchObject({ text: 'qr', x: 648, y: F + 22 })
    // Nothing may reach into the footer.
    const lastBody = texts(drawn).filter((d) => d.x === 70).at(-1)!
    expect(lastBody.y!).toBeLessThan(F - 16)
  })
})

describe('long image layout', () => {
  const body = ['第一段' + '字'.repeat(60), '', '   ', '第二段'].join('\n')

  it('sizes by title lines, meta and paragraphs, dropping empty paragraphs', () => {
    const layout = layoutLong({ mode: 'long', title: '风起', fullText: body, meta: '12 字' }, fullWidth, { webHost: 'quillora.example' })
    // 662 px of 25 px glyphs holds 26 per line: 63 characters make 3 lines.
    expect(layout.bodyLines.map((p) => p.length)).toEqual([3, 1])
    expect(layout.height).toBe(90 + 124 + 44 + 58 + 8 + 36 + 18 + (44 * 3 + 18) + (44 + 18) + 24 + 220 + 44)
    const drawn = texts(paint(layout))
    const F = layout.height - 234
    expect(drawn.find((d) => d.text === '风起')).toMatchObject({ x: 44, y: 258 })
    expect(drawn.find((d) => d.text === 'quillora.example')).toMatchObject({ x: 44, y: F + 122, fill: '#A23B33' })
    expect(drawn.find((d) => d.text === '文章来自「Quillora」')).toMatchObject({ y: F + 96 })
    const bodyLines = drawn.filter((d) => d.font?.startsWith('25px'))
    expect(bodyLines.map((d) => d.y)).toEqual([...[0, 44, 88].map((o) => bodyLines[0]!.y! + o), bodyLines[0]!.y! + 132 + 18])
    expect(bodyLines.at(-1)!.y!).toBeLessThan(F - 30)
  })

  it('uses the excerpt when there is no full text', () => {
    const layout = layoutLong({ mode: 'long', title: 't', excerpt: '甲\n乙' }, fullWidth, { webHost: 'h' })
    expect(layout.bodyLines).toEqual([['甲'], ['乙']])
  })

  it('draws the "@" name and the date only when an author is given', () => {
    const now = new Date(2024, 2, 5)
    const without = texts(paint(layoutLong({ mode: 'long', title: 't', fullText: 'x' }, fullWidth, { webHost: 'h', now })))
    expect(without.some((d) => d.text?.startsWith('@') || d.text === '2024.03.05')).toBe(false)
    const withAuthor = texts(paint(layoutLong({ mode: 'long', title: 't', fullText: 'x', author: '林墨' }, fullWidth, { webHost: 'h', now })))
    expect(withAuthor.find((d) => d.text === '@林墨')).toMatchObject({ x: 706, y: 146, align: 'right' })
    expect(withAuthor.find((d) => d.text === '2024.03.05')).toMatchObject({ x: 706, y: 168, font: '12px sans-serif' })
    expect(shareDate(new Date(2025, 11, 31))).toBe('2025.12.31')
  })

  it('clips the logo into the rounded square, or fills it with the brand colour and "Q" when the logo is missing', () => {
    const layout = layoutLong({ mode: 'long', title: 't', fullText: 'x' }, fullWidth, { webHost: 'h' })
    const withLogo = paint(layout, true)
    const logoAt = withLogo.findIndex((d) => d.op === 'drawImage' && d.text === 'logo')
    expect(withLogo[logoAt]).toMatchObject({ x: 44, y: 118 })
    expect(withLogo[logoAt - 1]).toMatchObject({ op: 'clip' })
    expect(texts(withLogo).some((d) => d.text === 'Q')).toBe(false)

    const without = paint(layout, false)
    expect(without.some((d) => d.op === 'drawImage' && d.text === 'logo')).toBe(false)
    expect(without.find((d) => d.op === 'fill')).toMatchObject({ fill: '#A23B33' })
    expect(texts(without).find((d) => d.text === 'Q')).toMatchObject({ x: 74, y: 150, fill: '#FFFFFF', align: 'center' })
  })

  it('lists every paint step inside the picture, so painting in bands misses nothing', () => {
    const layout = layoutLong({ mode: 'long', title: 't', fullText: Array(50).fill('字'.repeat(80)).join('\n'), author: 'a', meta: 'm' }, fullWidth, { webHost: 'h' })
    for (const step of layout.steps) {
      expect(step.top).toBeGreaterThanOrEqual(-1)
      expect(step.bottom).toBeLessThanOrEqual(layout.height + 1)
      expect(step.bottom).toBeGreaterThan(step.top)
    }
  })
})
