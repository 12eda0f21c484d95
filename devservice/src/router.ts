import type { IncomingMessage, ServerResponse } from 'node:http'
import type { State } from './state.js'

export interface RequestContext {
  req: IncomingMessage
  res: ServerResponse
  method: string
  path: string
  query: URLSearchParams
  params: Record<string, string>
  /** The JSON object of the body ({} when empty or a multipart form, which upload routes read from `rawBody`). */
  body: any
  rawBody: Buffer
  state: State
  /** The signed-in user id, or null when the bearer token is missing or unknown. */
  userId: number | null
  /** Absolute origin of this stand-in as the client reached it. */
  origin: string
}

export interface HandlerResult {
  status?: number
  body?: unknown
  headers?: Record<string, string>
  /** Raw bytes instead of JSON (images, static files). */
  raw?: Buffer
  /** The handler wrote the answer itself (event streams). */
  handled?: boolean
}

export type Handler = (ctx: RequestContext) => HandlerResult | Promise<HandlerResult>

export interface RouteOptions {
  /** Routes of the sign-in family answer without a token. */
  public?: boolean
}

interface Route {
  method: string
  pattern: RegExp
  keys: string[]
  handler: Handler
  options: RouteOptions
}

export class Router {
  private routes: Route[] = []

  add(method: string, path: string, handler: Handler, options: RouteOptions = {}): void {
    const keys: string[] = []
    const source = path.replace(/[.*+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)/g, (_m, key: string) => {
      keys.push(key)
      return '([^/]+)'
    })
    this.routes.push({ method, pattern: new RegExp(`^${source}$`), keys, handler, options })
  }

  get = (path: string, handler: Handler, options?: RouteOptions) => this.add('GET', path, handler, options)
  post = (path: string, handler: Handler, options?: RouteOptions) => this.add('POST', path, handler, options)
  put = (path: string, handler: Handler, options?: RouteOptions) => this.add('PUT', path, handler, options)
  patch = (path: string, handler: Handler, options?: RouteOptions) => this.add('PATCH', path, handler, options)
  delete = (path: string, handler: Handler, options?: RouteOptions) => this.add('DELETE', path, handler, options)

  match(method: string, path: string): { route: Route; params: Record<string, string> } | 'method' | null {
    let pathMatched = false
    for (const route of this.routes) {
      const m = route.pattern.exec(path)
      if (!m) continue
      pathMatched = true
      if (route.method !== method) continue
      const params: Record<string, string> = {}
      route.keys.forEach((key, i) => (params[key] = decodeURIComponent(m[i + 1] ?? '')))
      return { route: { ...route }, params }
    }
    return pathMatched ? 'method' : null
  }

  isPublic(route: { options: RouteOptions }): boolean {
    return route.options.public === true
  }
}

/** The service's envelope. */
export function ok(data: unknown = null, message = 'ok'): HandlerResult {
  return { status: 200, body: { code: 200, message, data } }
}

export function fail(status: number, message: string, data: unknown = null): HandlerResult {
  return { status, body: { code: status, message, data } }
}

/** A whole number the service can hold exactly: JSON numbers beyond 2^53 lose digits on the way in. */
export function isWholeNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value)
}

/** A positive integer path or query value, else null. */
export function intParam(value: string | null | undefined): number | null {
  if (value === null || value === undefined || !/^\d+$/.test(value)) return null
  const n = Number(value)
  return Number.isSafeInteger(n) ? n : null
}

/** Tells a looked-up record from the error answer a lookup gave instead (records carry no `body`). */
export function isFailure<T extends object>(value: T | HandlerResult): value is HandlerResult {
  return 'body' in value
}
