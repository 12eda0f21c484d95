import { rgbPng, type Rgb } from '../png.js'
import { hashText } from '../sse.js'

const EXT: Record<string, string> = { 'image/png': 'png', 'image/jpeg': 'jpg', 'image/gif': 'gif', 'image/webp': 'webp', 'image/svg+xml': 'svg' }

export function imageExtension(mimeType: string): string {
  return EXT[mimeType] ?? 'img'
}

/** The frame each kind is drawn in: portraits 3:4, scenes and worlds 16:9, emblems and items square. */
const SIZES: Record<string, [number, number]> = { character: [150, 200], place: [224, 126], world: [224, 126] }

function hsl(h: number, s: number, l: number): Rgb {
  const a = s * Math.min(l, 1 - l)
  const f = (n: number) => {
    const k = (n + h / 30) % 12
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))))
  }
  return [f(0), f(8), f(4)]
}

/**
 * A generated picture: a diagonal gradient with a light disc, its colours drawn from the record, the style
 * and the image's position in its request, so the same request draws the same bytes.
 */
export function generatedImagePng(type: string, seed: string): Buffer {
  const [width, height] = SIZES[type] ?? [160, 160]
  const h = hashText(seed)
  const from = hsl(h % 360, 0.55, 0.62)
  const to = hsl((h % 360) + 40 + ((h >>> 9) % 80), 0.5, 0.38)
  const cx = width / 2
  const cy = height * 0.42
  const r = Math.min(width, height) * (0.22 + ((h >>> 4) % 10) / 100)
  return rgbPng(width, height, (x, y) => {
    const t = (x / width + y / height) / 2
    const base = from.map((c, i) => Math.round(c + (to[i]! - c) * t)) as Rgb
    const inside = (x - cx) ** 2 + (y - cy) ** 2 < r * r
    return inside ? (base.map((c) => Math.round(c + (255 - c) * 0.3)) as Rgb) : base
  })
}
