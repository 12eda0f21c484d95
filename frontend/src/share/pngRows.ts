/**
 * The pure parts of the banded PNG: row filtering and joining separately deflated bands into one
 * zlib stream. Imports nothing, so a worker can load it alone.
 *
 * Bands are compressed independently (in parallel), each into a complete deflate stream. A deflate
 * stream marks its last block final, so the decoder would stop after the first band; joining clears
 * that mark and ends the band with an empty stored block, which aligns it to a byte boundary the
 * next band's stream can start on (what zlib itself writes for a sync flush). Finding the last block
 * means walking the band's blocks, decoding its Huffman codes without producing output.
 */

/** Up-filters RGBA rows into RGB scanlines; `previous` holds the row above and is updated. */
export function filterRows(rgba: Uint8ClampedArray, width: number, rows: number, previous: Uint8Array): Uint8Array<ArrayBuffer> {
  const stride = width * 3
  const out = new Uint8Array((stride + 1) * rows)
  // Most rows of a long image repeat the row above (margins, gaps between lines): compared word by
  // word, such a row is left as the zeros it already holds.
  const words = rgba.byteOffset % 4 === 0 ? new Uint32Array(rgba.buffer, rgba.byteOffset, width * rows) : null
  let o = 0
  let i = 0
  for (let r = 0; r < rows; r++) {
    out[o++] = 2
    if (words && r > 0 && sameRow(words, (r - 1) * width, r * width, width)) {
      o += stride
      i += width * 4
      continue
    }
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

function sameRow(words: Uint32Array, a: number, b: number, width: number): boolean {
  for (let x = 0; x < width; x++) if (words[a + x] !== words[b + x]) return false
  return true
}

/** The RGB of one RGBA row, as `filterRows` keeps the row above. */
export function rgbRow(rgba: Uint8ClampedArray, width: number, row: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(width * 3)
  for (let x = 0, i = row * width * 4; x < width * 3; x += 3, i += 4) {
    out[x] = rgba[i]!
    out[x + 1] = rgba[i + 1]!
    out[x + 2] = rgba[i + 2]!
  }
  return out
}

// --- walking a deflate stream --------------------------------------------------------------------

const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0]
const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]

export class DeflateFormatError extends Error {
  constructor(message: string) {
    super(message)
    this.name = 'DeflateFormatError'
  }
}

interface Table {
  /** Indexed by the next `bits` bits: symbol << 4 | code length; 0 where no code exists. */
  entries: Int32Array
  bits: number
}

function huffmanTable(lengths: ArrayLike<number>, count: number): Table {
  let max = 0
  for (let s = 0; s < count; s++) if (lengths[s]! > max) max = lengths[s]!
  const bits = Math.max(1, max)
  const entries = new Int32Array(1 << bits)
  const perLength = new Array<number>(16).fill(0)
  for (let s = 0; s < count; s++) perLength[lengths[s]!]!++
  perLength[0] = 0
  const next = new Array<number>(16).fill(0)
  let code = 0
  for (let len = 1; len <= 15; len++) {
    code = (code + perLength[len - 1]!) << 1
    next[len] = code
  }
  for (let s = 0; s < count; s++) {
    const len = lengths[s]!
    if (!len) continue
    const c = next[len]!++
    // Codes are read bit by bit from the low end: the table is indexed by the reversed code.
    let reversed = 0
    for (let k = 0; k < len; k++) reversed |= ((c >> k) & 1) << (len - 1 - k)
    for (let fill = reversed; fill < entries.length; fill += 1 << len) entries[fill] = (s << 4) | len
  }
  return { entries, bits }
}

const FIXED_LITERALS = huffmanTable(
  Array.from({ length: 288 }, (_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8)),
  288,
)
const FIXED_DISTANCES = huffmanTable(new Array<number>(30).fill(5), 30)

class BitReader {
  private pos = 0 // bit position of `buffer`'s lowest bit
  private buffer = 0
  private count = 0
  private byte = 0

  constructor(private readonly data: Uint8Array) {}

  get position(): number {
    return this.pos
  }

  private fill(n: number): void {
    while (this.count < n) {
      // Reads past the end give zeros for a few bytes, so a code at the very end can be peeked.
      if (this.byte > this.data.length + 4) throw new DeflateFormatError('deflate stream ends early')
      const b = this.byte < this.data.length ? this.data[this.byte]! : 0
      this.byte++
      this.buffer |= b << this.count
      this.count += 8
    }
  }

