import type { WebSocket } from 'ws'

/** One connected client as the stand-in tracks it. */
export interface RealtimeSocket {
  id: string
  ws: WebSocket
  channels: Set<string>
  /** How often each channel was subscribed on this socket: above 1 means a doubled subscription. */
  subscribeCounts: Map<string, number>
  /** Presence member data per presence channel. */
  presence: Map<string, { user_id: unknown; user_info?: unknown }>
}

export interface RealtimeControls {
  /** False: pings from clients go unanswered. */
  answerPings: boolean
  /** Seconds announced in `pusher:connection_established`. */
  activityTimeout: number
  /** True: new connections are refused. */
  refuseConnections: boolean
}

const DEFAULT_CONTROLS: RealtimeControls = { answerPings: true, activityTimeout: 120, refuseConnections: false }

/** Channels and their sockets; the rooms and social areas broadcast through it. */
export class RealtimeHub {
  readonly sockets = new Map<string, RealtimeSocket>()
  /** The user each socket id was authorised for, learnt at `/broadcasting/auth`. */
  readonly socketUsers = new Map<string, number>()
  controls: RealtimeControls = { ...DEFAULT_CONTROLS }
  private channels = new Map<string, Set<RealtimeSocket>>()

  add(socket: RealtimeSocket): void {
    this.sockets.set(socket.id, socket)
  }

  remove(socket: RealtimeSocket): void {
    this.sockets.delete(socket.id)
    for (const channel of socket.channels) this.unsubscribe(socket, channel)
  }

  subscribe(socket: RealtimeSocket, channel: string): void {
    socket.subscribeCounts.set(channel, (socket.subscribeCounts.get(channel) ?? 0) + 1)
    socket.channels.add(channel)
    let members = this.channels.get(channel)
    if (!members) this.channels.set(channel, (members = new Set()))
    members.add(socket)
  }

  unsubscribe(socket: RealtimeSocket, channel: string): void {
    socket.channels.delete(channel)
    socket.presence.delete(channel)
    const members = this.channels.get(channel)
    members?.delete(socket)
    if (members && members.size === 0) this.channels.delete(channel)
  }

  subscribers(channel: string): RealtimeSocket[] {
    return [...(this.channels.get(channel) ?? [])]
  }

  /** Serialised once, sent to every socket of the channel, the sender's included. */
  broadcast(channel: string, event: string, payload: unknown): void {
    const members = this.channels.get(channel)
    if (!members || members.size === 0) return
    const frame = Buffer.from(JSON.stringify({ event, channel, data: JSON.stringify(payload) }))
    for (const socket of members) if (socket.ws.readyState === socket.ws.OPEN) socket.ws.send(frame, { binary: false })
  }

  /** Closes sockets (all, or one user's): with a close code, else cut off without a closing handshake. */
  drop(options: { code?: number; userId?: number } = {}): number {
    let dropped = 0
    for (const socket of [...this.sockets.values()]) {
      if (options.userId !== undefined && this.socketUsers.get(socket.id) !== options.userId) continue
      if (options.code === undefined) socket.ws.terminate()
      else socket.ws.close(options.code, 'dropped by the stand-in')
      dropped++
    }
    return dropped
  }

  describe() {
    return [...this.sockets.values()].map((s) => ({
      socket_id: s.id,
      user_id: this.socketUsers.get(s.id) ?? null,
      channels: [...s.channels].sort(),
      subscribe_counts: Object.fromEntries(s.subscribeCounts),
    }))
  }

  /** Back to normal answering; the sockets stay connected. */
  resetControls(): void {
    this.controls = { ...DEFAULT_CONTROLS }
  }
}
