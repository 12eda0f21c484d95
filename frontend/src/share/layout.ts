/**
 * Layout of the share card and the long image as a list of paint steps, each with the vertical band
 * it touches, so a picture taller than one canvas can be painted band by band.
 */
import { cardExcerpt, longParagraphs, wrapText } from './text'

export const PRODUCT_NAME = 'Quillora'

export const COLORS = {
  backgroundTop: '#FAF7F2',
  backgroundBottom: '#F5EFE3',
  brand: '#A23B33',
  main: '#1F1F1F',
  muted: '#8B7B6B',
  secondary: '#5C5C5C',
  divider: '#E8E2D5',
  excerpt: '#3F3F3F',
  body: '#2A2A2A',
  white: '#FFFFFF',
} as const

export const SLOGAN = '让作家有自己的家'
export const TAGLINE = '安静、专业、不打扰的写作平台'
export const QR_CAPTION = `扫码下载 ${PRODUCT_NAME}`
export const QR_SIZE = 96
export const UNTITLED = '（无标题）'

// The designed face first, then the CJK faces that Linux desktops carry.
const SERIF_STACK = 'serif, "PingFang SC", "Noto Serif CJK SC", "Source Han Serif SC"'
const SANS_STACK = 'sans-serif, "PingFang SC", "Noto Sans CJK SC", "Source Han Sans SC"'

export function font(size: number, family: 'serif' | 'sans-serif', weight: string | number = 'normal'): string {
  const stack = family === 'serif' ? SERIF_STACK : SANS_STACK
  return `${weight === 'normal' ? '' : `${weight} `}${size}px ${stack}`
}

/** The generic face alone (the long image's tagline and date). */
export function plainFont(size: number, family: 'serif' | 'sans-serif'): string {
  return `${size}px ${family}`
}

export interface ShareCardOptions {
  /** "long" draws the long image; anything else, or nothing, the card. */
  mode?: 'card' | 'long' | string
  title?: string
  excerpt?: string
  fullText?: string
  author?: string
  meta?: string
}

/** Measures a text's advance in a font. */
export type FontMeasure = (font: string, text: string) => number

export interface PaintAssets {
  qr: CanvasImageSource
  logo: CanvasImageSource | null
}

export interface PaintStep {
  top: number
  bottom: number
  paint(ctx: CanvasRenderingContext2D, assets: PaintAssets): void
}

export interface ShareLayout {
  mode: 'card' | 'long'
  width: number
  height: number
  titleLines: string[]
  /** Card: the excerpt lines; long image: the lines of every paragraph. */
  bodyLines: string[][]
  steps: PaintStep[]
}

function text(
  value: string,
  x: number,
  y: number,
  fontSpec: string,
  color: string,
  size: number,
  align: CanvasTextAlign = 'left',
): PaintStep {
  return {
    top: y - size * 1.2,
    bottom: y + size * 0.4,
    paint(ctx) {
      ctx.font = fontSpec
      ctx.fillStyle = color
      ctx.textAlign = align
      ctx.textBaseline = 'alphabetic'
      ctx.fillText(value, x, y)
    },
  }
}

function rect(x: number, y: number, w: number, h: number, color: string): PaintStep {
  return {
    top: y,
    bottom: y + h,
    paint(ctx) {
      ctx.fillStyle = color
      ctx.fillRect(x, y, w, h)
    },
  }
}

function line(x1: number, y1: number, x2: number, y2: number, color: string, width: number): PaintStep {
  return {
    top: Math.min(y1, y2) - width,
    bottom: Math.max(y1, y2) + width,
    paint(ctx) {
      ctx.strokeStyle = color
      ctx.lineWidth = width
      ctx.beginPath()
      ctx.moveTo(x1, y1)
      ctx.lineTo(x2, y2)
      ctx.stroke()
    },
  }
}

function hexChannels(hex: string): [number, number, number] {
  return [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)) as [number, number, number]
}

/**
 * The vertical gradient as flat stripes, one per colour step. The two ends differ by a few levels,
 * so the steps are invisible, but unlike the engine's dithered gradient the rows stay identical and
 * a tall PNG compresses to a fraction of the size.
 */
export function gradientStripes(height: number, from: string, to: string): { top: number; bottom: number; color: string }[] {
  const a = hexChannels(from)
  const b = hexChannels(to)
  const segments = Math.max(1, Math.min(256, Math.round(height)))
  const stripes: { top: number; bottom: number; color: string }[] = []
  for (let s = 0; s < segments; s++) {
    const t = (s + 0.5) / segments
    const color = `rgb(${a.map((v, i) => Math.round(v + (b[i]! - v) * t)).join(',')})`
    const top = Math.round((height * s) / segments)
    const bottom = Math.round((height * (s + 1)) / segments)
    const last = stripes[stripes.length - 1]
    if (last && last.color === color) last.bottom = bottom
    else stripes.push({ top, bottom, color })
  }
  return stripes
}

