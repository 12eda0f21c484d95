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
  /** Called when the channel stops hearing events: the connection went down, or the subscription was refused. */
  lost(fn: () => void): ChannelHandle
  stopLost(fn: () => void): ChannelHandle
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
  private onLost = new Set<() => void>()
  private wasSubscribed = false
  private subscribedNow = false
  private left = false
  private readonly markSubscribed = () => {
    this.subscribedNow = true
    this.wasSubscribed = true
    runEach(this.onSubscribed, undefined, 'subscribed')
  }
  private readonly markRefused = () => {
    this.subscribedNow = false
    runEach(this.onLost, undefined, 'lost')
  }

  constructor(
    readonly name: string,
    private readonly channel: Channel,
  ) {
    channel.bind('pusher:subscription_succeeded', this.markSubscribed)
    channel.bind('pusher:subscription_error', this.markRefused)
    // A channel that was subscribed before (a shared handle after a reconnection) starts out known.
    this.subscribedNow = channel.subscribed
  }

  get isSubscribed(): boolean {
    return this.subscribedNow && !this.left
  }

  /** The connection left "connected"; `gone` when it is unavailable or failed rather than only reconnecting. */
  connectionLost(gone: boolean): void {
    this.subscribedNow = false
    // A first connection under way is no outage; a drop, or no connection at all, is.
    if (this.left || (!this.wasSubscribed && !gone)) return
    runEach(this.onLost, undefined, 'lost')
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

  lost(fn: () => void): ChannelHandle {
    if (!this.left) this.onLost.add(fn)
    return this
  }

  stopLost(fn: () => void): ChannelHandle {
    this.onLost.delete(fn)
    return this
  }

  /** Forgets every handler and takes its bindings off the protocol channel, which may be reused. */
  drop(): void {
    this.left = true
    this.subscribedNow = false
    for (const [name, dispatch] of this.dispatchers) this.channel.unbind(name, dispatch)
    this.channel.unbind('pusher:subscription_succeeded', this.markSubscribed)
    this.channel.unbind('pusher:subscription_error', this.markRefused)
    this.dispatchers.clear()
    this.handlers.clear()
    this.onSubscribed.clear()
    this.onLost.clear()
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

  pusher.connection.bind('state_change', (change: { previous: string; current: string }) => {
    if (change.current === 'connected') return
    const gone = change.current === 'unavailable' || change.current === 'failed'
    // "connecting" after "connected" is a drop; a state repeated tells nothing new.
    if (change.previous === change.current) return
    for (const ch of channels.values()) ch.connectionLost(gone || change.previous === 'connected')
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
