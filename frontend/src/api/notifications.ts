import { http } from '@/http'
import { dataOr, itemsOf, numberField, pathId, type FieldSpec } from './types'

export type NotificationType = 'friend_request' | 'friend_accepted' | 'announcement' | 'mention' | 'system'

/** Details by type; every member is optional and may be missing or empty. */
export interface NotificationPayload {
  user_name?: string
  user_avatar?: string
  topic_title?: string
  outline_title?: string
  reply_content?: string
  content?: string
  topic_link?: string
  outline_link?: string
  from_user_id?: number
  url?: string
  [key: string]: unknown
}

export interface Notification {
  id: number
  /** One of NotificationType, or any other text the service invents later. */
  type: string
  title: string
  body?: string | null
  read: boolean
  /** An in-app link (route[:id][?query]) or an absolute http(s) address. */
  link?: string | null
  payload?: NotificationPayload | null
  created_at_relative: string
}

export interface NotificationList {
  items: Notification[]
  /** The user's unread total, which can exceed the unread rows listed. */
  unread_count: number
}

const countOf = (value: unknown): number => numberField(value)

export const NOTIFICATION_SPEC: FieldSpec = { id: 'integer', type: 'string?', title: 'string?', body: 'string?', read: 'boolean?', link: 'string?', payload: 'object?', created_at_relative: 'string?' }

export async function listNotifications(options: { limit: number }): Promise<NotificationList> {
  const res = await http.get('/api/mobile/notifications', { params: { limit: options.limit } })
  const data = dataOr<{ unread_count?: unknown } | null>(res.data, null)
  // Never more rows than asked for, whatever the service sends.
  const items = itemsOf<Notification>(data, NOTIFICATION_SPEC).slice(0, Math.max(0, options.limit))
  return { items, unread_count: countOf(data?.unread_count) }
}

export async function getUnreadNotificationCount(): Promise<number> {
  const res = await http.get('/api/mobile/notifications/unread-count')
  return countOf(dataOr<{ count?: unknown }>(res.data, {}).count)
}

/** Marks one read; answers the user's unread total after the change. */
export async function markNotificationRead(id: number): Promise<number> {
  const res = await http.post(`/api/mobile/notifications/${pathId(id)}/read`)
  return countOf(dataOr<{ unread_count?: unknown }>(res.data, {}).unread_count)
}

export async function markAllNotificationsRead(): Promise<void> {
  await http.post('/api/mobile/notifications/read-all')
}

export async function deleteNotification(id: number): Promise<void> {
  await http.delete(`/api/mobile/notifications/${pathId(id)}`)
}
