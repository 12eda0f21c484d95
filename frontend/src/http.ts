import axios, { AxiosError, AxiosHeaders, type AxiosInstance, type InternalAxiosRequestConfig } from 'axios'
import { getApiBase, getStoredToken, STORAGE_KEYS } from './config'
import { SHELL_ERROR_TEXT } from './shell/bridge'

/** Local error texts shown after "失败：" when no answer body is available. */
export const LOCAL_ERROR_TEXT = {
  timeout: '请求超时，请稍后重试',
  network: '网络连接失败，请检查网络',
  malformed: '服务返回了无法识别的数据',
  cancelled: '请求已取消',
  /** An AI stream that went quiet for too long. */
  streamIdle: 'AI 响应超时，请重试',
  /** A stream that ended before its closing event. */
  streamCut: '回复中断',
  /** Anything we have no words for; the cause goes to the console. */
  unknown: '出现未知错误，请稍后重试',
  ...SHELL_ERROR_TEXT,
} as const

/** The token a request went out with, so a late 401 only ends the session that earned it. */
const SENT_TOKEN = Symbol('sentToken')
type TrackedConfig = InternalAxiosRequestConfig & { [SENT_TOKEN]?: string | null }

function onRequest(config: InternalAxiosRequestConfig): InternalAxiosRequestConfig {
  config.baseURL = getApiBase()
  const headers = AxiosHeaders.from(config.headers)
  const token = getStoredToken()
  if (token) headers.set('Authorization', `Bearer ${token}`)
  else headers.delete('Authorization')
  // A multipart body needs the browser's own Content-Type with its boundary; neither the JSON
  // default nor a hand-written "multipart/form-data" may reach the wire.
  if (typeof FormData !== 'undefined' && config.data instanceof FormData) {
    headers.delete('Content-Type')
    headers.setContentType(false as unknown as string)
  }
  config.headers = headers
  ;(config as TrackedConfig)[SENT_TOKEN] = token
  return config
}

/** The service refused the token: the one answer that ends a session. */
export function isUnauthorized(error: unknown): error is AxiosError {
  return axios.isAxiosError(error) && error.response?.status === 401
}

const sessionClearedListeners = new Set<() => void>()

/**
 * Told after a 401 cleared the stored session. The session's holders (the auth store, the realtime
 * session) listen here, so this module needs to know none of them.
 */
export function onStoredSessionCleared(fn: () => void): () => void {
  sessionClearedListeners.add(fn)
  return () => void sessionClearedListeners.delete(fn)
}

function clearSessionIfCurrent(sentToken: string | null | undefined): void {
  let cleared = false
  try {
    const stored = getStoredToken()
    // A 401 earned by an older token (or by no token) must not sign out a newer session.
    if (stored !== null && stored === sentToken) {
      localStorage.removeItem(STORAGE_KEYS.token)
      localStorage.removeItem(STORAGE_KEYS.user)
      cleared = true
    }
  } catch {
    /* storage unavailable: nothing to clear */
  }
  if (!cleared) return
  for (const fn of [...sessionClearedListeners]) {
    try {
      fn()
    } catch (error) {
      console.error('[http] session-cleared listener failed', error)
    }
  }
}

function isMalformedBody(data: unknown, config: InternalAxiosRequestConfig): boolean {
  if (config.responseType && config.responseType !== 'json') return false
  return typeof data === 'string' && data.trim() !== ''
}

export function createHttp(): AxiosInstance {
  const instance = axios.create({
    timeout: 30_000,
    headers: { 'Content-Type': 'application/json' },
    transitional: { silentJSONParsing: true, forcedJSONParsing: true, clarifyTimeoutError: true },
  })
  instance.interceptors.request.use(onRequest)
  instance.interceptors.response.use(
    (response) => {
      if (isMalformedBody(response.data, response.config)) {
        return Promise.reject(
          new AxiosError(LOCAL_ERROR_TEXT.malformed, 'ERR_BAD_RESPONSE', response.config, response.request, response),
        )
      }
      return response
    },
    (error: unknown) => {
      if (isUnauthorized(error)) {
        clearSessionIfCurrent((error.config as TrackedConfig | undefined)?.[SENT_TOKEN])
      }
      return Promise.reject(error)
    },
  )
  return instance
}

export const http = createHttp()
export default http