  bits(n: number): number {
    if (n === 0) return 0
    this.fill(n)
    const v = this.buffer & ((1 << n) - 1)
    this.buffer >>>= n
    this.count -= n
    this.pos += n
    return v
  }

  symbol(table: Table): number {
    this.fill(table.bits)
    const entry = table.entries[this.buffer & ((1 << table.bits) - 1)]!
    const len = entry & 15
    if (!len) throw new DeflateFormatError('invalid Huffman code')
    this.buffer >>>= len
    this.count -= len
    this.pos += len
    return entry >> 4
  }

  alignToByte(): void {
    this.bits((8 - (this.pos & 7)) & 7)
  }

  get pastEnd(): boolean {
    return this.pos > this.data.length * 8
  }
}

function skipCompressed(reader: BitReader, literals: Table, distances: Table): void {
  for (;;) {
    const s = reader.symbol(literals)
    if (s < 256) continue
    if (s === 256) return
    if (s > 285) throw new DeflateFormatError('invalid length code')
    reader.bits(LENGTH_EXTRA[s - 257]!)
    const d = reader.symbol(distances)
    if (d > 29) throw new DeflateFormatError('invalid distance code')
    reader.bits(d < 4 ? 0 : (d >> 1) - 1)
    if (reader.pastEnd) throw new DeflateFormatError('deflate stream ends early')
  }
}

function dynamicTables(reader: BitReader): [Table, Table] {
  const literalCount = reader.bits(5) + 257
  const distanceCount = reader.bits(5) + 1
  const codeLengthCount = reader.bits(4) + 4
  const codeLengths = new Array<number>(19).fill(0)
  for (let i = 0; i < codeLengthCount; i++) codeLengths[CODE_LENGTH_ORDER[i]!] = reader.bits(3)
  const codeLengthTable = huffmanTable(codeLengths, 19)
  const lengths = new Array<number>(literalCount + distanceCount).fill(0)
  for (let i = 0; i < lengths.length; ) {
    const s = reader.symbol(codeLengthTable)
    if (s < 16) lengths[i++] = s
    else {
      if (s === 16 && i === 0) throw new DeflateFormatError('repeat without a length')
      const value = s === 16 ? lengths[i - 1]! : 0
      const repeat = s === 16 ? 3 + reader.bits(2) : s === 17 ? 3 + reader.bits(3) : 11 + reader.bits(7)
      if (i + repeat > lengths.length) throw new DeflateFormatError('code lengths overflow')
      for (let k = 0; k < repeat; k++) lengths[i++] = value
    }
  }
  return [huffmanTable(lengths, literalCount), huffmanTable(lengths.slice(literalCount), distanceCount)]
}

/** Bit positions of the final block's header and of the end of that block in a raw deflate stream. */
export function finalBlock(raw: Uint8Array): { header: number; end: number } {
  const reader = new BitReader(raw)
  for (;;) {
    const header = reader.position
    const final = reader.bits(1)
    const type = reader.bits(2)
    if (type === 0) {
      reader.alignToByte()
      const length = reader.bits(16)
      if ((reader.bits(16) ^ 0xffff) !== length) throw new DeflateFormatError('stored block length mismatch')
      for (let k = 0; k < length; k++) reader.bits(8)
    } else if (type === 1) {
      skipCompressed(reader, FIXED_LITERALS, FIXED_DISTANCES)
    } else if (type === 2) {
      const [literals, distances] = dynamicTables(reader)
      skipCompressed(reader, literals, distances)
    } else {
      throw new DeflateFormatError('invalid block type')
    }
    if (reader.pastEnd) throw new DeflateFormatError('deflate stream ends early')
    if (final) return { header, end: reader.position }
  }
}

/**
 * A raw deflate stream rewritten so another stream may follow it: its final block no longer final,
 * and an empty stored block after it, ending on a byte boundary.
 */
