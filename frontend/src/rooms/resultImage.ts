/**
 * The room result's long image as a list of paint operations (plain data, so its layout can be
 * checked without a canvas) and the painter that draws them.
 */
import type { RoomRanking, RoomResult } from '@/api/rooms'
import { font, type FontMeasure } from '@/share/layout'
import { characters } from '@/share/text'

export const RESULT_WIDTH = 750
export const RESULT_HEADER = 320
export const RESULT_ROW = 96
export const RESULT_FOOTER = 130
export const MAX_RESULT_SCALE = 2

const W = RESULT_WIDTH
const CENTER = W / 2
const PINK = '#ff6b9d'
const white = (alpha: number) => `rgba(255, 255, 255, ${alpha})`

export type GradientStops = [offset: number, color: string][]
export type ResultPaintOp =
  | { kind: 'vgradient'; x: number; y: number; w: number; h: number; stops: GradientStops }
  | { kind: 'hgradient'; x: number; y: number; w: number; h: number; from: number; to: number; stops: GradientStops; radius?: number }
  | { kind: 'circle'; x: number; y: number; r: number; color: string }
  | { kind: 'rect'; x: number; y: number; w: number; h: number; color: string; radius?: number }
  | { kind: 'line'; x1: number; y1: number; x2: number; y2: number; color: string }
  | { kind: 'text'; text: string; x: number; y: number; font: string; color: string; align: CanvasTextAlign; baseline?: CanvasTextBaseline }

/** Room name, facts and motto share the width inside the margins; a ranking's name ends where its bar does. */
export const RESULT_LINE_WIDTH = 630
export const RESULT_NAME_WIDTH = 360
const ELLIPSIS = '…'

/**
 * The text as it fits `maxWidth` in `font`: whole, or its longest start that fits with "…" after
 * it. The image has a fixed size, so a name of any length must fit its place, not push it.
 */
export function fitWidth(text: string, maxWidth: number, fontSpec: string, measure: FontMeasure): string {
  if (measure(fontSpec, text) <= maxWidth) return text
  const chars = characters(text)
  let lo = 0
  let hi = chars.length - 1
  // The longest start whose cut form fits: a binary search, as a name may be thousands of characters.
  while (lo < hi) {
    const mid = Math.ceil((lo + hi) / 2)
    if (measure(fontSpec, chars.slice(0, mid).join('') + ELLIPSIS) <= maxWidth) lo = mid
    else hi = mid - 1
  }
  return chars.slice(0, lo).join('') + ELLIPSIS
}

/** Without a measure (layout checks), texts are taken whole. */
const WHOLE: FontMeasure = () => 0

export const resultImageHeight = (rankings: number) => RESULT_HEADER + RESULT_ROW * rankings + RESULT_FOOTER

/** The canvas scale: the device pixel ratio (1 when there is none), at most 2. */
export const resultScale = (devicePixelRatio: number | undefined) => Math.min(devicePixelRatio || 1, MAX_RESULT_SCALE)

/** The x of each code character: 90 apart, centred as a group. */
export function codeCharacterXs(code: string): number[] {
  const chars = Array.from(code)
  return chars.map((_, i) => CENTER - (chars.length - 1) * 45 + i * 90)
}

export const placeMark = (r: RoomRanking, i: number) => (r.cheat_status === 'confirmed' ? '✕' : (['🥇', '🥈', '🥉'][i] ?? `#${i + 1}`))

/** The image's facts line: theme (when any), duration, people, total. */
export function resultFacts(result: RoomResult): string {
  const parts = [`${result.room.duration_minutes} 分钟`, `${result.rankings.length} 人`, `合计 ${result.total_words} 字`]
  if (result.room.theme) parts.unshift(result.room.theme)
  return parts.join('  ·  ')
}

