import { createEchoClient, type EchoClient } from './echo'

export type { ChannelHandle, EchoClient, EventHandler } from './echo'

declare global {
  interface Window {
    __echo?: EchoClient
  }
}

let client: EchoClient | null = null

/** The window's one realtime client, created on first use. */
export function getEcho(): EchoClient {
  if (!client) {
    client = createEchoClient()
    if (typeof window !== 'undefined') window.__echo = client
  }
  return client
}

/** Closes and forgets the client; the next `getEcho` makes a new one with the token stored then. */
export function disconnectEcho(): void {
  if (!client) return
  const closing = client
  client = null
  if (typeof window !== 'undefined' && window.__echo === closing) delete window.__echo
  closing.disconnect()
}

export function useEcho(): EchoClient {
  return getEcho()
}
