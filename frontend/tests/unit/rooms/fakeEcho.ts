import type { ChannelHandle, EchoClient, EventHandler } from '@/realtime/useEcho'

/** A channel as the fake client hands it out: tests emit events and (re)subscriptions by hand. */
export class FakeChannel implements ChannelHandle {
  handlers = new Map<string, Set<EventHandler>>()
  onSubscribed = new Set<() => void>()
  onLost = new Set<() => void>()
  isSubscribed = false
  constructor(readonly name: string) {}
  listen(event: string, handler: EventHandler) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set())
    this.handlers.get(event)!.add(handler)
    return this
  }
  stopListening(event: string, handler: EventHandler) {
    this.handlers.get(event)?.delete(handler)
    return this
  }
  subscribed(fn: () => void) {
    this.onSubscribed.add(fn)
    return this
  }
  stopSubscribed(fn: () => void) {
    this.onSubscribed.delete(fn)
    return this
  }
  lost(fn: () => void) {
    this.onLost.add(fn)
    return this
  }
  stopLost(fn: () => void) {
    this.onLost.delete(fn)
    return this
  }
  /** Each handler on its own, as the real client runs them. */
  emit(event: string, payload: unknown): void {
    for (const fn of this.handlers.get(event) ?? []) {
      try {
        fn(payload)
      } catch {
        /* the real client logs and goes on */
      }
    }
  }
  succeed(): void {
    this.isSubscribed = true
    for (const fn of this.onSubscribed) fn()
  }
  lose(): void {
    this.isSubscribed = false
    for (const fn of this.onLost) fn()
  }
  listenerCount(): number {
    return [...this.handlers.values()].reduce((n, s) => n + s.size, 0)
  }
}

export class FakeEcho implements Pick<EchoClient, 'private' | 'leave' | 'disconnect'> {
  channels = new Map<string, FakeChannel>()
  left: string[] = []
  disconnected = 0
  failNextSubscribe: Error | null = null
  private(name: string) {
    if (this.failNextSubscribe) {
      const error = this.failNextSubscribe
      this.failNextSubscribe = null
      throw error
    }
    if (!this.channels.has(name)) this.channels.set(name, new FakeChannel(name))
    return this.channels.get(name)!
  }
  leave(name: string) {
    this.left.push(name)
    this.channels.delete(name)
  }
  disconnect() {
    this.disconnected++
  }
}
