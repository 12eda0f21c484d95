import { AuthorError } from '@/errors'
import type { BandJob, BandResult } from './pngBand.worker'
import { adler32Combine, filterRows, rgbRow, zlibFromPieces } from './pngRows'

export { filterRows } from './pngRows'

/**
 * A PNG written from canvas bands, for pictures taller than the engine lets one canvas be.
 * Rows are Up-filtered RGB (the pictures are opaque; the vertical gradient then compresses to
 * almost nothing) and deflated by the platform's CompressionStream. Deflating is most of the time
 * a long picture takes, so the bands are deflated in workers while the page paints the next ones,
 * and joined into one stream; where workers cannot run, in order on the page's thread.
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

export class CanvasLimitError extends AuthorError {
  constructor(message: string) {
    super(message)
    this.name = 'CanvasLimitError'
  }
}

export function canStreamPng(): boolean {
  return typeof CompressionStream === 'function' && typeof Response === 'function'
}

type PaintBand = (ctx: CanvasRenderingContext2D, top: number, rows: number) => void

/** A canvas one band tall whose pixels are read back after each band is painted. */
function bandCanvas(width: number, height: number, bandRows: number) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = Math.min(bandRows, height)
  const ctx = canvas.getContext('2d', { willReadFrequently: true })
  if (!ctx) throw new CanvasLimitError('无法创建画布')
  return {
    read(paintBand: PaintBand, top: number, rows: number): Uint8ClampedArray {
      ctx.setTransform(1, 0, 0, 1, 0, 0)
      ctx.clearRect(0, 0, width, canvas.height)
      paintBand(ctx, top, rows)
      const data = ctx.getImageData(0, 0, width, rows).data
      // The pictures are opaque; a transparent corner means the engine did not paint this band.
      if (data[3] !== 255 || data[data.length - 1] !== 255) {
        throw new CanvasLimitError(`图片第 ${top + 1} 行起的部分未能绘制`)
      }
      return data
    },
    release() {
      canvas.width = 0
      canvas.height = 0
    },
  }
}

/** A worker that could not start or deflate: the picture is made again on the page's thread. */
class WorkerFailure extends Error {}

function startWorkers(count: number): Worker[] {
  if (typeof Worker !== 'function' || count < 1) return []
  const workers: Worker[] = []
  try {
    for (let i = 0; i < count; i++) {
      workers.push(new Worker(new URL('./pngBand.worker.ts', import.meta.url), { type: 'module' }))
    }
  } catch {
    for (const w of workers) w.terminate()
    return []
  }
  return workers
}

/** Workers beside the page's thread, which keeps painting; a few are enough to keep up with it. */
function workerCount(bands: number): number {
  const cores = typeof navigator !== 'undefined' && navigator.hardwareConcurrency > 0 ? navigator.hardwareConcurrency : 2
  return Math.min(bands - 1, 6, Math.max(1, cores - 1))
}

/**
 * Paints a picture of `width` x `height` device pixels in bands of `bandRows` and encodes it.
 * `paintBand` gets a cleared context whose origin is the band's top row.
 */
export async function encodeBandedPng(
  width: number,
  height: number,
  bandRows: number,
  paintBand: PaintBand,
  onProgress?: (done: number) => void,
): Promise<Uint8Array> {
  if (!canStreamPng()) throw new CanvasLimitError('当前环境不支持生成这么长的图片')
  const workers = startWorkers(workerCount(Math.ceil(height / bandRows)))
  if (workers.length > 0) {
    try {
      return await encodeInWorkers(workers, width, height, bandRows, paintBand, onProgress)
    } catch (error) {
      if (!(error instanceof WorkerFailure)) throw error
      console.warn('[share] band workers failed, encoding on the page', error.message)
    } finally {
      for (const w of workers) w.terminate()
    }
  }
  return encodeInOrder(width, height, bandRows, paintBand, onProgress)
}

async function encodeInWorkers(
  workers: Worker[],
  width: number,
  height: number,
  bandRows: number,
  paintBand: PaintBand,
  onProgress?: (done: number) => void,
): Promise<Uint8Array> {
  const bands = Math.ceil(height / bandRows)
  const results: Promise<{ piece: Uint8Array; adler: number; length: number }>[] = []
  const waiting = new Map<number, { resolve: (r: { piece: Uint8Array; adler: number; length: number }) => void; reject: (e: Error) => void }>()
  let failure: WorkerFailure | null = null
  const fail = (error: WorkerFailure) => {
    failure ??= error
    for (const w of waiting.values()) w.reject(failure)
    waiting.clear()
  }
  let doneRows = 0
  for (const worker of workers) {
    worker.onmessage = (event: MessageEvent<BandResult>) => {
      const r = event.data
      const waiter = waiting.get(r.id)
      if (!waiter) return
      waiting.delete(r.id)
      if ('failed' in r) return fail(new WorkerFailure(r.failed))
      doneRows += Math.min(bandRows, height - r.id * bandRows)
      onProgress?.(doneRows / height)
      waiter.resolve(r)
    }
    worker.onerror = (event) => {
      event.preventDefault()
      fail(new WorkerFailure(event.message || 'worker error'))
    }
  }

  const canvas = bandCanvas(width, height, bandRows)
  // Bands handed over but not yet back; each holds a band's pixels, so only a few at a time.
  const inFlight = workers.length + 1
  let above = new Uint8Array(width * 3)
  try {
    for (let id = 0; id < bands; id++) {
      if (id >= inFlight) await results[id - inFlight]
      if (failure) throw failure
      const top = id * bandRows
      const rows = Math.min(bandRows, height - top)
      const rgba = canvas.read(paintBand, top, rows)
      const job: BandJob = { id, rgba: rgba.buffer as ArrayBuffer, width, rows, above }
      above = rgbRow(rgba, width, rows - 1)
      results.push(new Promise((resolve, reject) => waiting.set(id, { resolve, reject })))
      workers[id % workers.length]!.postMessage(job, [job.rgba])
    }
  } catch (error) {
    // The bands still out are of no use now; their answers are dropped.
    for (const r of results) r.catch(() => undefined)
    throw error
  } finally {
    canvas.release()
  }
  const done = await Promise.all(results)
  let adler = done[0]!.adler
  for (let i = 1; i < done.length; i++) adler = adler32Combine(adler, done[i]!.adler, done[i]!.length)
  return assemblePng(width, height, zlibFromPieces(done.map((d) => d.piece), adler))
}

async function encodeInOrder(
  width: number,
  height: number,
  bandRows: number,
  paintBand: PaintBand,
  onProgress?: (done: number) => void,
): Promise<Uint8Array> {
  const canvas = bandCanvas(width, height, bandRows)
  const stream = new CompressionStream('deflate')
  const writer = stream.writable.getWriter()
  const compressed = new Response(stream.readable).arrayBuffer()
  const previous = new Uint8Array(width * 3)
  try {
    for (let top = 0; top < height; top += bandRows) {
      const rows = Math.min(bandRows, height - top)
      const data = canvas.read(paintBand, top, rows)
      await writer.write(filterRows(data, width, rows, previous))
      onProgress?.((top + rows) / height)
    }
    await writer.close()
  } catch (error) {
    await writer.abort(error).catch(() => undefined)
    await compressed.catch(() => undefined)
    throw error
  } finally {
    canvas.release()
  }
  return assemblePng(width, height, new Uint8Array(await compressed))
}