function rankingOps(r: RoomRanking, i: number, barScale: number, measure: FontMeasure): ResultPaintOp[] {
  const y = RESULT_HEADER + RESULT_ROW * i
  const cheater = r.cheat_status === 'confirmed'
  const ops: ResultPaintOp[] = []
  if (i === 0 && !cheater) {
    ops.push({ kind: 'hgradient', x: 60, y: y + 10, w: 630, h: 76, from: 0, to: W, stops: [[0, 'rgba(255, 215, 0, 0.18)'], [1, 'rgba(255, 215, 0, 0)']] })
  }
  const mark = placeMark(r, i)
  const markFont = cheater ? font(32, 'serif') : i < 3 ? font(38, 'serif') : font(22, 'serif', 'bold')
  const markColor = cheater ? '#F87171' : i < 3 ? '#ffffff' : white(0.45)
  ops.push({ kind: 'text', text: mark, x: 105, y: y + 60, font: markFont, color: markColor, align: 'center' })
  ops.push({ kind: 'circle', x: 175, y: y + 48, r: 26, color: cheater ? '#444' : 'rgba(255, 107, 157, 0.2)' })
  ops.push({ kind: 'text', text: Array.from(r.name)[0] ?? '?', x: 175, y: y + 49, font: font(20, 'serif', 'bold'), color: cheater ? '#888' : PINK, align: 'center', baseline: 'middle' })
  const marks = (r.is_host ? '  · 房主' : '') + (r.cheat_status === 'suspect' ? '  ⚠' : '')
  const nameFont = font(20, 'sans-serif', 'bold')
  // The marks stay whole; the name gives way to them.
  const name = fitWidth(r.name, RESULT_NAME_WIDTH - measure(nameFont, marks), nameFont, measure) + marks
  ops.push({ kind: 'text', text: name, x: 215, y: y + 38, font: nameFont, color: cheater ? white(0.4) : '#ffffff', align: 'left' })
  ops.push({ kind: 'rect', x: 215, y: y + 56, w: 360, h: 14, color: white(0.08), radius: 7 })
  if (!cheater) {
    const w = Math.max(8, (r.words / barScale) * 360)
    ops.push({ kind: 'hgradient', x: 215, y: y + 56, w, h: 14, from: 215, to: 215 + w, stops: [[0, PINK], [1, '#fbbf24']], radius: 7 })
  }
  ops.push({ kind: 'text', text: String(r.words), x: W - 70, y: y + 50, font: font(28, 'serif', 'bold'), color: cheater ? '#666' : '#ffffff', align: 'right' })
  ops.push({ kind: 'text', text: `${r.wpm} 字/分`, x: W - 70, y: y + 70, font: font(12, 'sans-serif'), color: cheater ? '#666' : white(0.5), align: 'right' })
  return ops
}

export function resultImageOps(result: RoomResult, webHost: string, measure: FontMeasure = WHOLE): ResultPaintOp[] {
  const line = (text: string, fontSpec: string) => fitWidth(text, RESULT_LINE_WIDTH, fontSpec, measure)
  const n = result.rankings.length
  const H = resultImageHeight(n)
  const { room } = result
  const ops: ResultPaintOp[] = [
    { kind: 'vgradient', x: 0, y: 0, w: W, h: H, stops: [[0, '#1a1c2c'], [1, '#2a1735']] },
    { kind: 'circle', x: W - 60, y: 60, r: 200, color: 'rgba(255, 107, 157, 0.08)' },
    { kind: 'circle', x: 40, y: H - 60, r: 220, color: 'rgba(155, 93, 229, 0.08)' },
    { kind: 'text', text: 'Quillora · 拼字房间', x: CENTER, y: 50, font: font(16, 'sans-serif'), color: white(0.7), align: 'center' },
  ]
  const chars = Array.from(room.room_code ?? '')
  codeCharacterXs(room.room_code ?? '').forEach((x, i) =>
    ops.push({ kind: 'text', text: chars[i]!, x, y: 145, font: font(78, 'serif', 'bold'), color: PINK, align: 'center' }),
  )
  const nameFont = font(26, 'sans-serif', 'bold')
  ops.push({ kind: 'text', text: line(room.name, nameFont), x: CENTER, y: 195, font: nameFont, color: '#ffffff', align: 'center' })
  const factsFont = font(14, 'sans-serif')
  ops.push({ kind: 'text', text: line(resultFacts(result), factsFont), x: CENTER, y: 225, font: factsFont, color: white(0.5), align: 'center' })
  if (room.mood_text) {
    const moodFont = `italic ${font(14, 'serif')}`
    ops.push({ kind: 'text', text: line(`"${room.mood_text}"`, moodFont), x: CENTER, y: 255, font: moodFont, color: PINK, align: 'center' })
  }
  ops.push({ kind: 'line', x1: 60, y1: 295, x2: W - 60, y2: 295, color: white(0.1) })
  ops.push({ kind: 'text', text: '· 战  绩 ·', x: CENTER, y: 312, font: font(13, 'sans-serif'), color: white(0.5), align: 'center' })
  const barScale = Math.max(1, ...result.rankings.map((r) => r.words))
  result.rankings.forEach((r, i) => ops.push(...rankingOps(r, i, barScale, measure)))
  const F = RESULT_HEADER + RESULT_ROW * n
  ops.push({ kind: 'rect', x: 0, y: F + 30, w: W, h: 100, color: white(0.06) })
  ops.push({ kind: 'text', text: `Quillora · ${webHost}`, x: CENTER, y: F + 75, font: font(18, 'sans-serif', 'bold'), color: white(0.7), align: 'center' })
  ops.push({ kind: 'text', text: '一群作家正在拼字 · 输入成语码加入', x: CENTER, y: F + 100, font: font(12, 'sans-serif'), color: white(0.4), align: 'center' })
  return ops
}

