import type { Notification } from '@/api/notifications'
import { isWebLink } from '@/links/notificationLink'
import { NOTIFICATION_FILTERS, type NotificationFilter } from './types'

export const PAGE_LIST_LIMIT = 100

const text = (value: unknown): string => (typeof value === 'string' ? value : '')

/** The button label of the open notification; empty for no button. */
export function actionLabel(n: Notification): string {
  const p = n.payload ?? {}
  if (n.type === 'mention' && text(p.topic_link)) return '阅读原文'
  if (n.type === 'mention' && text(p.outline_link)) return '查看大纲'
  if (n.type === 'friend_request') return '去处理'
  if (n.type === 'friend_accepted') return '查看好友'
  if (n.type === 'announcement') return '查看公告'
  if (text(n.link)) return '跳转处理'
  return ''
}

export type NotificationAction =
  | { kind: 'external'; address: string }
  | { kind: 'link'; link: string }
  | { kind: 'route'; name: 'friends' | 'announcements' }
  | { kind: 'none' }

/** What pressing the action button does. */
export function actionOf(n: Notification): NotificationAction {
  const p = n.payload ?? {}
  const address = text(p.topic_link) || text(p.outline_link) || text(p.url)
  if (address) return { kind: 'external', address }
  const link = text(n.link)
  if (link) return isWebLink(link) ? { kind: 'external', address: link } : { kind: 'link', link }
  if (n.type === 'friend_request' || n.type === 'friend_accepted') return { kind: 'route', name: 'friends' }
  if (n.type === 'announcement') return { kind: 'route', name: 'announcements' }
  return { kind: 'none' }
}

export function tabCounts(list: readonly Notification[]): Record<NotificationFilter, number> {
  const counts = Object.fromEntries(NOTIFICATION_FILTERS.map((f) => [f.key, 0])) as Record<NotificationFilter, number>
  counts.all = list.length
  for (const n of list) if (n.type in counts && n.type !== 'all') counts[n.type as NotificationFilter] += 1
  return counts
}

export function filtered(list: readonly Notification[], filter: NotificationFilter): Notification[] {
  return filter === 'all' ? [...list] : list.filter((n) => n.type === filter)
}

export function emptyText(filter: NotificationFilter): string {
  if (filter === 'all') return '暂无消息'
  const label = NOTIFICATION_FILTERS.find((f) => f.key === filter)?.label ?? ''
  return `没有「${label}」类消息`
}

/** The mention panel's second line. */
export function mentionContext(n: Notification): string {
  const p = n.payload ?? {}
  if (text(p.topic_title)) return `在话题《${text(p.topic_title)}》下回复`
  if (text(p.outline_title)) return `提交了大纲《${text(p.outline_title)}》`
  return ''
}

export function mentionQuote(n: Notification): string {
  const p = n.payload ?? {}
  return text(p.reply_content) || text(p.content)
}

/** Which content block the detail shows. */
export function detailKind(n: Notification): 'mention' | 'friend_request' | 'body' {
  if (n.payload && n.type === 'mention') return 'mention'
  if (n.payload && n.type === 'friend_request') return 'friend_request'
  return 'body'
}