function background(width: number, height: number, barHeight: number): PaintStep[] {
  const stripes = gradientStripes(height, COLORS.backgroundTop, COLORS.backgroundBottom).map((stripe) =>
    rect(0, stripe.top, width, stripe.bottom - stripe.top, stripe.color),
  )
  return [...stripes, rect(0, 0, width, barHeight, COLORS.brand)]
}

function qrCode(x: number, y: number): PaintStep {
  return {
    top: y,
    bottom: y + QR_SIZE,
    paint(ctx, assets) {
      ctx.drawImage(assets.qr, x, y, QR_SIZE, QR_SIZE)
    },
  }
}

function titleOf(options: ShareCardOptions): string {
  const title = (options.title ?? '').trim()
  return title === '' ? UNTITLED : title
}

function metaOf(options: ShareCardOptions): string {
  return (options.meta ?? '').trim()
}

function authorOf(options: ShareCardOptions): string {
  return (options.author ?? '').trim()
}

export const CARD_WIDTH = 800
const CARD_MARGIN = 56

export function layoutCard(options: ShareCardOptions, measure: FontMeasure): ShareLayout {
  const W = CARD_WIDTH
  const M = CARD_MARGIN
  const column = W - 2 * M
  const titleFont = font(28, 'serif', 'bold')
  const excerptFont = font(16, 'serif')
  const titleLines = wrapText(titleOf(options), column, (t) => measure(titleFont, t))
  const excerpt = cardExcerpt(options.excerpt)
  const excerptLines = excerpt === '' ? [] : wrapText(excerpt, column, (t) => measure(excerptFont, t))
  const meta = metaOf(options)
  const author = authorOf(options)

  const H =
    56 + 38 * titleLines.length + 12 + (meta ? 24 : 0) + 18 + 28 * excerptLines.length + 24 + 140 + 56

  const steps: PaintStep[] = [...background(W, H, 6)]
  const nameFont = font(14, 'serif', 800)
  steps.push(text(PRODUCT_NAME, M, 40, nameFont, COLORS.brand, 14))
  // The Latin mark sits at 112 unless the name is wider than the room left for it.
  const markX = Math.max(112, Math.ceil(M + measure(nameFont, PRODUCT_NAME) + 8))
  steps.push(text('QUILLORA', markX, 40, font(11, 'sans-serif'), COLORS.muted, 11))

  let y = 84
  for (const l of titleLines) {
    steps.push(text(l, M, y, titleFont, COLORS.main, 28))
    y += 38
  }
  if (meta) {
    y += 4
    steps.push(text(meta, M, y, font(13, 'sans-serif'), COLORS.muted, 13))
    y += 24
  }
  if (excerptLines.length > 0) {
    y += 14
    steps.push(rect(M, y - 18, 3, 28 * excerptLines.length + 6, COLORS.brand))
    for (const l of excerptLines) {
      steps.push(text(l, 70, y, excerptFont, COLORS.excerpt, 16))
      y += 28
    }
  }

  const F = H - 176
  steps.push(line(M, F, W - M, F, COLORS.divider, 0.5))
  steps.push(qrCode(648, F + 22))
  steps.push(text(QR_CAPTION, 648 + QR_SIZE / 2, F + 22 + QR_SIZE + 16, font(10, 'sans-serif'), COLORS.muted, 10, 'center'))
  steps.push(text(SLOGAN, M, F + 38, font(18, 'serif', 'bold'), COLORS.main, 18))
  steps.push(text(TAGLINE, M, F + 60, font(12, 'sans-serif'), COLORS.secondary, 12))
  if (author) steps.push(text(`分享自 @${author}`, M, F + 88, font(11, 'sans-serif'), COLORS.muted, 11))

  return { mode: 'card', width: W, height: H, titleLines, bodyLines: [excerptLines], steps }
}

export const LONG_WIDTH = 750
const LONG_X = 44
const LONG_COLUMN = 662
const BODY_LINE = 44
/** The first body baseline sits this far below the accent rule's cursor, so the glyphs clear the rule. */
const BODY_FIRST_BASELINE = 28

/** Today as "YYYY.MM.DD" in local time. */
export function shareDate(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0')
  return `${now.getFullYear()}.${pad(now.getMonth() + 1)}.${pad(now.getDate())}`
}

export interface LongLayoutExtras {
  webHost: string
  now?: Date
}

