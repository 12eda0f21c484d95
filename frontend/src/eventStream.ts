import { getApiBase, getStoredToken } from './config'
import { streamFailure, type StreamFailure } from './errors'
import { LOCAL_ERROR_TEXT } from './http'

/** How a stream sends the bearer header when no token is stored. */
export type MissingTokenPolicy = 'omit' | 'empty'

export interface StreamRequestOptions {
  body: unknown
  missingToken: MissingTokenPolicy
  signal?: AbortSignal
}

/** Builds the POST of a server-sent event stream; streams have no time-out. */
export function buildStreamRequest(path: string, options: StreamRequestOptions): { url: string; init: RequestInit } {
  const headers: Record<string, string> = {
    'Content-Type': 'application/json',
    Accept: 'text/event-stream',
  }
  const token = getStoredToken()
  if (token) headers.Authorization = `Bearer ${token}`
  else if (options.missingToken === 'empty') headers.Authorization = ''
  const init: RequestInit = { method: 'POST', headers, body: JSON.stringify(options.body) }
  if (options.signal) init.signal = options.signal
  return { url: getApiBase() + path, init }
}

/** The failure of a non-2xx stream answer: its status, with the body's `message` as the text when it has one. */
export async function streamStatusFailure(response: Response): Promise<StreamFailure> {
  let message: string | null = null
  try {
    const body = (await response.json()) as { message?: unknown }
    if (body && typeof body.message === 'string') message = body.message
  } catch {
    /* not JSON */
  }
  return streamFailure('status', { status: response.status, message })
}

/** How long a stream may go without a byte before its reader gives up. */
export const STREAM_IDLE_LIMIT_MS = 60_000
export const STREAM_IDLE_TEXT = LOCAL_ERROR_TEXT.streamIdle

/** The end of reading a stream: it ran to its end (or its handler stopped it), or it failed with its kind and text. */
export type StreamOutcome = { ok: true } | StreamFailure

/** What a handler answers for each decoded item: 'stop' ends the reading at once. */
export type StreamVerdict = 'stop' | void

export interface StreamReadOptions {
  /** Milliseconds without a byte after which reading fails with `STREAM_IDLE_TEXT`. */
  idleLimitMs?: number
  /** Fires the idle failure (with the request's own controller, so the connection is let go). */
  onIdle?: () => void
}

/**
 * Reads a body as UTF-8 text as it arrives (a character split between pieces comes out whole)
 * and hands each decoded stretch to `onText`. Never throws; the reader is always released.
 */
export async function readStreamText(
  body: ReadableStream<Uint8Array>,
  onText: (text: string) => StreamVerdict,
  options: StreamReadOptions = {},
): Promise<StreamOutcome> {
  const reader = body.getReader()
  const decoder = new TextDecoder('utf-8')
  const limit = options.idleLimitMs ?? STREAM_IDLE_LIMIT_MS
  let timer: ReturnType<typeof setTimeout> | null = null
  let idle: ((outcome: StreamOutcome) => void) | null = null
  // Once the outcome is given, a read that fails because of the cancel below is no news.
  let settled = false
  const idleOutcome = new Promise<StreamOutcome>((resolve) => (idle = resolve))
  const arm = () => {
    if (timer !== null) clearTimeout(timer)
    if (!(limit > 0) || !Number.isFinite(limit)) return
    timer = setTimeout(() => {
      timer = null
      settled = true
      options.onIdle?.()
      void reader.cancel().catch(() => undefined)
      idle?.(streamFailure('idle'))
    }, limit)
  }
  const pump = async (): Promise<StreamOutcome> => {
    arm()
    for (;;) {
      let piece: ReadableStreamReadResult<Uint8Array>
      try {
        piece = await reader.read()
      } catch (error) {
        if (!settled) console.warn('[stream] reading broke off', error)
        return streamFailure('network')
      }
      if (piece.done) return { ok: true }
      arm()
      const text = decoder.decode(piece.value, { stream: true })
      try {
        if (text && onText(text) === 'stop') return { ok: true }
      } catch (error) {
        // The answer held something its handler could not take.
        console.error('[stream] an event could not be handled', error)
        return streamFailure('malformed')
      }
    }
  }
  try {
    return await Promise.race([pump(), idleOutcome])
  } finally {
    settled = true
    if (timer !== null) clearTimeout(timer)
    idle = null
    void reader.cancel().catch(() => undefined)
    try {
      reader.releaseLock()
    } catch {
      /* a pending read keeps the lock until the cancel settles */
    }
  }
}

/** One JSON object of the chapter AI stream. */
export interface ChapterAiEvent {
  type: string
  conversation_id?: number
  content?: string
  message?: string
  [key: string]: unknown
}

function parseJson(payload: string): unknown {
  try {
    return JSON.parse(payload) as unknown
  } catch {
    return undefined
  }
}

/**
 * The chapter AI stream: every line stands alone. A line is trimmed (so "\r\n" ends one too);
 * only lines beginning "data: " (with the blank) count; "[DONE]" ends the stream as "done"; a payload that
 * is not a JSON object is skipped; text after the last line feed is dropped when the body ends.
 */
