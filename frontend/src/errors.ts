import axios from 'axios'
import { AuthorError } from './authorError'
import { LOCAL_ERROR_TEXT } from './http'

export { AuthorError }

/** A 2xx answer whose body lacks the shape the caller relies on. */
export class MalformedAnswerError extends AuthorError {
  constructor() {
    super(LOCAL_ERROR_TEXT.malformed)
    this.name = 'MalformedAnswerError'
  }
}

/**
 * A call whose outcome may have been committed although it did not report success: no answer
 * (time-out, connection lost), any 5xx (a proxy's 502/504 says nothing about the service behind
 * it), an envelope code of 500 or more, or a 2xx whose body had the wrong shape. A create failed
 * this way is checked against what the service holds before the author is offered a retry.
 * A stop by the caller and an answered refusal (4xx) are known outcomes.
 */
export function answerLost(error: unknown): boolean {
  if (error instanceof MalformedAnswerError) return true
  if (error instanceof EnvelopeCodeError) return error.code >= 500
  if (!axios.isAxiosError(error)) return false
  const status = error.response?.status
  if (status === undefined) return error.code !== 'ERR_CANCELED'
  return status >= 500 || (status >= 200 && status < 300)
}

/** The sentence for a failed answer that carried no message of its own. */
export function statusText(status: number): string {
  return `服务返回错误（${status}）`
}

/** A 2xx answer whose envelope reports a failure through a `code` other than 200. */
export class EnvelopeCodeError extends AuthorError {
  readonly code: number
  /** The envelope's own `message`, when it carried one. */
  readonly serviceMessage: string | null
  constructor(code: number, message: unknown) {
    const given = typeof message === 'string' && message.trim() !== '' ? message : null
    super(given ?? statusText(code))
    this.name = 'EnvelopeCodeError'
    this.code = code
    this.serviceMessage = given
  }
}

/** The service's `message` of a failed call, when its answer carried one. */
export function serviceMessage(error: unknown): string | null {
  if (error instanceof EnvelopeCodeError) return error.serviceMessage
  if (axios.isAxiosError(error)) {
    const body = error.response?.data as { message?: unknown } | undefined
    if (body && typeof body === 'object' && typeof body.message === 'string' && body.message.trim() !== '') {
      return body.message
    }
  }
  return null
}

/** The local text of an error without a usable answer body; an error we have no words for is logged. */
export function localErrorText(error: unknown): string {
  if (axios.isAxiosError(error)) {
    if (error.code === 'ECONNABORTED' || error.code === 'ETIMEDOUT') return LOCAL_ERROR_TEXT.timeout
    if (!error.response) {
      if (error.code === 'ERR_CANCELED') return LOCAL_ERROR_TEXT.cancelled
      return LOCAL_ERROR_TEXT.network
    }
    if (error.message === LOCAL_ERROR_TEXT.malformed) return LOCAL_ERROR_TEXT.malformed
    return statusText(error.response.status)
  }
  if (error instanceof AuthorError && error.message) return error.message
  console.error('[error]', error)
  return LOCAL_ERROR_TEXT.unknown
}

/** The text after "失败：": the service's message, else the local error text. */
export function errorText(error: unknown): string {
  return serviceMessage(error) ?? localErrorText(error)
}

/** "<action>失败：<message>", the application's one wording of a failed action. */
export function failureText(action: string, error: unknown): string {
  return `${action}失败：${errorText(error)}`
}

/** Why a stream ended without its answer. */
export type StreamFailureKind =
  /** A non-2xx answer; `status` holds it. */
  | 'status'
  /** The connection failed or broke off. */
  | 'network'
  /** No byte arrived within the idle limit. */
  | 'idle'
  /** The stream ended before its closing event. */
  | 'cut'
  /** The answer had no readable body. */
  | 'malformed'
  /** The caller stopped it. */
  | 'cancelled'
  /** The service sent an error event of its own. */
  | 'service'

/** A failed stream: its kind, and the author's text for it in `error`. */
export interface StreamFailure {
  ok: false
  kind: StreamFailureKind
  error: string
  status?: number
}

/**
 * The failure of a stream with the text for its kind; a service's own `message` (of a failed
 * answer or an error event) is the text when it has one.
 */
export function streamFailure(kind: StreamFailureKind, detail: { status?: number; message?: string | null } = {}): StreamFailure {
  const given = typeof detail.message === 'string' && detail.message.trim() !== '' ? detail.message : null
  switch (kind) {
    case 'status':
      return { ok: false, kind, status: detail.status, error: given ?? statusText(detail.status ?? 0) }
    case 'network':
      return { ok: false, kind, error: LOCAL_ERROR_TEXT.network }
    case 'idle':
      return { ok: false, kind, error: LOCAL_ERROR_TEXT.streamIdle }
    case 'cut':
      return { ok: false, kind, error: LOCAL_ERROR_TEXT.streamCut }
    case 'malformed':
      return { ok: false, kind, error: LOCAL_ERROR_TEXT.malformed }
    case 'cancelled':
      return { ok: false, kind, error: LOCAL_ERROR_TEXT.cancelled }
    case 'service':
      return { ok: false, kind, error: given ?? '' }
  }
}
