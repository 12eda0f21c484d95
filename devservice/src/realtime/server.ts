import { randomInt } from 'node:crypto'
import type { IncomingMessage, Server } from 'node:http'
import type { Duplex } from 'node:stream'
import { WebSocketServer, type RawData, type WebSocket } from 'ws'
import type { RealtimeHub, RealtimeSocket } from './hub.js'
import { isValidSignature, REALTIME_APP_KEY } from './keys.js'

const PROTOCOL_VERSION = '7'
/** How long a ping from the stand-in may go unanswered before it gives the socket up. */
const PONG_WAIT_MS = 30_000
const APP_PATH = /^\/app\/([^/]+)$/

interface Frame {
  event?: unknown
  channel?: unknown
  data?: unknown
}

function send(ws: WebSocket, event: string, data: unknown, channel?: string): void {
  if (ws.readyState !== ws.OPEN) return
  const frame: Record<string, unknown> = { event, data: typeof data === 'string' ? data : JSON.stringify(data) }
  if (channel !== undefined) frame.channel = channel
  ws.send(JSON.stringify(frame))
}

function sendError(ws: WebSocket, code: number | null, message: string): void {
  if (ws.readyState !== ws.OPEN) return
  ws.send(JSON.stringify({ event: 'pusher:error', data: { code, message } }))
}

function parseFrame(raw: RawData): Frame | null {
  try {
    const value = JSON.parse(raw.toString()) as unknown
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Frame) : null
  } catch {
    return null
  }
}

/** `data` of a client frame: an object, or JSON text of one. */
function frameData(frame: Frame): Record<string, unknown> {
  let data = frame.data
  if (typeof data === 'string') {
    try {
      data = JSON.parse(data)
    } catch {
      return {}
    }
  }
  return typeof data === 'object' && data !== null ? (data as Record<string, unknown>) : {}
}

function presenceMember(channelData: string): { user_id: unknown; user_info?: unknown } | null {
  try {
    const value = JSON.parse(channelData) as { user_id?: unknown; user_info?: unknown }
    return value && value.user_id !== undefined ? { user_id: value.user_id, user_info: value.user_info } : null
  } catch {
    return null
  }
}

function subscribe(hub: RealtimeHub, socket: RealtimeSocket, data: Record<string, unknown>): void {
  const channel = data.channel
  if (typeof channel !== 'string' || channel === '') return sendError(socket.ws, 4009, 'channel is required')
  const isPresence = channel.startsWith('presence-')
  if (channel.startsWith('private-encrypted-')) return sendError(socket.ws, 4009, 'encrypted channels are not offered')
  if (isPresence || channel.startsWith('private-')) {
    const channelData = isPresence ? (typeof data.channel_data === 'string' ? data.channel_data : '') : undefined
    if (!isValidSignature(data.auth, socket.id, channel, channelData)) {
      return sendError(socket.ws, 4009, `invalid signature for ${channel}`)
    }
    if (isPresence) {
      const member = presenceMember(channelData!)
      if (!member) return sendError(socket.ws, 4009, 'channel_data must name a user_id')
      const fresh = !hub.subscribers(channel).some((s) => s.presence.get(channel)?.user_id === member.user_id)
      if (fresh) for (const other of hub.subscribers(channel)) send(other.ws, 'pusher_internal:member_added', member, channel)
      socket.presence.set(channel, member)
    }
  }
  hub.subscribe(socket, channel)
  let succeeded: unknown = {}
  if (isPresence) {
    const hash: Record<string, unknown> = {}
    for (const s of hub.subscribers(channel)) {
      const m = s.presence.get(channel)
      if (m) hash[String(m.user_id)] = m.user_info ?? null
    }
    succeeded = { presence: { ids: Object.keys(hash), hash, count: Object.keys(hash).length } }
  }
  send(socket.ws, 'pusher_internal:subscription_succeeded', succeeded, channel)
}

