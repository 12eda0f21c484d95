import { ref } from 'vue'

/**
 * The author's unread total. Every request that can change it takes a ticket when it starts; its answer
 * applies only when no later-started request has set the count already, so a poll sent before "全部已读"
 * cannot bring the old number back.
 */
export function createUnreadCount() {
  const value = ref(0)
  let issued = 0
  let shown = 0
  return {
    value,
    ticket: (): number => ++issued,
    set(ticket: number, count: number): void {
      if (ticket < shown) return
      shown = ticket
      value.value = count
    },
  }
}

export type UnreadCount = ReturnType<typeof createUnreadCount>

/** The one count of the window: the bell shows it, the notifications page lowers it. */
export const unreadCount = createUnreadCount()