export function continuable(raw: Uint8Array): Uint8Array<ArrayBuffer> {
  const { header, end } = finalBlock(raw)
  if (Math.ceil(end / 8) !== raw.length) throw new DeflateFormatError('data after the final block')
  // Three zero bits (not final, stored), the padding to the byte boundary, then LEN 0 and NLEN.
  const aligned = Math.ceil((end + 3) / 8)
  const out = new Uint8Array(aligned + 4)
  out.set(raw.subarray(0, Math.ceil(end / 8)))
  out[header >> 3]! &= ~(1 << (header & 7))
  if (end & 7) out[end >> 3]! &= (1 << (end & 7)) - 1
  out[aligned + 2] = 0xff
  out[aligned + 3] = 0xff
  return out
}

const ADLER_BASE = 65521

/** The Adler-32 of two pieces joined, from each piece's checksum and the second's length. */
export function adler32Combine(first: number, second: number, secondLength: number): number {
  const rem = secondLength % ADLER_BASE
  let sum1 = first & 0xffff
  let sum2 = (rem * sum1) % ADLER_BASE
  sum1 += (second & 0xffff) + ADLER_BASE - 1
  sum2 += ((first >>> 16) & 0xffff) + ((second >>> 16) & 0xffff) + ADLER_BASE - rem
  sum1 %= ADLER_BASE
  sum2 %= ADLER_BASE
  return sum2 * 65536 + sum1
}

/**
 * One zlib stream from continuable raw pieces and their joined Adler-32; an empty final block
 * (fixed codes, end of block alone) closes it.
 */
export function zlibFromPieces(pieces: Uint8Array[], adler: number): Uint8Array<ArrayBuffer> {
  const out = new Uint8Array(2 + pieces.reduce((n, p) => n + p.length, 0) + 2 + 4)
  out[0] = 0x78
  out[1] = 0x9c
  let offset = 2
  for (const p of pieces) {
    out.set(p, offset)
    offset += p.length
  }
  out[offset] = 0x03
  out[offset + 1] = 0x00
  new DataView(out.buffer).setUint32(offset + 2, adler >>> 0)
  return out
}

// --- rows that repeat the row above ---------------------------------------------------------------

/**
 * Writes deflate bits from the low end of each byte up; Huffman codes go most significant bit
 * first, as the format wants them.
 */
class BitWriter {
  private out = new Uint8Array(1024)
  private length = 0
  private buffer = 0
  private count = 0

  bits(value: number, n: number): void {
    this.buffer |= value << this.count
    this.count += n
    while (this.count >= 8) {
      this.byte(this.buffer & 0xff)
      this.buffer >>>= 8
      this.count -= 8
    }
  }

  code(code: number, n: number): void {
    let reversed = 0
    for (let k = 0; k < n; k++) reversed |= ((code >> k) & 1) << (n - 1 - k)
    this.bits(reversed, n)
  }

  /** Ends the data with an empty stored block, which leaves it on a byte boundary. */
  syncFlush(): Uint8Array<ArrayBuffer> {
    this.bits(0, 3)
    if (this.count > 0) this.bits(0, 8 - this.count)
    for (const b of [0, 0, 0xff, 0xff]) this.byte(b)
    return this.out.slice(0, this.length)
  }

  private byte(b: number): void {
    if (this.length === this.out.length) {
      const grown = new Uint8Array(this.out.length * 2)
      grown.set(this.out)
      this.out = grown
    }
    this.out[this.length++] = b
  }
}

const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258]

function fixedLiteral(w: BitWriter, byte: number): void {
  if (byte < 144) w.code(0x30 + byte, 8)
  else w.code(0x190 + byte - 144, 9)
}

/** A copy of `length` (3 to 258) bytes from one byte back, in fixed codes. */
function fixedRepeatPrevious(w: BitWriter, length: number): void {
  let index = LENGTH_BASE.length - 1
  if (length < 258) while (LENGTH_BASE[index]! > length) index--
  const symbol = 257 + index
  if (symbol < 280) w.code(symbol - 256, 7)
  else w.code(0xc0 + symbol - 280, 8)
  if (length < 258) w.bits(length - LENGTH_BASE[index]!, LENGTH_EXTRA[index]!)
  w.code(0, 5) // distance 1
}

/**
 * `rows` Up-filtered scanlines that repeat the row above (a filter byte and zeros each), as one
 * fixed-code block followed by a sync flush: far cheaper than handing the zeros to the compressor.
 */
