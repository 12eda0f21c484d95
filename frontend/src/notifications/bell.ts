import { ref } from 'vue'
import type { Notification } from '@/api/notifications'
import type { UnreadCount } from './unreadCount'

export const PANEL_WIDTH = 360
export const PANEL_MARGIN = 12
export const PANEL_GAP = 6
export const POLL_INTERVAL_MS = 60_000
export const BELL_LIST_LIMIT = 20
/** A link that leads nowhere. */
export const LINK_FAILED_TEXT = '链接无法跳转'

export interface Rect {
  left: number
  bottom: number
}

/** The panel's top-left corner under the button, kept 12 px inside the window. */
export function placePanel(button: Rect, windowWidth: number): { top: number; left: number } {
  let left = button.left
  if (left + PANEL_WIDTH > windowWidth - PANEL_MARGIN) left = windowWidth - PANEL_WIDTH - PANEL_MARGIN
  left = Math.max(PANEL_MARGIN, left)
  return { top: button.bottom + PANEL_GAP, left }
}

/** The badge text, or null when there is no badge. */
export function badgeText(count: number): string | null {
  if (!(count > 0)) return null
  return count > 99 ? '99+' : String(count)
}

export interface BellApi {
  getUnreadNotificationCount(): Promise<number>
  listNotifications(options: { limit: number }): Promise<{ items: Notification[]; unread_count: number }>
  markNotificationRead(id: number): Promise<number>
  markAllNotificationsRead(): Promise<void>
}

export interface BellDeps {
  api: BellApi
  /** The unread total the bell shows, shared with whatever else marks notifications read. */
  count: UnreadCount
  /** Follows an in-app link; false (or a throw) when no page answers it. */
  followLink(link: string): Promise<boolean>
  /** Opens an http(s) link in the browser; false when it is no web address after all. */
  openWeb(link: string): Promise<boolean>
  isWebLink(link: string): boolean
  /** Tells the author a link led nowhere. */
  warn(text: string): void
  /** Called right before the list loads, so the panel is placed before it shows. */
  place?(): void
}

/**
 * The bell's state and steps, apart from the DOM. Its requests take their tickets from the shared count,
 * so the newest-started request wins whether it came from the bell or from the notifications page.
 */
export function createBell(deps: BellDeps) {
  const open = ref(false)
  const items = ref<Notification[]>([])
  const unread = deps.count.value
  const loading = ref(false)
  let timer: ReturnType<typeof setInterval> | null = null
  let alive = false
  /** Ticket of the newest request that set the rows; an older list answering later would undo it. */
  let rowsShown = 0
  function showsRows(t: number): boolean {
    if (t < rowsShown) return false
    rowsShown = t
    return true
  }

  const ticket = () => deps.count.ticket()
  function setCount(t: number, value: number): void {
    if (alive) deps.count.set(t, value)
  }

  async function poll(): Promise<void> {
    const t = ticket()
    try {
      setCount(t, await deps.api.getUnreadNotificationCount())
    } catch {
      // The bell stays quiet; the last count stands.
    }
  }

  function start(): void {
    if (alive) return
    alive = true
    void poll()
    timer = setInterval(() => void poll(), POLL_INTERVAL_MS)
  }

  function stop(): void {
    alive = false
    if (timer !== null) clearInterval(timer)
    timer = null
  }

  async function load(): Promise<void> {
    loading.value = true
    const t = ticket()
    try {
      const answer = await deps.api.listNotifications({ limit: BELL_LIST_LIMIT })
      if (!alive || !showsRows(t)) return
      items.value = answer.items
      setCount(t, answer.unread_count)
    } catch {
      // Previous items and count stay.
    } finally {
      loading.value = false
    }
  }

  function toggle(): void {
    if (open.value) {
      open.value = false
      return
    }
    deps.place?.()
    open.value = true
    void load()
  }

  function close(): void {
    open.value = false
  }

  async function clickRow(n: Notification): Promise<void> {
    if (!n.read) {
      const t = ticket()
      try {
        const total = await deps.api.markNotificationRead(n.id)
        n.read = true
        showsRows(t)
        setCount(t, total)
      } catch {
        // The row stays unread; the panel still closes and the link is still followed.
      }
    }
    open.value = false
    const link = n.link?.trim()
    if (!link) return
    let followed = false
    try {
      followed = await (deps.isWebLink(link) ? deps.openWeb(link) : deps.followLink(link))
    } catch {
      followed = false
    }
    // An unknown, hostile or broken link is said, as the notifications page says it, never dropped silently.
    if (!followed) deps.warn(LINK_FAILED_TEXT)
  }

  async function markAll(): Promise<void> {
    const t = ticket()
    try {
      await deps.api.markAllNotificationsRead()
      // Every row is read now, whichever list shows.
      showsRows(t)
      for (const n of items.value) n.read = true
      setCount(t, 0)
    } catch {
      // Everything stays as it was.
    }
  }

  return { open, items, unread, loading, start, stop, poll, toggle, close, clickRow, markAll }
}

export type Bell = ReturnType<typeof createBell>