export const ChapterAiStream = {
  /** A line splitter that hands on each event as soon as its line is complete. */
  lineReader(onEvent: (event: ChapterAiEvent) => StreamVerdict): (text: string) => StreamVerdict {
    let buffer = ''
    return (text) => {
      buffer += text
      let at = buffer.indexOf('\n')
      while (at >= 0) {
        const line = buffer.slice(0, at).trim()
        buffer = buffer.slice(at + 1)
        at = buffer.indexOf('\n')
        if (!line.startsWith('data: ')) continue
        const payload = line.slice(6)
        if (payload === '[DONE]') {
          // The sentinel closes the answer as a "done" event would.
          onEvent({ type: 'done' })
          return 'stop'
        }
        const event = parseJson(payload)
        if (typeof event !== 'object' || event === null || Array.isArray(event)) continue
        if (onEvent(event as ChapterAiEvent) === 'stop') return 'stop'
      }
    }
  },

  /** Reads an answer to its end; a failed status or a missing body fails with the reader's texts. */
  async read(
    response: Response,
    onEvent: (event: ChapterAiEvent) => StreamVerdict,
    options: StreamReadOptions = {},
  ): Promise<StreamOutcome> {
    if (!response.ok) return streamStatusFailure(response)
    if (!response.body) return streamFailure('malformed')
    return readStreamText(response.body, ChapterAiStream.lineReader(onEvent), options)
  },
}

export interface FrameReaderOptions {
  /**
   * The whole frame is one event: trimmed, it begins "data:" and the rest, trimmed, is one JSON
   * object; anything else (other kinds, two "data:" lines, non-objects, "[DONE]") is skipped.
   */
  wholeFrame?: boolean
}

function wholeFrameEvent(frame: string): Record<string, unknown> | undefined {
  const trimmed = frame.trim()
  if (!trimmed.startsWith('data:')) return undefined
  const event = parseJson(trimmed.slice(5).trim())
  return typeof event === 'object' && event !== null && !Array.isArray(event) ? (event as Record<string, unknown>) : undefined
}

/**
 * Frames of an event stream: a frame ends at a blank line; a frame never closed by a blank line is
 * dropped. By default each of its "data:" lines carries, trimmed, "[DONE]" or one JSON object;
 * any other value is skipped like an unparsable one.
 */
export function frameReader(
  onEvent: (event: Record<string, unknown>) => StreamVerdict,
  options: FrameReaderOptions = {},
): (text: string) => StreamVerdict {
  let buffer = ''
  return (text) => {
    buffer += text
    let at = buffer.indexOf('\n\n')
    while (at >= 0) {
      const frame = buffer.slice(0, at)
      buffer = buffer.slice(at + 2)
      at = buffer.indexOf('\n\n')
      if (options.wholeFrame) {
        const event = wholeFrameEvent(frame)
        if (event && onEvent(event) === 'stop') return 'stop'
        continue
      }
      for (const line of frame.split('\n')) {
        if (!line.startsWith('data:')) continue
        const value = line.slice(5).trim()
        if (value === '[DONE]') return 'stop'
        const event = parseJson(value)
        if (typeof event !== 'object' || event === null || Array.isArray(event)) continue
        if (onEvent(event as Record<string, unknown>) === 'stop') return 'stop'
      }
    }
  }
}

/**
 * Posts a stream request and reads its answer. The request is cancelled when the caller's signal
 * fires or the stream goes idle; every failure becomes `ok` false with its kind, nothing throws.
 */
export async function runStream(
  path: string,
  options: StreamRequestOptions & StreamReadOptions,
  read: (response: Response, readOptions: StreamReadOptions) => Promise<StreamOutcome>,
): Promise<StreamOutcome> {
  const own = new AbortController()
  const outer = options.signal
  let idleFired = false
  const forward = () => own.abort(outer?.reason)
  if (outer?.aborted) return streamFailure('cancelled')
  outer?.addEventListener('abort', forward, { once: true })
  const limit = options.idleLimitMs ?? STREAM_IDLE_LIMIT_MS
  // The idle limit also covers the wait for the answer's headers.
  let headerTimer: ReturnType<typeof setTimeout> | null =
    limit > 0 && Number.isFinite(limit)
      ? setTimeout(() => {
          idleFired = true
          own.abort(new Error(STREAM_IDLE_TEXT))
        }, limit)
      : null
  try {
    const { url, init } = buildStreamRequest(path, { body: options.body, missingToken: options.missingToken, signal: own.signal })
    let response: Response
    try {
      response = await fetch(url, init)
    } catch (error) {
      if (idleFired) return streamFailure('idle')
      if (outer?.aborted) return streamFailure('cancelled')
      console.warn('[stream] request failed', error)
      return streamFailure('network')
    } finally {
      if (headerTimer !== null) clearTimeout(headerTimer)
      headerTimer = null
    }
    const outcome = await read(response, {
      idleLimitMs: limit,
      onIdle: () => {
        idleFired = true
        own.abort(new Error(STREAM_IDLE_TEXT))
      },
    })
    if (outer?.aborted) return streamFailure('cancelled')
    return outcome
  } finally {
    if (headerTimer !== null) clearTimeout(headerTimer)
    outer?.removeEventListener('abort', forward)
  }
}
