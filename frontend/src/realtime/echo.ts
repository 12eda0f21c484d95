import Pusher, { type Channel, type Options } from 'pusher-js'
import { getApiBase, getRealtimeEndpoint, getStoredToken } from '@/config'

export type EventHandler = (payload: any) => void

/** One private channel as its listeners in this window share it. */
export interface ChannelHandle {
  /** The program's name (`room.<id>`), not the wire name. */
  readonly name: string
  /** True between a subscription's success and the next loss of the connection or `leave`. */
  readonly isSubscribed: boolean
  listen(event: string, handler: EventHandler): ChannelHandle
  /** Removes that one handler; other listeners keep theirs. */
  stopListening(event: string, handler: EventHandler): ChannelHandle
  /** Called on each subscription, the first and every one after a reconnection. */
  subscribed(fn: () => void): ChannelHandle
  stopSubscribed(fn: () => void): ChannelHandle
}

export interface EchoClient {
  /** The handle of `private-<name>`, subscribing on first use; the same handle while subscribed. */
  private(name: string): ChannelHandle
  /** Unsubscribes every form of the name and drops every handler on it, whoever added it. */
  leave(name: string): void
  disconnect(): void
  readonly pusher: Pusher
}

const WIRE_PREFIXES = ['', 'private-', 'private-encrypted-', 'presence-']
/** The protocol client insists on a cluster; a self-hosted server has none, so any word serves. */
const NO_CLUSTER = 'self-hosted'

/** `.member.joined` names the event exactly as the service sends it. */
const wireEvent = (event: string) => (event.startsWith('.') ? event.slice(1) : event)

function runEach<T>(fns: Iterable<(arg: T) => void>, arg: T, what: string): void {
  for (const fn of [...fns]) {
    try {
      fn(arg)
    } catch (error) {
      // One listener's fault must not keep the event from the others.
      console.error(`[echo] ${what} handler failed`, error)
    }
  }
}

class SharedChannel implements ChannelHandle {
  private handlers = new Map<string, Set<EventHandler>>()
  private dispatchers = new Map<string, (payload: unknown) => void>()
  private onSubscribed = new Set<() => void>()
  private subscribedNow = false
  private left = false
  private readonly markSubscribed = () => {
    this.subscribedNow = true
    runEach(this.onSubscribed, undefined, 'subscribed')
  }

  constructor(
    readonly name: string,
    private readonly channel: Channel,
  ) {
    channel.bind('pusher:subscription_succeeded', this.markSubscribed)
    // A channel that was subscribed before (a shared handle after a reconnection) starts out known.
    this.subscribedNow = channel.subscribed
  }

  get isSubscribed(): boolean {
    return this.subscribedNow && !this.left
  }

  connectionLost(): void {
    this.subscribedNow = false
  }

  listen(event: string, handler: EventHandler): ChannelHandle {
    if (this.left) return this
    const name = wireEvent(event)
    let set = this.handlers.get(name)
    if (!set) {
      set = new Set()
      this.handlers.set(name, set)
      const handlers = set
      const dispatch = (payload: unknown) => runEach(handlers, payload, name)
      this.dispatchers.set(name, dispatch)
      this.channel.bind(name, dispatch)
    }
    set.add(handler)
    return this
  }

  stopListening(event: string, handler: EventHandler): ChannelHandle {
    this.handlers.get(wireEvent(event))?.delete(handler)
    return this
  }

  subscribed(fn: () => void): ChannelHandle {
    if (!this.left) this.onSubscribed.add(fn)
    return this
  }

  stopSubscribed(fn: () => void): ChannelHandle {
    this.onSubscribed.delete(fn)
    return this
  }

  /** Forgets every handler and takes its bindings off the protocol channel, which may be reused. */
  drop(): void {
    this.left = true
    this.subscribedNow = false
    for (const [name, dispatch] of this.dispatchers) this.channel.unbind(name, dispatch)
    this.channel.unbind('pusher:subscription_succeeded', this.markSubscribed)
    this.dispatchers.clear()
    this.handlers.clear()
    this.onSubscribed.clear()
  }
}

export function createEchoClient(): EchoClient {
  const endpoint = getRealtimeEndpoint()
  const token = getStoredToken()
  // Token and API base are taken once: a later sign-in needs a new client.
  const options: Options = {
    cluster: NO_CLUSTER,
    wsHost: endpoint.host,
    wsPort: endpoint.port,
    wssPort: endpoint.port,
    forceTLS: endpoint.tls,
    enabledTransports: ['ws', 'wss'],
    disableStats: true,
    activityTimeout: 30_000,
    pongTimeout: 10_000,
    channelAuthorization: {
      transport: 'ajax',
      endpoint: `${getApiBase()}/broadcasting/auth`,
      headers: token ? { Authorization: `Bearer ${token}` } : {},
    },
  }
  const pusher = new Pusher(endpoint.key, options)
  const channels = new Map<string, SharedChannel>()

  pusher.connection.bind('state_change', (change: { current: string }) => {
    if (change.current !== 'connected') for (const ch of channels.values()) ch.connectionLost()
  })

  return {
    pusher,
    private(name: string): ChannelHandle {
      let handle = channels.get(name)
      if (!handle) {
        handle = new SharedChannel(name, pusher.subscribe(`private-${name}`))
        channels.set(name, handle)
      }
      return handle
    },
    leave(name: string): void {
      channels.get(name)?.drop()
      channels.delete(name)
      for (const prefix of WIRE_PREFIXES) {
        const wire = `${prefix}${name}`
        pusher.channel(wire)?.unbind_all()
        pusher.unsubscribe(wire)
      }
    },
    disconnect(): void {
      pusher.disconnect()
    },
  }
}
