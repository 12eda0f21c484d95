// Encodes one band of a long picture off the page's thread; answers it as a deflate piece the next
// band can follow, with its Adler-32 and uncompressed length.
import { encodeBand } from './pngRows'

export interface BandJob {
  id: number
  rgba: ArrayBuffer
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
  writer.write(bytes).catch(() => undefined)
  writer.close().catch(() => undefined)
  return new Uint8Array(await out)
}

const scope = self as unknown as { onmessage: ((event: MessageEvent<BandJob>) => void) | null; postMessage(message: BandResult, transfer?: Transferable[]): void }

scope.onmessage = async (event) => {
  const job = event.data
  try {
    const band = await encodeBand(new Uint8ClampedArray(job.rgba), job.width, job.rows, job.above, deflate)
    scope.postMessage({ id: job.id, ...band }, [band.piece.buffer])
  } catch (error) {
    scope.postMessage({ id: job.id, failed: String(error) })
  }
}
