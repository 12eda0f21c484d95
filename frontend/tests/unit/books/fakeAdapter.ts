import type { AxiosAdapter, AxiosResponse, InternalAxiosRequestConfig } from 'axios'
import { AxiosError } from 'axios'
import { http } from '@/http'

export interface SentRequest {
  method: string
  url: string
  params: Record<string, unknown> | undefined
  body: unknown
  timeout: number | undefined
  headers: Record<string, unknown>
}

/** An answer, a lost connection (an Error), or 'timeout': no answer until the request's own time limit ran out. */
type Reply = { status?: number; body?: unknown } | Error | 'timeout'

/**
 * Replaces the HTTP client's transport: every request is recorded and answered by `reply`.
 * The interceptors of the real client still run, so base URL, token and 401 handling are real.
 */
export function fakeService(reply: (req: SentRequest) => Reply | Promise<Reply>) {
  const sent: SentRequest[] = []
  const original = http.defaults.adapter
  const adapter: AxiosAdapter = async (config: InternalAxiosRequestConfig) => {
    const req: SentRequest = {
      method: (config.method ?? 'get').toUpperCase(),
      url: config.url ?? '',
      params: config.params,
      body: typeof config.data === 'string' ? JSON.parse(config.data) : config.data,
      timeout: config.timeout,
      headers: { ...(config.headers?.toJSON?.() ?? {}) },
    }
    sent.push(req)
    const r = await reply(req)
    if (r === 'timeout') {
      await new Promise((resolve) => setTimeout(resolve, config.timeout))
      throw new AxiosError(`timeout of ${config.timeout}ms exceeded`, 'ECONNABORTED', config)
    }
    if (r instanceof Error) throw new AxiosError(r.message, 'ERR_NETWORK', config)
    const response: AxiosResponse = {
      data: r.body,
      status: r.status ?? 200,
      statusText: '',
      headers: {},
      config,
      request: {},
    }
    if (response.status >= 200 && response.status < 300) return response
    throw new AxiosError(`HTTP ${response.status}`, 'ERR_BAD_RESPONSE', config, {}, response)
  }
  http.defaults.adapter = adapter
  return {
    sent,
    restore: () => {
      http.defaults.adapter = original
    },
  }
}

export const envelope = (data: unknown, code = 200, message = 'ok') => ({ body: { code, message, data } })
