import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http'
import { createServer as createTlsServer } from 'node:https'
import type { TLSSocket } from 'node:tls'
import type { AddressInfo } from 'node:net'
import { fileURLToPath } from 'node:url'
import { FaultTable } from './faults.js'
import { RequestLog, type LoggedRequest } from './requestLog.js'
import { fail, ok, Router, type HandlerResult, type RequestContext } from './router.js'
import { State } from './state.js'
import { readStatic } from './staticFiles.js'
import { registerControl } from './control.js'
import { registerAllRoutes } from './routes/index.js'
import { attachRealtime } from './realtime/server.js'

export interface DevServiceOptions {
  port?: number
  host?: string
  /** Directory of the built web app served at "/"; null serves nothing. */
  webRoot?: string | null
  /** Further origins allowed to call the API from a browser. */
  extraOrigins?: string[]
  /** Largest accepted bodies in bytes; defaults to `BODY_LIMITS`. */
  bodyLimits?: Partial<BodyLimits>
  /** Where the text messages the real service would send go (the sign-in codes). */
  onTextMessage?: (phone: string, text: string) => void
  /** A certificate and key (PEM): the same service also listens for HTTPS on a port of its own. */
  tls?: { cert: string | Buffer; key: string | Buffer; port?: number }
}

export interface DevService {
  server: Server
  port: number
  origin: string
  /** The HTTPS listener's origin when `tls` was given. */
  tlsOrigin: string | null
  state: State
  close(): Promise<void>
}

const DEFAULT_ORIGINS = ['quillora://localhost', 'http://127.0.0.1:1420', 'http://localhost:1420']
export interface BodyLimits {
  json: number
  upload: number
}
export const BODY_LIMITS: Readonly<BodyLimits> = { json: 16 * 1024 * 1024, upload: 80 * 1024 * 1024 }

/**
 * The body, or null when it is over `limit`. An oversized body is still read to its end (and
 * dropped), so the client gets the 413 rather than a connection reset halfway through sending.
 */
function readBody(req: IncomingMessage, limit: number): Promise<Buffer | null> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = []
    let size = 0
    req.on('data', (c: Buffer) => {
      size += c.length
      if (size <= limit) chunks.push(c)
      else chunks.length = 0
    })
    req.on('end', () => resolve(size <= limit ? Buffer.concat(chunks) : null))
    req.on('error', reject)
  })
}

const isJsonType = (type: string | undefined) => !!type && /^application\/([\w.+-]+\+)?json\s*(;|$)/i.test(type.trim())
const isMultipartType = (type: string | undefined) => !!type && /^multipart\/form-data\b/i.test(type.trim())
const isFormType = (type: string | undefined) => !!type && /^application\/x-www-form-urlencoded\s*(;|$)/i.test(type.trim())

type ParsedBody = { body: Record<string, unknown> } | { refuse: HandlerResult }

/**
 * A request body as the routes take it: a JSON object. A multipart form is left to the route in
 * `rawBody` (upload routes read it, others see an empty body); any other kind is refused.
 */
