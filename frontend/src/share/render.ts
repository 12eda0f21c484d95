import QRCode from 'qrcode'
import { layoutShare, type PaintAssets, type ShareCardOptions, type ShareLayout } from './layout'
import { CanvasLimitError, encodeBandedPng } from './png'
import { DOWNLOAD_PAGE_URL, SHARE_WEB_HOST } from './settings'
import { AuthorError } from '@/errors'

// What a canvas may safely be across the engines the app runs in (WebKitGTK, Chromium): beyond
// either, some engines hand back a blank canvas and a "data:," URL instead of failing.
export const MAX_CANVAS_SIDE = 32767
export const MAX_CANVAS_AREA = 16384 * 16384
/** Band height of the streamed path; a few MiB of pixels at a time. */
const BAND_ROWS = 2048
/** Beyond this a long image is no longer a picture anyone can open; the author is told to split it. */
export const MAX_LONG_IMAGE_HEIGHT = 300_000

const LOGO_TIMEOUT_MS = 5000

export function logoUrl(): string {
  return `${import.meta.env.BASE_URL}logo.png`
}

function loadImage(src: string, timeoutMs = 0): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image()
    let timer: ReturnType<typeof setTimeout> | undefined
    img.onload = () => {
      clearTimeout(timer)
      resolve(img)
    }
    img.onerror = () => {
      clearTimeout(timer)
      reject(new AuthorError('图片无法加载'))
    }
    if (timeoutMs > 0) {
      timer = setTimeout(() => {
        img.src = ''
        reject(new AuthorError('图片加载超时'))
      }, timeoutMs)
    }
    img.src = src
  })
}

async function makeQr(ratio: number): Promise<HTMLImageElement> {
  let url: string
  try {
    url = await QRCode.toDataURL(DOWNLOAD_PAGE_URL, {
      width: Math.round(96 * ratio),
      margin: 1,
      errorCorrectionLevel: 'M',
      color: { dark: '#1F1F1FFF', light: '#FFFFFFFF' },
    })
  } catch (error) {
    console.error('[share] QR code failed', error)
    throw new AuthorError('二维码无法生成')
  }
  try {
    return await loadImage(url)
  } catch {
    throw new AuthorError('二维码图片无法加载')
  }
}

async function loadLogo(): Promise<HTMLImageElement | null> {
  try {
    return await loadImage(logoUrl(), LOGO_TIMEOUT_MS)
  } catch {
    return null
  }
}

function measurer(): (font: string, text: string) => number {
  const ctx = document.createElement('canvas').getContext('2d')
  if (!ctx) throw new AuthorError('无法创建画布')
  let current = ''
  return (font, text) => {
    if (font !== current) {
      ctx.font = font
      current = font
    }
    return ctx.measureText(text).width
  }
}

export function pixelRatio(): number {
  const ratio = typeof window !== 'undefined' ? window.devicePixelRatio : 0
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 2
}

export function fitsOneCanvas(width: number, height: number): boolean {
  return width <= MAX_CANVAS_SIDE && height <= MAX_CANVAS_SIDE && width * height <= MAX_CANVAS_AREA
}

/** Whether a band of a banded picture `width` device pixels wide fits one canvas. */
function bandFits(width: number, height: number): boolean {
  return fitsOneCanvas(width, Math.min(BAND_ROWS, height))
}

function paintSteps(ctx: CanvasRenderingContext2D, layout: ShareLayout, assets: PaintAssets, from: number, to: number) {
  for (const step of layout.steps) {
    if (step.bottom < from || step.top > to) continue
    ctx.save()
    step.paint(ctx, assets)
    ctx.restore()
  }
}

const PNG_PREFIX = 'data:image/png;base64,'

/** Paints the whole picture on one canvas; null when the engine could not back a canvas that size. */
function paintOneCanvas(layout: ShareLayout, assets: PaintAssets, ratio: number): string | null {
  const width = Math.round(layout.width * ratio)
  const height = Math.round(layout.height * ratio)
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  try {
    const ctx = canvas.getContext('2d')
    if (!ctx || canvas.width !== width || canvas.height !== height) return null
    ctx.scale(ratio, ratio)
    paintSteps(ctx, layout, assets, 0, layout.height)
    // The background is opaque everywhere: a transparent pixel means nothing was painted.
    for (const [x, y] of [[0, 0], [width - 1, height >> 1], [width - 1, height - 1]] as const) {
      if (ctx.getImageData(x, y, 1, 1).data[3] !== 255) return null
    }
    const url = canvas.toDataURL('image/png')
    return url.startsWith(PNG_PREFIX) && url.length > PNG_PREFIX.length + 64 ? url : null
  } catch {
    return null
  } finally {
    canvas.width = 0
    canvas.height = 0
  }
}

/** Base64 in slices a multiple of 3 long, so the pieces join; small enough for any engine's argument limit. */
export function bytesToDataUrl(bytes: Uint8Array): string {
  const SLICE = 3 * 8192
  const parts: string[] = []
  for (let i = 0; i < bytes.length; i += SLICE) {
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[])))
  }
  return PNG_PREFIX + parts.join('')
}

/**
 * Draws the share card or the long image and answers it as a PNG data URL.
 * At the screen's pixel ratio when the engine can hold that canvas, else at ratio 1; a long image
 * taller than one canvas is painted in bands at the screen's ratio (at ratio 1 only when such a band
 * would be too large or the engine cannot draw it) and encoded here. Never answers a blank picture.
 * `onProgress` hears the share done (0 to 1) while a banded picture is being made.
 */
export async function renderShareCard(options: ShareCardOptions, onProgress?: (done: number) => void): Promise<string> {
  const layout = layoutShare(options, measurer(), { webHost: SHARE_WEB_HOST })
  const long = layout.mode === 'long'
  if (long && layout.height > MAX_LONG_IMAGE_HEIGHT) {
    throw new CanvasLimitError('正文太长，无法生成一张长图，请分段生成')
  }
  const logo = long ? await loadLogo() : null
  const preferred = pixelRatio()

  let bandFailure: CanvasLimitError | null = null
  for (const ratio of preferred === 1 ? [1] : [preferred, 1]) {
    const width = Math.round(layout.width * ratio)
    const height = Math.round(layout.height * ratio)
    const assets: PaintAssets = { qr: await makeQr(ratio), logo }
    if (fitsOneCanvas(width, height)) {
      const url = paintOneCanvas(layout, assets, ratio)
      if (url) return url
    }
    // A long image keeps the screen's ratio in bands; ratio 1 is for when that cannot be drawn.
    if (!long || !bandFits(width, height)) continue
    try {
      return bytesToDataUrl(await paintBanded(layout, assets, ratio, onProgress))
    } catch (error) {
      if (!(error instanceof CanvasLimitError)) throw error
      bandFailure = error
    }
  }
  throw bandFailure ?? new CanvasLimitError(`图片过大（${layout.width} × ${layout.height}），当前环境无法绘制`)
}

function paintBanded(layout: ShareLayout, assets: PaintAssets, ratio: number, onProgress?: (done: number) => void): Promise<Uint8Array> {
  const width = Math.round(layout.width * ratio)
  const height = Math.round(layout.height * ratio)
  return encodeBandedPng(width, height, BAND_ROWS, (ctx, top, rows) => {
    ctx.scale(ratio, ratio)
    ctx.translate(0, -top / ratio)
    paintSteps(ctx, layout, assets, top / ratio, (top + rows) / ratio)
  }, onProgress)
}

export type { ShareCardOptions }
