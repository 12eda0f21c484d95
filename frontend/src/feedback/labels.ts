import type { Component } from 'vue'
import { BugOutline, BulbOutline, EllipsisHorizontal, HelpCircleOutline, RocketOutline } from '@vicons/ionicons5'
import type { FeedbackStatus, FeedbackTicket, FeedbackType } from '@/api/feedback'

export interface TypeInfo {
  type: FeedbackType
  label: string
  reviewLabel: string
  icon: Component
  color: string | null
}

/** In chip order. */
export const FEEDBACK_TYPES: readonly TypeInfo[] = [
  { type: 'bug', label: 'Bug', reviewLabel: 'Bug', icon: BugOutline, color: '#F44336' },
  { type: 'feature', label: '新功能', reviewLabel: '功能', icon: RocketOutline, color: '#4caf50' },
  { type: 'suggestion', label: '建议', reviewLabel: '建议', icon: BulbOutline, color: '#2196f3' },
  { type: 'question', label: '提问', reviewLabel: '提问', icon: HelpCircleOutline, color: '#ffa726' },
  { type: 'other', label: '其它', reviewLabel: '其它', icon: EllipsisHorizontal, color: '#9b5de5' },
]

export function typeInfo(type: string): TypeInfo | undefined {
  return FEEDBACK_TYPES.find((t) => t.type === type)
}

export const STATUS_LABELS: Record<FeedbackStatus, string> = {
  pending: '待审核',
  reviewing: '审核中',
  accepted: '已采纳',
  rejected: '未采纳',
  shipped: '已上线',
  duplicate: '重复',
}

/** Text colour of a status badge; null for the neutral badge. */
export const STATUS_COLOURS: Record<FeedbackStatus, string | null> = {
  pending: null,
  reviewing: '#2196f3',
  accepted: '#4caf50',
  rejected: '#F44336',
  shipped: '#9b5de5',
  duplicate: null,
}

export const statusLabel = (status: string) => STATUS_LABELS[status as FeedbackStatus] ?? status

/** A coloured badge: its colour as text on the same colour at 10 % (accepted at 15 %). */
export function badgeStyle(color: string | null, strong = false): Record<string, string> {
  if (!color) return { color: 'var(--text-tertiary)', background: 'var(--bg-variant)' }
  return { color, background: `${color}${strong ? '26' : '1a'}` }
}

export function statusBadgeStyle(status: string): Record<string, string> {
  return badgeStyle(STATUS_COLOURS[status as FeedbackStatus] ?? null, status === 'accepted')
}

export function rewardText(ticket: Pick<FeedbackTicket, 'reward_type' | 'reward_amount'>): string {
  return ticket.reward_type === 'points' ? `${ticket.reward_amount} 积分` : '无'
}

export function hasReward(ticket: Pick<FeedbackTicket, 'status' | 'reward_amount'>): boolean {
  return ticket.status === 'accepted' && ticket.reward_amount > 0
}

/** "<month>/<day> <hour>:<minute>" in local time, the minute with two digits; empty when absent. */
export function ticketTime(iso: string | null | undefined): string {
  if (!iso) return ''
  const d = new Date(iso)
  if (Number.isNaN(d.getTime())) return ''
  return `${d.getMonth() + 1}/${d.getDate()} ${d.getHours()}:${String(d.getMinutes()).padStart(2, '0')}`
}

export function descriptionPreview(text: string, n = 120): string {
  const chars = [...(text ?? '')]
  return chars.length > n ? `${chars.slice(0, n).join('')}…` : text ?? ''
}
