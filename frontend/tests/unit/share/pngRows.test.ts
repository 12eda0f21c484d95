import { deflateSync, inflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { assemblePng } from '@/share/png'
import { adler32Combine, continuable, encodeBand, filterRows, repeatedRowsAdler, repeatedRowsPiece, zlibFromPieces } from '@/share/pngRows'
import { decodePng } from '../../e2e/share/decodePng'

function adlerOf(zlib: Uint8Array): number {
  return new DataView(zlib.buffer, zlib.byteOffset, zlib.byteLength).getUint32(zlib.length - 4)
}

/** Deterministic bytes: a noisy start, then long repeats, as filtered picture rows are. */
function sample(length: number, seed: number): Uint8Array {
  const out = new Uint8Array(length)
  let x = seed
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0
    out[i] = i % 4096 < 900 ? x >>> 24 : i % 7
  }
  return out
}

describe('joining separately deflated bands', () => {
  // Stored (level 0), fixed Huffman (a few bytes), dynamic Huffman (noisy and long), all zeros,
  // an empty piece, and pieces of several blocks each.
  const cases: [string, Uint8Array[], number][] = [
    ['stored blocks', [sample(70_000, 1), sample(3, 2)], 0],
    ['fixed codes', [new Uint8Array([1, 2, 3]), new Uint8Array([9]), new Uint8Array([4, 4, 4, 4])], 6],
    ['dynamic codes over many blocks', [sample(400_000, 3), sample(250_001, 4), sample(90_000, 5)], 6],
    ['zeros and an empty piece', [new Uint8Array(300_000), new Uint8Array(0), new Uint8Array(5000)], 9],
  ]
  it.each(cases)('%s decode as the pieces joined, with the joined checksum', (_name, pieces, level) => {
    const compressed = pieces.map((p) => new Uint8Array(deflateSync(p, { level })))
    const raws = compressed.map((z) => continuable(z.subarray(2, z.length - 4)))
    let adler = adlerOf(compressed[0]!)
    for (let i = 1; i < pieces.length; i++) adler = adler32Combine(adler, adlerOf(compressed[i]!), pieces[i]!.length)

    const joined = zlibFromPieces(raws, adler)
    const whole = Buffer.concat(pieces)
    // inflateSync checks the Adler-32 trailer too.
    expect(Buffer.from(inflateSync(joined)).equals(whole)).toBe(true)
    expect(adler).toBe(adlerOf(new Uint8Array(deflateSync(whole))))
  })

  it('refuses a stream that is cut short or has bytes after its last block', () => {
    const z = new Uint8Array(deflateSync(sample(50_000, 7)))
    const raw = z.subarray(2, z.length - 4)
    expect(() => continuable(raw.subarray(0, raw.length >> 1))).toThrow()
    expect(() => continuable(new Uint8Array([...raw, 0, 0]))).toThrow()
  })

  it.each([1, 2, 3, 4, 257, 258, 259, 260, 261, 1500])('writes repeated rows of %i bytes that decode to filter bytes and zeros', (stride) => {
    const piece = repeatedRowsPiece(stride, 5)
    const joined = zlibFromPieces([piece], repeatedRowsAdler(stride, 5))
    const expected = new Uint8Array((stride + 1) * 5)
    for (let r = 0; r < 5; r++) expected[r * (stride + 1)] = 2
    expect(Buffer.from(inflateSync(joined)).equals(Buffer.from(expected))).toBe(true)
  })
})

describe('encoding a band', () => {
  /** A picture with long runs of one colour, a few rows of "text" and a short run between them. */
  function picture(width: number, height: number): Uint8ClampedArray {
    const rgba = new Uint8ClampedArray(width * height * 4)
    for (let y = 0; y < height; y++) {
      const stripe = y < 45 ? [250, 247, 242] : [245, 239, 227]
      for (let x = 0; x < width; x++) {
        const ink = (y % 40 > 30 && (x * 7 + y) % 5 < 2) || (y === 90 && x === 3)
        rgba.set(ink ? [42, 42 + (x % 3), 42, 255] : [...stripe, 255], (y * width + x) * 4)
      }
    }
    return rgba
  }

  it('joins bands, repeated runs and drawn rows into a PNG of the same pixels', async () => {
    const width = 9
    const height = 130
    const rgba = picture(width, height)
    const deflate = async (bytes: Uint8Array<ArrayBuffer>) => new Uint8Array(deflateSync(bytes))
    const pieces: Uint8Array[] = []
    let adler = 1
    let above = new Uint8Array(width * 3)
    const previous = new Uint8Array(width * 3)
    // Bands of 50 rows: the second starts inside a run that carries over from the first.
    for (let top = 0; top < height; top += 50) {
      const rows = Math.min(50, height - top)
      const band = rgba.slice(top * width * 4, (top + rows) * width * 4)
      const encoded = await encodeBand(band, width, rows, above, deflate)
      expect(encoded.length).toBe(rows * (width * 3 + 1))
      pieces.push(encoded.piece)
      adler = adler32Combine(adler, encoded.adler, encoded.length)
      filterRows(band, width, rows, previous)
      above = previous.slice()
    }
    const png = decodePng(assemblePng(width, height, zlibFromPieces(pieces, adler)))
    expect([png.width, png.height]).toEqual([width, height])
    expect(Buffer.from(png.pixels).equals(Buffer.from(rgba))).toBe(true)
  })
})
