import { crc32, inflateSync } from 'node:zlib'

export interface DecodedPng {
  width: number
  height: number
  /** RGBA, 4 bytes a pixel. */
  pixels: Uint8Array
}

const SIGNATURE = [137, 80, 78, 71, 13, 10, 26, 10]

/** A strict decoder for 8-bit RGB and RGBA PNGs: checks every chunk's CRC and every filter byte. */
export function decodePng(data: Uint8Array): DecodedPng {
  if (!SIGNATURE.every((b, i) => data[i] === b)) throw new Error('not a PNG')
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  let offset = 8
  let width = 0
  let height = 0
  let channels = 0
  const idat: Uint8Array[] = []
  let ended = false
  while (offset < data.length) {
    const length = view.getUint32(offset)
    const type = String.fromCharCode(...data.subarray(offset + 4, offset + 8))
    const body = data.subarray(offset + 8, offset + 8 + length)
    const crc = view.getUint32(offset + 8 + length)
    if (crc32(data.subarray(offset + 4, offset + 8 + length)) !== crc) throw new Error(`bad CRC in ${type}`)
    if (type === 'IHDR') {
      width = view.getUint32(offset + 8)
      height = view.getUint32(offset + 12)
      const depth = body[8]
      const colour = body[9]
      if (depth !== 8 || (colour !== 2 && colour !== 6) || body[12] !== 0) throw new Error(`unsupported PNG ${depth}/${colour}`)
      channels = colour === 2 ? 3 : 4
    } else if (type === 'IDAT') {
      idat.push(body)
    } else if (type === 'IEND') {
      ended = true
      break
    }
    offset += 12 + length
  }
  if (!ended || width === 0) throw new Error('truncated PNG')
  const raw = inflateSync(Buffer.concat(idat))
  const stride = width * channels
  if (raw.length !== (stride + 1) * height) throw new Error(`scanlines: ${raw.length} bytes for ${width} x ${height}`)
  const pixels = new Uint8Array(width * height * 4)
  // One loop per filter type: the images run to tens of millions of bytes.
  let prev = new Uint8Array(stride)
  let cur = new Uint8Array(stride)
  const n = channels
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    switch (filter) {
      case 0:
        cur.set(line)
        break
      case 1:
        for (let i = 0; i < stride; i++) cur[i] = (line[i]! + (i >= n ? cur[i - n]! : 0)) & 0xff
        break
      case 2:
        for (let i = 0; i < stride; i++) cur[i] = (line[i]! + prev[i]!) & 0xff
        break
      case 3:
        for (let i = 0; i < stride; i++) cur[i] = (line[i]! + (((i >= n ? cur[i - n]! : 0) + prev[i]!) >> 1)) & 0xff
        break
      case 4:
        for (let i = 0; i < stride; i++) {
          const a = i >= n ? cur[i - n]! : 0
          const b = prev[i]!
          const c = i >= n ? prev[i - n]! : 0
          const p = a + b - c
          const pa = Math.abs(p - a)
          const pb = Math.abs(p - b)
          const pc = Math.abs(p - c)
          cur[i] = (line[i]! + (pa <= pb && pa <= pc ? a : pb <= pc ? b : c)) & 0xff
        }
        break
      default:
        throw new Error(`bad filter ${filter} on row ${y}`)
    }
    const row = y * width * 4
    if (n === 4) pixels.set(cur, row)
    else
      for (let x = 0; x < width; x++) {
        const o = row + x * 4
        pixels[o] = cur[x * 3]!
        pixels[o + 1] = cur[x * 3 + 1]!
        pixels[o + 2] = cur[x * 3 + 2]!
        pixels[o + 3] = 255
      }
    ;[prev, cur] = [cur, prev]
  }
  return { width, height, pixels }
}

/** Pixels in a rectangle darker than `threshold` on every channel (text ink on the light background). */
export function countDark(png: DecodedPng, x0: number, y0: number, x1: number, y1: number, threshold = 120): number {
  let n = 0
  for (let y = Math.max(0, y0); y < Math.min(png.height, y1); y++) {
    for (let x = Math.max(0, x0); x < Math.min(png.width, x1); x++) {
      const o = (y * png.width + x) * 4
      if (png.pixels[o]! < threshold && png.pixels[o + 1]! < threshold && png.pixels[o + 2]! < threshold) n++
    }
  }
  return n
}

/** Pixels within `tolerance` of a colour ("#RRGGBB") in a rectangle. */
export function countColour(png: DecodedPng, hex: string, x0: number, y0: number, x1: number, y1: number, tolerance = 24): number {
  const r = parseInt(hex.slice(1, 3), 16)
  const g = parseInt(hex.slice(3, 5), 16)
  const b = parseInt(hex.slice(5, 7), 16)
  let n = 0
  for (let y = Math.max(0, y0); y < Math.min(png.height, y1); y++) {
    for (let x = Math.max(0, x0); x < Math.min(png.width, x1); x++) {
      const o = (y * png.width + x) * 4
      if (
        Math.abs(png.pixels[o]! - r) <= tolerance &&
        Math.abs(png.pixels[o + 1]! - g) <= tolerance &&
        Math.abs(png.pixels[o + 2]! - b) <= tolerance
      ) n++
    }
  }
  return n
}