function shape(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, radius?: number): void {
  ctx.beginPath()
  if (radius) ctx.roundRect(x, y, w, h, radius)
  else ctx.rect(x, y, w, h)
  ctx.fill()
}

export function paintResultOps(ctx: CanvasRenderingContext2D, ops: readonly ResultPaintOp[]): void {
  for (const op of ops) {
    switch (op.kind) {
      case 'vgradient':
      case 'hgradient': {
        const g = op.kind === 'vgradient' ? ctx.createLinearGradient(0, op.y, 0, op.y + op.h) : ctx.createLinearGradient(op.from, 0, op.to, 0)
        for (const [offset, color] of op.stops) g.addColorStop(offset, color)
        ctx.fillStyle = g
        shape(ctx, op.x, op.y, op.w, op.h, op.kind === 'hgradient' ? op.radius : undefined)
        break
      }
      case 'circle':
        ctx.fillStyle = op.color
        ctx.beginPath()
        ctx.arc(op.x, op.y, op.r, 0, Math.PI * 2)
        ctx.fill()
        break
      case 'rect':
        ctx.fillStyle = op.color
        shape(ctx, op.x, op.y, op.w, op.h, op.radius)
        break
      case 'line':
        ctx.strokeStyle = op.color
        ctx.lineWidth = 1
        ctx.beginPath()
        ctx.moveTo(op.x1, op.y1)
        ctx.lineTo(op.x2, op.y2)
        ctx.stroke()
        break
      case 'text':
        ctx.font = op.font
        ctx.fillStyle = op.color
        ctx.textAlign = op.align
        ctx.textBaseline = op.baseline ?? 'alphabetic'
        ctx.fillText(op.text, op.x, op.y)
        break
    }
  }
}

/** Draws the image on a canvas at the given scale; the canvas takes the pixel size. */
export function drawResultImage(canvas: HTMLCanvasElement, result: RoomResult, webHost: string, scale: number): void {
  const height = resultImageHeight(result.rankings.length)
  canvas.width = Math.round(RESULT_WIDTH * scale)
  canvas.height = Math.round(height * scale)
  const ctx = canvas.getContext('2d')
  if (!ctx) return
  ctx.setTransform(scale, 0, 0, scale, 0, 0)
  const measure: FontMeasure = (fontSpec, text) => {
    ctx.font = fontSpec
    return ctx.measureText(text).width
  }
  paintResultOps(ctx, resultImageOps(result, webHost, measure))
}

/** The downloaded file's name; "room" when the result has no code. */
export const resultFileName = (code: string | null | undefined, ms: number) => `战绩-${code || 'room'}-${ms}.png`
