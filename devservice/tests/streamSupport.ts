import type { Client } from './support.js'

export interface WireStream {
  status: number
  headers: Headers
  /** The raw reads, as the client got them. */
  reads: Uint8Array[]
  /** The whole body as bytes, and decoded. */
  bytes: Buffer
  text: string
}

/** Posts a stream request and reads it to its end (or until `stopAfterReads` reads, then leaves). */
export async function readWire(c: Client, path: string, body: unknown, options: { stopAfterReads?: number } = {}): Promise<WireStream> {
  const controller = new AbortController()
  const res = await fetch(c.service.origin + path, {
    method: 'POST',
    headers: { Authorization: `Bearer ${c.token}`, 'Content-Type': 'application/json', Accept: 'text/event-stream' },
    body: JSON.stringify(body),
    signal: controller.signal,
  })
  const reads: Uint8Array[] = []
  if (res.body) {
    const reader = res.body.getReader()
    try {
      for (;;) {
        const { done, value } = await reader.read()
        if (done) break
        reads.push(value)
        if (options.stopAfterReads !== undefined && reads.length >= options.stopAfterReads) {
          controller.abort()
          break
        }
      }
    } catch {
      /* a dropped connection ends the reads */
    }
  }
  const bytes = Buffer.concat(reads)
  return { status: res.status, headers: res.headers, reads, bytes, text: bytes.toString('utf8') }
}

/** The JSON of each "data: " line of the line format, as a strict reader would take them. */
export function dataLines(text: string): unknown[] {
  return text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l.startsWith('data: '))
    .map((l) => l.slice(6))
    .map((p) => {
      if (p === '[DONE]') return '[DONE]'
      try {
        return JSON.parse(p) as unknown
      } catch {
        return { unparsed: p }
      }
    })
}

export const control = (c: Client, method: string, path: string, body?: unknown) => c.call(method, `/__control/${path}`, body)

export async function streamLog(c: Client) {
  return (await control(c, 'GET', 'streams/log')).body as { path: string; body: unknown; pieces: string[]; end: string | null; left_at: string | null }[]
}

/** Waits (on the stand-in, not a clock) until the log's last stream has ended. */
export async function untilEnded(c: Client, tries = 200): Promise<void> {
  for (let i = 0; i < tries; i++) {
    const log = await streamLog(c)
    if (log.length && log[log.length - 1]!.end) return
    await new Promise((r) => setImmediate(r))
  }
  throw new Error('the stream never ended')
}
