import { useSprintStore } from '@/stores/sprint'
import { disconnectEcho } from './useEcho'

/**
 * Ends what the window's realtime work holds for a session: the sprint stops reporting and the
 * client, which signs its channels with the token it was made with, is closed. The next sign-in
 * then subscribes with its own token, and no report of the old session goes out under the new one.
 */
export function endRealtimeSession(): void {
  try {
    useSprintStore().deactivate()
  } finally {
    disconnectEcho()
  }
}