export function repeatedRowsPiece(stride: number, rows: number): Uint8Array<ArrayBuffer> {
  const w = new BitWriter()
  w.bits(0, 1) // not final
  w.bits(1, 2) // fixed codes
  for (let r = 0; r < rows; r++) {
    fixedLiteral(w, 2)
    if (stride === 0) continue
    fixedLiteral(w, 0)
    let left = stride - 1
    while (left > 0) {
      if (left < 3) {
        fixedLiteral(w, 0)
        left--
        continue
      }
      // Never leave one or two zeros for the end when a shorter copy avoids it.
      const take = left > 258 && left < 261 ? left - 3 : Math.min(258, left)
      fixedRepeatPrevious(w, take)
      left -= take
    }
  }
  w.code(0, 7) // end of block
  return w.syncFlush()
}

/** The Adler-32 of `rows` repeated-row scanlines of `stride` bytes of pixels each. */
export function repeatedRowsAdler(stride: number, rows: number): number {
  // One row: the filter byte 2, then zeros.
  const row = (((3 + 3 * stride) % ADLER_BASE) * 65536 + 3) >>> 0
  let adler = 1
  for (let r = 0; r < rows; r++) adler = adler32Combine(adler, row, stride + 1)
  return adler
}

/** Runs of repeated rows shorter than this stay with the rows around them. */
const MIN_REPEAT_RUN = 16

export interface EncodedBand {
  piece: Uint8Array
  adler: number
  length: number
}

/**
 * One band of RGBA rows as a continuable deflate piece: runs of rows that repeat the row above
 * are written directly, the rest goes through `deflate` (a zlib compressor). `above` is the RGB of
 * the row above the band.
 */
export async function encodeBand(
  rgba: Uint8ClampedArray,
  width: number,
  rows: number,
  above: Uint8Array,
  deflate: (bytes: Uint8Array<ArrayBuffer>) => Promise<Uint8Array>,
): Promise<EncodedBand> {
  const stride = width * 3
  const words = new Uint32Array(rgba.buffer, rgba.byteOffset, width * rows)
  const repeats = new Uint8Array(rows)
  if (rows > 0) repeats[0] = sameAsRgb(rgba, width, above) ? 1 : 0
  for (let r = 1; r < rows; r++) repeats[r] = sameRow(words, (r - 1) * width, r * width, width) ? 1 : 0
  const runEnd = (from: number) => {
    let end = from
    while (end < rows && repeats[end]) end++
    return end
  }

  const previous = above.slice()
  // The drawn runs are deflated all at once rather than one after the other: each is a separate
  // stream, and waiting for each in turn would leave the worker idle between them.
  const parts: Promise<{ piece: Uint8Array; adler: number; length: number }>[] = []
  for (let r = 0; r < rows; ) {
    const end = runEnd(r)
    if (end - r >= MIN_REPEAT_RUN) {
      const n = end - r
      parts.push(Promise.resolve({ piece: repeatedRowsPiece(stride, n), adler: repeatedRowsAdler(stride, n), length: (stride + 1) * n }))
      r = end
      continue
    }
    let stop = r + 1
    while (stop < rows) {
      const e = runEnd(stop)
      if (e - stop >= MIN_REPEAT_RUN) break
      stop = Math.max(e, stop + 1)
    }
    const scanlines = filterRows(rgba.subarray(r * width * 4, stop * width * 4), width, stop - r, previous)
    parts.push(
      deflate(scanlines).then((zlib) => ({
        piece: continuable(zlib.subarray(2, zlib.length - 4)),
        adler: new DataView(zlib.buffer, zlib.byteOffset, zlib.byteLength).getUint32(zlib.length - 4),
        length: scanlines.length,
      })),
    )
    r = stop
  }
  const done = await Promise.all(parts)
  const pieces = done.map((d) => d.piece)
  let adler = 1
  let length = 0
  for (const d of done) {
    adler = adler32Combine(adler, d.adler, d.length)
    length += d.length
  }
  const piece = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0))
  let offset = 0
  for (const p of pieces) {
    piece.set(p, offset)
    offset += p.length
  }
  return { piece, adler, length }
}

function sameAsRgb(rgba: Uint8ClampedArray, width: number, rgb: Uint8Array): boolean {
  for (let x = 0, i = 0; x < width * 3; x += 3, i += 4) {
    if (rgba[i] !== rgb[x] || rgba[i + 1] !== rgb[x + 1] || rgba[i + 2] !== rgb[x + 2]) return false
  }
  return true
}
