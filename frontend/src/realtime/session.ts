import { getStoredToken, STORAGE_KEYS } from '@/config'
import { onStoredSessionCleared } from '@/http'
import { disconnectEcho, getEcho, type EchoClient } from './useEcho'

/**
 * The window's realtime session lasts one sign-in. Its client signs every channel with the token
 * stored when the client was made, so a sign-out, a refused token or another sign-in ends it: what
 * holds a room for the session (the sprint store) lets go, the client closes, and the views that
 * listen are told to listen again on the next client and to reload what they may have missed.
 *
 * The token is watched in three ways: this window's own sign-in and sign-out (the auth store calls
 * `followStoredToken`), a 401 that cleared the stored session (a notice of http.ts), and another
 * window of the app changing the shared storage (its `storage` event).
 */

type Hook = () => void

const endHooks = new Set<Hook>()
const changeHooks = new Set<Hook>()
/** The token the current session belongs to; undefined until first looked at. */
let followed: string | null | undefined
let watching = false

function runEach(hooks: Set<Hook>, what: string): void {
  for (const fn of [...hooks]) {
    try {
      fn()
    } catch (error) {
      console.error(`[realtime] ${what} failed`, error)
    }
  }
}

function watch(): void {
  if (watching) return
  watching = true
  onStoredSessionCleared(followStoredToken)
  if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') {
    window.addEventListener('storage', (event: StorageEvent) => {
      // A null key is a cleared storage.
      if (event.key === null || event.key === STORAGE_KEYS.token) followStoredToken()
    })
  }
}

/** Ends what the session holds and closes its client; the next `realtimeClient` makes a new one. */
export function endRealtimeSession(): void {
  try {
    runEach(endHooks, 'session end')
  } finally {
    disconnectEcho()
  }
}

/** Compares the stored token with the session's: a different one ends the session and tells the views. */
export function followStoredToken(): void {
  watch()
  const stored = getStoredToken()
  if (followed === undefined) {
    followed = stored
    return
  }
  if (stored === followed) return
  followed = stored
  endRealtimeSession()
  runEach(changeHooks, 'session change')
}

/** The window's client for the session of the token stored now. */
export function realtimeClient(): EchoClient {
  followStoredToken()
  return getEcho()
}

/** Something that holds a room or a count for the session and must let go when it ends. */
export function onRealtimeSessionEnd(fn: Hook): () => void {
  watch()
  endHooks.add(fn)
  return () => void endHooks.delete(fn)
}

/** A view that listens: after a change it listens again on `realtimeClient()` and reloads. */
export function onRealtimeSessionChange(fn: Hook): () => void {
  followStoredToken()
  changeHooks.add(fn)
  return () => void changeHooks.delete(fn)
}

/** Whether a session is signed in now: without a token a new client could subscribe nothing. */
export const hasSessionToken = (): boolean => getStoredToken() !== null
