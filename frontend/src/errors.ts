import axios from 'axios'
import { LOCAL_ERROR_TEXT } from './http'

/** A 2xx answer whose body lacks the shape the caller relies on. */
export class MalformedAnswerError extends Error {
  constructor() {
    super(LOCAL_ERROR_TEXT.malformed)
    this.name = 'MalformedAnswerError'
  }
}

/** A 2xx answer whose envelope reports a failure through a `code` other than 200. */
export class EnvelopeCodeError extends Error {
  readonly code: number
  /** The envelope's own `message`, when it carried one. */
  readonly serviceMessage: string | null
  constructor(code: number, message: unknown) {
    const given = typeof message === 'string' && message.trim() !== '' ? message : null
    super(given ?? `服务返回错误（${code}）`)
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

/** The local text of an error without a usable answer body. */
export function localErrorText(error: unknown): string {
  if (axios.isAxiosError(error)) {
    if (error.code === 'ECONNABORTED' || error.code === 'ETIMEDOUT') return LOCAL_ERROR_TEXT.timeout
    if (!error.response) {
      if (error.code === 'ERR_CANCELED') return '请求已取消'
      return LOCAL_ERROR_TEXT.network
    }
    if (error.message === LOCAL_ERROR_TEXT.malformed) return LOCAL_ERROR_TEXT.malformed
    return `HTTP ${error.response.status}`
  }
  if (error instanceof Error && error.message) return error.message
  if (typeof error === 'string' && error) return error
  return '未知错误'
}

/** The text after "失败：": the service's message, else the local error text. */
export function errorText(error: unknown): string {
  return serviceMessage(error) ?? localErrorText(error)
}

/** "<action>失败：<message>", the application's one wording of a failed action. */
export function failureText(action: string, error: unknown): string {
  return `${action}失败：${errorText(error)}`
}
