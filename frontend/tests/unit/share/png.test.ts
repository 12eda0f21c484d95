import { deflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { assemblePng, crc32, filterRows } from '@/share/png'
import { decodePng } from '../../e2e/share/decodePng'

describe('banded PNG encoding', () => {
  it('computes the standard CRC-32', () => {
    expect((crc32(new TextEncoder().encode('123456789')) ^ 0xffffffff) >>> 0).toBe(0xcbf43926)
  })

  it('encodes rows given band by band into a PNG that decodes to the same pixels', () => {
    const width = 5
    const height = 7
    const rgba = new Uint8ClampedArray(width * height * 4)
    for (let i = 0; i < width * height; i++) {
      rgba.set([(i * 37) & 0xff, (i * 91 + 13) & 0xff, 255 - ((i * 5) & 0xff), 255], i * 4)
    }
    const previous = new Uint8Array(width * 3)
    // Bands of 3, 3 and 1 rows: the row above carries over between bands.
    const bands = [0, 3, 6].map((top) => {
      const rows = Math.min(3, height - top)
      return filterRows(rgba.subarray(top * width * 4, (top + rows) * width * 4), width, rows, previous)
    })
    const scanlines = new Uint8Array(bands.reduce((n, b) => n + b.length, 0))
    let offset = 0
    for (const b of bands) {
      scanlines.set(b, offset)
      offset += b.length
    }
    const decoded = decodePng(assemblePng(width, height, new Uint8Array(deflateSync(scanlines))))
    expect([decoded.width, decoded.height]).toEqual([width, height])
    expect(Array.from(decoded.pixels)).toEqual(Array.from(rgba))
  })
})
