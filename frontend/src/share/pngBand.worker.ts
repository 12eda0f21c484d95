// Encodes one band of a long picture off the page's thread; answers it as a deflate piece the next
// band can follow, with its Adler-32 and uncompressed length.
import { encodeBand } from './pngRows'

export interface BandJob {
  id: number
  /** The band's pixels, or a bitmap of the band for the worker to read back. */
  rgba?: ArrayBuffer
  bitmap?: ImageBitmap
  width: number
  rows: number
  /** RGB of the row above the band (zeros for the first band). */
  above: Uint8Array
}

export type BandResult =
  | { id: number; piece: Uint8Array; adler: number; length: number }
  | { id: number; failed: string }

async function deflate(bytes: Uint8Array<ArrayBuffer>): Promise<Uint8Array> {
  const stream = new CompressionStream('deflate')
  const writer = stream.writable.getWriter()
  const out = new Response(stream.readable).arrayBuffer()
  void writer.write(bytes)
  void writer.close()
  return new Uint8Array(await out)
}

let surface: { canvas: OffscreenCanvas; ctx: OffscreenCanvasRenderingContext2D } | null = null

function pixelsOf(bitmap: ImageBitmap, width: number, rows: number): Uint8ClampedArray {
  if (!surface || surface.canvas.width !== width || surface.canvas.height !== rows) {
    const canvas = new OffscreenCanvas(width, rows)
    const ctx = canvas.getContext('2d', { willReadFrequently: true })
    if (!ctx) throw new Error('no 2D context in the worker')
    surface = { canvas, ctx }
  }
  surface.ctx.clearRect(0, 0, width, rows)
  surface.ctx.drawImage(bitmap, 0, 0)
  bitmap.close()
  const data = surface.ctx.getImageData(0, 0, width, rows).data
  if (data[3] !== 255 || data[data.length - 1] !== 255) throw new Error('the band came back blank in the worker')
  return data
}

const scope = self as unknown as { onmessage: ((event: MessageEvent<BandJob>) => void) | null; postMessage(message: BandResult, transfer?: Transferable[]): void }

scope.onmessage = async (event) => {
  const job = event.data
  try {
    const rgba = job.bitmap ? pixelsOf(job.bitmap, job.width, job.rows) : new Uint8ClampedArray(job.rgba!)
    const band = await encodeBand(rgba, job.width, job.rows, job.above, deflate)
    scope.postMessage({ id: job.id, ...band }, [band.piece.buffer])
  } catch (error) {
    scope.postMessage({ id: job.id, failed: String(error) })
  }
}
