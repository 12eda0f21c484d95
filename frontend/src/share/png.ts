import { AuthorError } from '@/errors'
/**
 * A PNG written from canvas bands, for pictures taller than the engine lets one canvas be.
 * Rows are Up-filtered RGB (the pictures are opaque; the vertical gradient then compresses to
 * almost nothing) and deflated by the platform's CompressionStream as the bands arrive.
 */

const CRC_TABLE = (() => {
  const table = new Uint32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    table[n] = c >>> 0
  }
  return table
})()

export function crc32(bytes: Uint8Array, crc = 0xffffffff): number {
  let c = crc
  for (let i = 0; i < bytes.length; i++) c = CRC_TABLE[(c ^ bytes[i]!) & 0xff]! ^ (c >>> 8)
  return c
}

function chunk(type: string, data: Uint8Array): Uint8Array {
  const out = new Uint8Array(12 + data.length)
  const view = new DataView(out.buffer)
  view.setUint32(0, data.length)
  for (let i = 0; i < 4; i++) out[4 + i] = type.charCodeAt(i)
  out.set(data, 8)
  const crc = crc32(data, crc32(out.subarray(4, 8))) ^ 0xffffffff
  view.setUint32(8 + data.length, crc >>> 0)
  return out
}

export const PNG_SIGNATURE = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10])

/** Assembles an 8-bit RGB PNG from its zlib-compressed, filtered scanlines. */
export function assemblePng(width: number, height: number, idat: Uint8Array): Uint8Array {
  const ihdr = new Uint8Array(13)
  const view = new DataView(ihdr.buffer)
  view.setUint32(0, width)
  view.setUint32(4, height)
  ihdr[8] = 8 // bit depth
  ihdr[9] = 2 // colour type: RGB
  const parts = [PNG_SIGNATURE, chunk('IHDR', ihdr), chunk('IDAT', idat), chunk('IEND', new Uint8Array(0))]
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let offset = 0
  for (const p of parts) {
    out.set(p, offset)
    offset += p.length
  }
  return out
}

/** Up-filters RGBA rows into RGB scanlines; `previous` holds the row above and is updated. */
export function filterRows(rgba: Uint8ClampedArray, width: number, rows: number, previous: Uint8Array): Uint8Array<ArrayBuffer> {
  const stride = width * 3
  const out = new Uint8Array((stride + 1) * rows)
  let o = 0
  let i = 0
  for (let r = 0; r < rows; r++) {
    out[o++] = 2
    for (let x = 0; x < stride; x += 3) {
      const red = rgba[i]!
      const green = rgba[i + 1]!
      const blue = rgba[i + 2]!
      out[o] = (red - previous[x]!) & 0xff
      out[o + 1] = (green - previous[x + 1]!) & 0xff
      out[o + 2] = (blue - previous[x + 2]!) & 0xff
      previous[x] = red
      previous[x + 1] = green
      previous[x + 2] = blue
      o += 3
      i += 4
    }
  }
  return out
}

export class CanvasLimitError extends AuthorError {
  constructor(message: string) {
    super(message)
    this.name = 'CanvasLimitError'
  }
}

export function canStreamPng(): boolean {
  return typeof CompressionStream === 'function' && typeof Response === 'function'
}

/**
 * Paints a picture of `width` x `height` device pixels in bands of `bandRows` and encodes it.
 * `paintBand` gets a cleared context whose origin is the band's top row.
 */
export async function encodeBandedPng(
  width: number,
  height: number,
  bandRows: number,
  paintBand: (ctx: CanvasRenderingContext2D, top: number, rows: number) => void,
  onProgress?: (done: number) => void,
): Promise<Uint8Array> {
  if (!canStreamPng()) throw new CanvasLimitError('当前环境不支持生成这么长的图片')
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = Math.min(bandRows, height)
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) throw new CanvasLimitError('无法创建画布')

  const stream = new CompressionStream('deflate')
  const writer = stream.writable.getWriter()
  const compressed = new Response(stream.readable).arrayBuffer()
  const previous = new Uint8Array(width * 3)
  try {
    for (let top = 0; top < height; top += bandRows) {
      const rows = Math.min(bandRows, height - top)
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, width, canvas.height)
      paintBand(ctx, top, rows)
      const data = ctx.getImageData(0, 0, width, rows).data
      // The pictures are opaque; a transparent corner means the engine did not paint this band.
      if (data[3] !== 255 || data[data.length - 1] !== 255) {
        throw new CanvasLimitError(`图片第 ${top + 1} 行起的部分未能绘制`)
      }
      await writer.write(filterRows(data, width, rows, previous))
      onProgress?.((top + rows) / height)
    }
    await writer.close()
  } catch (error) {
    await writer.abort(error).catch(() => undefined)
    await compressed.catch(() => undefined)
    throw error
  } finally {
    canvas.width = 0
    canvas.height = 0
  }
  return assemblePng(width, height, new Uint8Array(await compressed))
}