function parseBody(raw: Buffer, type: string | undefined, acceptsForm: boolean): ParsedBody {
  if (!raw.length || isMultipartType(type)) return { body: {} }
  if (acceptsForm && isFormType(type)) return { body: Object.fromEntries(new URLSearchParams(raw.toString('utf8'))) }
  if (!isJsonType(type)) return { refuse: fail(415, '请求体必须是 JSON（Content-Type: application/json）') }
  let parsed: unknown
  try {
    parsed = JSON.parse(raw.toString('utf8'))
  } catch {
    return { refuse: fail(400, '请求体不是合法的 JSON') }
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { refuse: fail(400, '请求体必须是 JSON 对象') }
  return { body: parsed as Record<string, unknown> }
}

/** The realtime client's channel authorisation, which posts a form. */
const REALTIME_AUTH_PATH = '/broadcasting/auth'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

export async function startDevService(options: DevServiceOptions = {}): Promise<DevService> {
  const state = new State()
  state.onTextMessage = options.onTextMessage ?? null
  const faults = new FaultTable()
  const log = new RequestLog()
  const api = new Router()
  const control = new Router()
  const limits: BodyLimits = { ...BODY_LIMITS, ...(options.bodyLimits ?? {}) }
  const allowedOrigins = new Set([...DEFAULT_ORIGINS, ...(options.extraOrigins ?? [])])
  registerAllRoutes(api, control)
  registerControl(control, { faults, log })
  const webRoot =
    options.webRoot === undefined ? fileURLToPath(new URL('../../frontend/dist', import.meta.url)) : options.webRoot

  function cors(req: IncomingMessage, res: ServerResponse, selfOrigin: string): void {
    const origin = req.headers.origin
    if (origin && (allowedOrigins.has(origin) || origin === selfOrigin)) {
      res.setHeader('Access-Control-Allow-Origin', origin)
      res.setHeader('Vary', 'Origin')
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS')
      res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Accept')
      res.setHeader('Access-Control-Max-Age', '600')
    }
  }

  function write(res: ServerResponse, result: HandlerResult): void {
    if (result.handled) return
    const status = result.status ?? 200
    const headers = { ...(result.headers ?? {}) }
    if (result.raw) {
      res.writeHead(status, headers)
      res.end(result.raw)
      return
    }
    res.writeHead(status, { 'Content-Type': 'application/json; charset=utf-8', ...headers })
    res.end(result.body === undefined ? '' : JSON.stringify(result.body))
  }

  async function handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const host = req.headers.host ?? `127.0.0.1:${port}`
    const selfOrigin = `${(req.socket as TLSSocket).encrypted ? 'https' : 'http'}://${host}`
    const url = new URL(req.url ?? '/', selfOrigin)
    const method = (req.method ?? 'GET').toUpperCase()
    cors(req, res, selfOrigin)
    if (method === 'OPTIONS') {
      res.writeHead(204)
      res.end()
      return
    }
    const isControl = url.pathname.startsWith('/__control/')
    const isApi = url.pathname.startsWith('/api/') || url.pathname === REALTIME_AUTH_PATH
    if (!isControl && !isApi) {
      const file = webRoot ? await readStatic(webRoot, url.pathname) : null
      if (!file) return write(res, { status: 404, raw: Buffer.from('not found'), headers: { 'Content-Type': 'text/plain' } })
      return write(res, { status: 200, raw: file.body, headers: { 'Content-Type': file.type, 'Cache-Control': 'no-store' } })
    }

    const router = isControl ? control : api
    const found = router.match(method, url.pathname)
    const contentType = req.headers['content-type']
    const read = await readBody(req, isMultipartType(contentType) ? limits.upload : limits.json)
    const rawBody = read ?? Buffer.alloc(0)
    const parsed: ParsedBody = read === null ? { refuse: fail(413, '请求体过大') } : parseBody(rawBody, contentType, url.pathname === REALTIME_AUTH_PATH)
    const body = 'body' in parsed ? parsed.body : undefined
    const auth = req.headers.authorization ?? null
    const token = auth?.startsWith('Bearer ') ? auth.slice(7) : null
    const entry: LoggedRequest | null = isApi
      ? log.push({
          at: state.clock.now(),
          method,
          path: url.pathname,
          query: Object.fromEntries(url.searchParams),
          authorization: auth,
          contentType: contentType ?? null,
          body: body === undefined ? rawBody.toString('utf8').slice(0, 2000) : isJsonType(contentType) || isFormType(contentType) ? body : null,
          status: null,
        })
      : null
    const finish = (result: HandlerResult) => {
      if (entry) entry.status = result.status ?? 200
      write(res, result)
    }

    const fault = isApi ? faults.take(method, url.pathname) : null
    if (fault?.delayMs) await sleep(fault.delayMs)
    if (fault?.mode === 'reset') {
      if (entry) entry.status = 0
      req.socket.destroy()
      return
    }
    // A fault without a message answers without one, as a service failing for no reason it can say.
    const faultMessage = fault?.message === undefined ? {} : { message: fault.message }
    const faultAnswer: HandlerResult | null = fault?.status
      ? { status: fault.status, body: { code: fault.status, ...faultMessage, data: null } }
      : fault?.code
        ? { status: 200, body: { code: fault.code, ...faultMessage, data: null } }
        : fault && fault.data !== undefined
          ? ok(fault.data, fault.message)
          : null
    const commits = fault?.mode === 'commit' && faultAnswer !== null
    if (faultAnswer && !commits) return finish(faultAnswer)

    if (found === null) return finish(fail(404, `no route for ${method} ${url.pathname}`))
    if (found === 'method') return finish(fail(405, `method ${method} not allowed`))
    if ('refuse' in parsed) return finish(parsed.refuse)
    const userId = token ? state.tokens.get(token) ?? null : null
    if (isApi && !router.isPublic(found.route) && userId === null) return finish(fail(401, '未登录或登录已过期'))

    const ctx: RequestContext = {
      req,
      res,
      method,
      path: url.pathname,
      query: url.searchParams,
      params: found.params,
      body,
      rawBody,
      state,
      userId,
      origin: selfOrigin,
    }
    const run = async (): Promise<HandlerResult> => {
      try {
        return await found.route.handler(ctx)
      } catch (error) {
        // The details stay on the console; the client gets no internals.
        console.error('[devservice]', method, url.pathname, error)
        return fail(500, '服务内部错误')
      }
    }
    if (commits && faultAnswer) {
      // The change is made although the answer reports a failure; with a delay it lands after the answer.
      if (fault?.commitAfterMs) {
        finish(faultAnswer)
        setTimeout(() => void run(), fault.commitAfterMs)
        return
      }
      await run()
      return finish(faultAnswer)
    }
    const result = await run()
    if (fault?.mode === 'drop') {
      // The change is committed; the client never learns of it.
      if (entry) entry.status = 0
      req.socket.destroy()
      return
    }
    if (fault?.mode === 'cut') {
      if (entry) entry.status = 0
      const body = Buffer.from(JSON.stringify(result.body ?? null))
      res.writeHead(result.status ?? 200, { 'Content-Type': 'application/json; charset=utf-8', 'Content-Length': String(body.length) })
      res.write(body.subarray(0, Math.floor(body.length / 2)), () => req.socket.destroy())
      return
    }
    finish(result)
  }

  const serve = (req: IncomingMessage, res: ServerResponse) => {
    handle(req, res).catch((error) => {
      console.error('[devservice]', error)
      if (!res.headersSent) write(res, fail(500, 'internal error'))
      else res.end()
    })
  }
  const server = createServer(serve)
  // The state is per instance so tests can run several stand-ins side by side.
  ;(server as Server & { quilloraState?: State }).quilloraState = state
  let port = options.port ?? 8787
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, options.host ?? '127.0.0.1', () => resolve())
  })
  port = (server.address() as AddressInfo).port
  const realtime = attachRealtime(server, state.realtime)
  // Timed transitions (a scheduled start, a countdown, a room's end) fire without a request too.
  const beat = setInterval(() => state.tick(), 250)
  beat.unref()
  const tlsServer = options.tls ? createTlsServer({ cert: options.tls.cert, key: options.tls.key }, serve) : null
  if (tlsServer) {
    await new Promise<void>((resolve, reject) => {
      tlsServer.once('error', reject)
      tlsServer.listen(options.tls?.port ?? 0, options.host ?? '127.0.0.1', () => resolve())
    })
  }
  const closeOne = (s: Server | null) => new Promise<void>((resolve) => (s ? s.close(() => resolve()) : resolve()))
  return {
    server,
    port,
    origin: `http://127.0.0.1:${port}`,
    tlsOrigin: tlsServer ? `https://127.0.0.1:${(tlsServer.address() as AddressInfo).port}` : null,
    state,
    close: () => {
      clearInterval(beat)
      realtime.close()
      // A stalled event stream would otherwise keep the stand-in from closing.
      const closing = Promise.all([closeOne(server), closeOne(tlsServer)]).then(() => undefined)
      server.closeAllConnections()
      tlsServer?.closeAllConnections()
      return closing
    },
  }
}
