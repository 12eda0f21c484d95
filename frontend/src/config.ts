/** Build-time settings and the names of the local-storage keys shared by every module. */

function trimSlash(value: string): string {
  return value.replace(/\/+$/, '')
}

export const BUILTIN_API_BASE = trimSlash(import.meta.env.VITE_API_BASE || 'https://api.quillora.example')

export const REALTIME = {
  host: import.meta.env.VITE_REALTIME_HOST || 'ws.quillora.example',
  port: Number(import.meta.env.VITE_REALTIME_PORT || 443),
  tls: (import.meta.env.VITE_REALTIME_TLS ?? 'true') !== 'false',
  key: import.meta.env.VITE_REALTIME_KEY || '5f0c3a9e1b7d4c2a8e6f0b1d3c5a7e9f',
} as const

export const APP_DOWNLOAD_URL = import.meta.env.VITE_APP_DOWNLOAD_URL || 'https://quillora.example/app'

/** Base address of the service's public web site (no trailing slash). */
export const PUBLIC_SITE_BASE = trimSlash(import.meta.env.VITE_PUBLIC_SITE_BASE || 'https://quillora.example')

/** Host name of the service's local test host; addresses on it (or on 127.0.0.1) open on the public site. */
export const DEV_TEST_HOST = import.meta.env.VITE_DEV_TEST_HOST || 'quillora.test'

/** A web search page up to and including its query key; the percent-encoded search text is appended. */
export const ANNOUNCEMENT_SEARCH_URL = import.meta.env.VITE_ANNOUNCEMENT_SEARCH_URL || 'https://www.baidu.com/s?wd='

export const STORAGE_KEYS = {
  token: 'quillora_token',
  user: 'quillora_user',
  apiBase: 'quillora_api_base',
} as const

/** A local override of the realtime endpoint, for tests whose stand-in runs on a free port. */
export const REALTIME_ENDPOINT_KEY = 'quillora_realtime_endpoint'

const LOOPBACK_HOSTS = new Set(['localhost', '127.0.0.1', '[::1]'])

function isLoopbackHost(hostname: string): boolean {
  return LOOPBACK_HOSTS.has(hostname) || /^127(\.\d{1,3}){3}$/.test(hostname)
}

/**
 * An override may only point the bearer token at a TLS origin, or at a service on this machine.
 * Anything else (another scheme, a path, credentials, a typo) falls back to the built-in base.
 */
export function isSafeApiBase(value: string): boolean {
  let url: URL
  try {
    url = new URL(value)
  } catch {
    return false
  }
  if (url.username || url.password) return false
  if (url.pathname !== '/' || url.search || url.hash) return false
  if (url.protocol === 'https:') return true
  if (url.protocol === 'http:') return isLoopbackHost(url.hostname)
  return false
}

function readStorage(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null
  } catch {
    return null
  }
}

/** The API base, read anew on every call: a safe, non-blank override wins over the built-in one. */
export function getApiBase(): string {
  const override = readStorage(STORAGE_KEYS.apiBase)
  if (override !== null && override.trim() !== '' && isSafeApiBase(override.trim())) {
    return trimSlash(override.trim())
  }
  return BUILTIN_API_BASE
}

export function getStoredToken(): string | null {
  const token = readStorage(STORAGE_KEYS.token)
  return token ? token : null
}

export interface RealtimeEndpoint {
  host: string
  port: number
  tls: boolean
  key: string
}

/**
 * The realtime endpoint: the built-in one, or a local override (`ws://127.0.0.1:<port>`, used by
 * tests on a free port). Only a service on this machine may be named, so the override can never
 * hand the bearer token's channel signatures to another host.
 */
export function getRealtimeEndpoint(): RealtimeEndpoint {
  const override = readStorage(REALTIME_ENDPOINT_KEY)?.trim()
  if (override) {
    let url: URL | null = null
    try {
      url = new URL(override)
    } catch {
      url = null
    }
    const plain = url?.protocol === 'ws:' || url?.protocol === 'http:'
    const tls = url?.protocol === 'wss:' || url?.protocol === 'https:'
    if (url && (plain || tls) && !url.username && !url.password && url.pathname === '/' && !url.search && !url.hash && isLoopbackHost(url.hostname)) {
      return { host: url.hostname, port: Number(url.port || (tls ? 443 : 80)), tls, key: REALTIME.key }
    }
  }
  return { ...REALTIME }
}

/** What the About page shows of the operator: the site, the support address and the legal lines. */
export const ABOUT = {
  siteUrl: 'https://quillora.korvane.com',
  siteHost: 'quillora.korvane.com',
  supportEmail: 'support@korvane.com',
  /** The notice line ends with a year range up to the current year. */
  legalNotice: (year: number) => `© 2023-${year} 柯瓦内（杭州）网络科技有限公司 版权所有`,
  legalLines: ['地址：浙江省杭州市西湖区文三路 90 号', '违法和不良信息举报：report@korvane.com'],
  registrations: [
    { text: '浙ICP备2023000000号-1', url: 'https://beian.miit.gov.cn/' },
    { text: '浙公网安备33010602000000号', url: 'https://beian.mps.gov.cn/' },
  ],
} as const