export function layoutLong(options: ShareCardOptions, measure: FontMeasure, extras: LongLayoutExtras): ShareLayout {
  const W = LONG_WIDTH
  const X = LONG_X
  const titleFont = font(42, 'serif', 'bold')
  const bodyFont = font(25, 'serif')
  const source = (options.fullText || options.excerpt || '').trim()
  const paragraphs = longParagraphs(source).map((p) => wrapText(p, LONG_COLUMN, (t) => measure(bodyFont, t)))
  const titleLines = wrapText(titleOf(options), LONG_COLUMN, (t) => measure(titleFont, t))
  const meta = metaOf(options)
  const author = authorOf(options)
  const bodyHeight = paragraphs.reduce((sum, lines) => sum + BODY_LINE * lines.length + 18, 0)

  const H = 90 + 124 + 44 + 58 * titleLines.length + 8 + (meta ? 36 : 0) + 18 + bodyHeight + 24 + 220 + 44

  const steps: PaintStep[] = [...background(W, H, 10)]
  steps.push(logoSquare(X, 118))
  steps.push(text(PRODUCT_NAME, 120, 146, font(24, 'serif', 800), COLORS.main, 24))
  steps.push(text(TAGLINE, 120, 168, plainFont(14, 'sans-serif'), COLORS.muted, 14))
  if (author) {
    steps.push(text(`@${author}`, 706, 146, font(15, 'sans-serif'), COLORS.secondary, 15, 'right'))
    steps.push(text(shareDate(extras.now), 706, 168, plainFont(12, 'sans-serif'), COLORS.muted, 12, 'right'))
  }

  let y = 258
  for (const l of titleLines) {
    steps.push(text(l, X, y, titleFont, COLORS.main, 42))
    y += 58
  }
  if (meta) {
    y += 4
    steps.push(text(meta, X, y, font(17, 'sans-serif'), COLORS.muted, 17))
    y += 32
  }
  y += 14
  steps.push(line(X, y, 80, y, COLORS.brand, 0.6))
  y += 14

  let baseline = y + BODY_FIRST_BASELINE
  for (const lines of paragraphs) {
    for (const l of lines) {
      steps.push(text(l, X, baseline, bodyFont, COLORS.body, 25))
      baseline += BODY_LINE
    }
    baseline += 18
  }

  const F = H - 234
  steps.push(line(X, F, 706, F, COLORS.divider, 0.5))
  steps.push(qrCode(610, F + 30))
  steps.push(text(QR_CAPTION, 610 + QR_SIZE / 2, F + 30 + QR_SIZE + 22, font(13, 'sans-serif'), COLORS.muted, 13, 'center'))
  steps.push(text(SLOGAN, X, F + 62, font(30, 'serif', 'bold'), COLORS.main, 30))
  steps.push(text(`文章来自「${PRODUCT_NAME}」`, X, F + 96, font(17, 'sans-serif'), COLORS.secondary, 17))
  steps.push(text(extras.webHost, X, F + 122, font(14, 'sans-serif'), COLORS.brand, 14))

  return { mode: 'long', width: W, height: H, titleLines, bodyLines: paragraphs, steps }
}

function roundedSquare(ctx: CanvasRenderingContext2D, x: number, y: number, size: number, radius: number): void {
  ctx.beginPath()
  ctx.moveTo(x + radius, y)
  ctx.arcTo(x + size, y, x + size, y + size, radius)
  ctx.arcTo(x + size, y + size, x, y + size, radius)
  ctx.arcTo(x, y + size, x, y, radius)
  ctx.arcTo(x, y, x + size, y, radius)
  ctx.closePath()
}

function logoSquare(x: number, y: number): PaintStep {
  const size = 60
  return {
    top: y,
    bottom: y + size,
    paint(ctx, assets) {
      ctx.save()
      roundedSquare(ctx, x, y, size, 15)
      if (assets.logo) {
        ctx.clip()
        ctx.drawImage(assets.logo, x, y, size, size)
      } else {
        ctx.fillStyle = COLORS.brand
        ctx.fill()
        ctx.font = font(32, 'serif', 800)
        ctx.fillStyle = COLORS.white
        ctx.textAlign = 'center'
        ctx.textBaseline = 'middle'
        ctx.fillText(Array.from(PRODUCT_NAME)[0] ?? '', x + size / 2, 150)
      }
      ctx.restore()
    },
  }
}

/** The layout for the options' mode. */
export function layoutShare(options: ShareCardOptions, measure: FontMeasure, extras: LongLayoutExtras): ShareLayout {
  return options.mode === 'long' ? layoutLong(options, measure, extras) : layoutCard(options, measure)
}
