import type { Component } from 'vue'
import { AlertCircleOutline, AppsOutline, ChatbubbleOutline, MegaphoneOutline, PersonAddOutline, PersonOutline } from '@vicons/ionicons5'

export type NotificationFilter = 'all' | 'friend_request' | 'friend_accepted' | 'announcement' | 'mention' | 'system'

export interface FilterRow {
  key: NotificationFilter
  label: string
  icon: Component
}

/** Tab order of the notifications page; the same rows give a notification's label and icon. */
export const NOTIFICATION_FILTERS: readonly FilterRow[] = [
  { key: 'all', label: '全部', icon: AppsOutline },
  { key: 'friend_request', label: '好友请求', icon: PersonAddOutline },
  { key: 'friend_accepted', label: '好友通过', icon: PersonOutline },
  { key: 'announcement', label: '公告', icon: MegaphoneOutline },
  { key: 'mention', label: '@ 提到我', icon: ChatbubbleOutline },
  { key: 'system', label: '系统', icon: AlertCircleOutline },
]

const typeRow = (type: string) => NOTIFICATION_FILTERS.find((row) => row.key !== 'all' && row.key === type)

export function typeLabel(type: string): string {
  return typeRow(type)?.label ?? '其他'
}

export function typeIcon(type: string): Component {
  return typeRow(type)?.icon ?? AlertCircleOutline
}

/** CSS class suffix for the type colours: one of the known types, else "other". */
export function typeTone(type: string): string {
  return typeRow(type) ? type : 'other'
}
