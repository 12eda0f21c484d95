import { vi } from 'vitest'

export interface SentStream {
  url: string
  headers: Record<string, string>
  body: unknown
  signal: AbortSignal | undefined
}

/** One answer of the fake network: a status and body pieces (text or raw bytes); `stall` keeps it open after the pieces. */
export interface StreamReply {
  status?: number
  pieces?: (string | Uint8Array)[]
  noBody?: boolean
  stall?: boolean
  /** A JSON body instead of a stream (failed answers). */
  json?: unknown
  /** The body breaks off with this error after its pieces. */
  fail?: Error
}

const encoder = new TextEncoder()

/** Replaces `fetch` with a fake that answers each stream request with `reply`; the request's signal errors the body. */
export function fakeStreamFetch(reply: (req: SentStream) => StreamReply | Error) {
  const sent: SentStream[] = []
  const fetchMock = vi.fn(async (url: string, init: RequestInit) => {
    const req: SentStream = {
      url,
      headers: { ...(init.headers as Record<string, string>) },
      body: JSON.parse(String(init.body)),
      signal: init.signal ?? undefined,
    }
    sent.push(req)
    if (req.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError')
    const r = reply(req)
    if (r instanceof Error) throw r
    if (r.json !== undefined) return new Response(JSON.stringify(r.json), { status: r.status ?? 200 })
    if (r.noBody) return new Response(null, { status: r.status ?? 200 })
    const stream = new ReadableStream<Uint8Array>({
      start(controller) {
        for (const piece of r.pieces ?? []) controller.enqueue(typeof piece === 'string' ? encoder.encode(piece) : piece)
        if (r.fail) controller.error(r.fail)
        else if (!r.stall) controller.close()
        req.signal?.addEventListener('abort', () => {
          try {
            controller.error(new DOMException('The operation was aborted.', 'AbortError'))
          } catch {
            /* already closed */
          }
        })
      },
    })
    return new Response(stream, { status: r.status ?? 200 })
  })
  vi.stubGlobal('fetch', fetchMock)
  return { sent, restore: () => vi.unstubAllGlobals() }
}

/** A chapter AI line of one event. */
export const line = (event: unknown, end = '\n') => `data: ${JSON.stringify(event)}${end}`

/** A character chat frame of one event. */
export const frame = (event: unknown) => `data: ${JSON.stringify(event)}\n\n`

/** The bytes of `text` cut inside its first multi-byte character. */
export function splitInsideCharacter(text: string): [Uint8Array, Uint8Array] {
  const bytes = encoder.encode(text)
  const at = bytes.findIndex((b) => b >= 0xc0)
  if (at < 0) throw new Error('no multi-byte character')
  return [bytes.slice(0, at + 1), bytes.slice(at + 1)]
}
