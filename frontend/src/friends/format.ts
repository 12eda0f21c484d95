import type { ChatConversation, Person } from '@/api/social'
import { formatDate } from '@/format'
import { SHORTCUT_LABELS } from '@/shortcuts'

/** How much of a message the conversation list shows. */
export const PREVIEW_LENGTH = 60

/** By code point, so a character outside the basic plane is never cut in half. */
export function previewOf(content: string): string {
  return Array.from(content).slice(0, PREVIEW_LENGTH).join('')
}

/** The first character of a name for an avatar without a picture. */
export function initialOf(name: string | null | undefined): string {
  const first = Array.from((name ?? '').trim())[0]
  return first ?? '?'
}

export function partnerOf(conversation: ChatConversation): (Person & { handle: string }) | null {
  return conversation.others?.[0] ?? null
}

/** A conversation that names nobody still gets a title. */
export function conversationTitle(conversation: ChatConversation): string {
  const names = (conversation.others ?? []).map((o) => o.name).filter((n) => !!n)
  return names.length > 0 ? names.join(', ') : '—'
}

const twoDigits = (n: number) => String(n).padStart(2, '0')

/** HH:MM on today's date, else the date; nothing for a time that does not parse. */
export function messageTime(iso: string | null | undefined, now: Date = new Date()): string {
  if (!iso) return ''
  const at = new Date(iso)
  if (Number.isNaN(at.getTime())) return ''
  const sameDay = at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate()
  if (sameDay) return `${twoDigits(at.getHours())}:${twoDigits(at.getMinutes())}`
  return formatDate(at)
}

export function composerPlaceholder(mod: string = SHORTCUT_LABELS.mod): string {
  return `说点什么…  ${mod} + ↵ 发送`
}

/** The line under a recommended or found user: the motto, else the handle, else an ellipsis. */
export function userLine(user: { signature?: string | null; handle?: string | null }, fallback = '...'): string {
  if (user.signature) return user.signature
  if (user.handle) return `@${user.handle}`
  return fallback
}

/** Ctrl (or Command) + Enter sends; an Enter that ends an IME composition only picks the characters. */
export function isSendKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'isComposing' | 'keyCode'>): boolean {
  if (event.key !== 'Enter') return false
  if (event.isComposing || event.keyCode === 229) return false
  return event.ctrlKey || event.metaKey
}
