import { getApiBase, getStoredToken } from './config'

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

/** Error text of a non-2xx stream answer: the body's `message`, else "HTTP <status>". */
export async function streamHttpErrorText(response: Response): Promise<string> {
  try {
    const body = (await response.json()) as { message?: unknown }
    if (body && typeof body.message === 'string' && body.message) return body.message
  } catch {
    /* not JSON */
  }
  return `HTTP ${response.status}`
}

/** How long a stream may go without a byte before its reader gives up. */
export const STREAM_IDLE_LIMIT_MS = 60_000
export const STREAM_IDLE_TEXT = 'AI 响应超时，请重试'

/** The end of reading a stream: it ran to its end (or its handler stopped it), or it failed with a text. */
export type StreamOutcome = { ok: true } | { ok: false; error: string }

/** What a handler answers for each decoded item: 'stop' ends the reading at once. */
export type StreamVerdict = 'stop' | void

export interface StreamReadOptions {
  /** Milliseconds without a byte after which reading fails with `STREAM_IDLE_TEXT`. */
  idleLimitMs?: number
  /** Fires the idle failure (with the request's own controller, so the connection is let go). */
  onIdle?: () => void
}

function errorTextOf(error: unknown, fallback: string): string {
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return fallback
}

/** Text of a DOMException-style abort: the reason's message, else a plain Chinese word. */
export function abortTextOf(signal: AbortSignal | undefined, error?: unknown): string {
  const reason = signal?.reason as unknown
  if (reason instanceof Error && reason.message) return reason.message
  if (typeof reason === 'string' && reason) return reason
  return errorTextOf(error, '已停止')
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
  const idleOutcome = new Promise<StreamOutcome>((resolve) => (idle = resolve))
  const arm = () => {
    if (timer !== null) clearTimeout(timer)
    if (!(limit > 0) || !Number.isFinite(limit)) return
    timer = setTimeout(() => {
      timer = null
      options.onIdle?.()
      void reader.cancel().catch(() => undefined)
      idle?.({ ok: false, error: STREAM_IDLE_TEXT })
    }, limit)
  }
  const pump = async (): Promise<StreamOutcome> => {
    arm()
    for (;;) {
      const { done, value } = await reader.read()
      if (done) return { ok: true }
      arm()
      const text = decoder.decode(value, { stream: true })
      if (text && onText(text) === 'stop') return { ok: true }
    }
  }
  try {
    return await Promise.race([pump().catch((e: unknown) => ({ ok: false as const, error: errorTextOf(e, '读取失败') })), idleOutcome])
  } finally {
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
 * only lines beginning "data: " (with the blank) count; "[DONE]" ends the stream; a payload that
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
        if (payload === '[DONE]') return 'stop'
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
    if (!response.ok) return { ok: false, error: `SSE HTTP ${response.status}` }
    if (!response.body) return { ok: false, error: 'Response body not readable' }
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
 * dropped. By default each of its "data:" lines carries, trimmed, "[DONE]" or one JSON value.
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
        if (event === undefined) continue
        if (onEvent(event as Record<string, unknown>) === 'stop') return 'stop'
      }
    }
  }
}

/**
 * Posts a stream request and reads its answer. The request is cancelled when the caller's signal
 * fires or the stream goes idle; every failure becomes `ok` false with a text, nothing throws.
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
  if (outer?.aborted) return { ok: false, error: abortTextOf(outer) }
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
      if (idleFired) return { ok: false, error: STREAM_IDLE_TEXT }
      if (outer?.aborted) return { ok: false, error: abortTextOf(outer, error) }
      return { ok: false, error: errorTextOf(error, '网络连接失败') }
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
    if (outer?.aborted) return { ok: false, error: abortTextOf(outer) }
    return outcome
  } finally {
    if (headerTimer !== null) clearTimeout(headerTimer)
    outer?.removeEventListener('abort', forward)
  }
}