function unsubscribe(hub: RealtimeHub, socket: RealtimeSocket, channel: unknown): void {
  if (typeof channel !== 'string') return
  const member = socket.presence.get(channel)
  hub.unsubscribe(socket, channel)
  if (member && !hub.subscribers(channel).some((s) => s.presence.get(channel)?.user_id === member.user_id)) {
    for (const other of hub.subscribers(channel)) send(other.ws, 'pusher_internal:member_removed', { user_id: member.user_id }, channel)
  }
}

function onFrame(hub: RealtimeHub, socket: RealtimeSocket, raw: RawData): void {
  const frame = parseFrame(raw)
  if (!frame || typeof frame.event !== 'string') return sendError(socket.ws, 4200, 'frames must be JSON objects with an event')
  const event = frame.event
  if (event === 'pusher:ping') {
    if (hub.controls.answerPings) send(socket.ws, 'pusher:pong', {})
  } else if (event === 'pusher:pong') {
    // Activity was already noted.
  } else if (event === 'pusher:subscribe') {
    subscribe(hub, socket, frameData(frame))
  } else if (event === 'pusher:unsubscribe') {
    unsubscribe(hub, socket, frameData(frame).channel)
  } else if (event.startsWith('client-')) {
    // The client only receives; what it tells others goes over HTTP.
    sendError(socket.ws, 4301, 'client events are not accepted')
  } else {
    sendError(socket.ws, 4200, `unknown event ${event}`)
  }
}

function newSocketId(hub: RealtimeHub): string {
  let id: string
  do id = `${randomInt(1, 2 ** 31)}.${randomInt(1, 2 ** 31)}`
  while (hub.sockets.has(id))
  return id
}

/** The Pusher-protocol endpoint at `/app/<key>` on the stand-in's own port. */
export function attachRealtime(server: Server, hub: RealtimeHub): { close(): void } {
  const wss = new WebSocketServer({ noServer: true })

  server.on('upgrade', (req: IncomingMessage, duplex: Duplex, head: Buffer) => {
    const url = new URL(req.url ?? '/', 'http://stand-in')
    const match = APP_PATH.exec(url.pathname)
    if (!match || hub.controls.refuseConnections) {
      duplex.end(match ? 'HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\n\r\n' : 'HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n')
      duplex.destroy()
      return
    }
    wss.handleUpgrade(req, duplex, head, (ws) => {
      if (decodeURIComponent(match[1]!) !== REALTIME_APP_KEY) {
        sendError(ws, 4001, 'application does not exist')
        ws.close(4001, 'application does not exist')
        return
      }
      if (url.searchParams.get('protocol') !== PROTOCOL_VERSION) {
        sendError(ws, 4007, 'unsupported protocol version')
        ws.close(4007, 'unsupported protocol version')
        return
      }
      accept(ws)
    })
  })

  function accept(ws: WebSocket): void {
    const socket: RealtimeSocket = { id: newSocketId(hub), ws, channels: new Set(), subscribeCounts: new Map(), presence: new Map() }
    hub.add(socket)
    let lastActivity = Date.now()
    let pingSentAt: number | null = null
    const idleCheck = setInterval(() => {
      const idleMs = Date.now() - lastActivity
      if (pingSentAt !== null && Date.now() - pingSentAt > PONG_WAIT_MS) ws.close(4201, 'pong reply not received')
      else if (pingSentAt === null && idleMs > hub.controls.activityTimeout * 1000) {
        pingSentAt = Date.now()
        send(ws, 'pusher:ping', {})
      }
    }, 1000)
    idleCheck.unref()
    ws.on('message', (raw) => {
      lastActivity = Date.now()
      pingSentAt = null
      onFrame(hub, socket, raw)
    })
    ws.on('close', () => {
      clearInterval(idleCheck)
      for (const channel of [...socket.channels]) unsubscribe(hub, socket, channel)
      hub.remove(socket)
      hub.socketUsers.delete(socket.id)
    })
    ws.on('error', () => ws.terminate())
    send(ws, 'pusher:connection_established', { socket_id: socket.id, activity_timeout: hub.controls.activityTimeout })
  }

  return {
    close() {
      for (const client of wss.clients) client.terminate()
      wss.close()
    },
  }
}
