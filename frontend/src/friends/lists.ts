import type { ChatConversation, ChatMessage } from '@/api/social'

export function hasMessage(messages: readonly ChatMessage[], id: number): boolean {
  return messages.some((m) => m.id === id)
}

/** Both lists by message id, each message once, in id order (the order the service gave them). */
export function mergeMessages(shown: readonly ChatMessage[], loaded: readonly ChatMessage[]): ChatMessage[] {
  const byId = new Map<number, ChatMessage>()
  for (const m of shown) byId.set(m.id, m)
  for (const m of loaded) if (!byId.has(m.id)) byId.set(m.id, m)
  return [...byId.values()].sort((a, b) => a.id - b.id)
}

/** The list with that conversation first: an entry of the same id moves up, else the new one is put on top. */
export function putFirst(list: readonly ChatConversation[], conversation: ChatConversation): ChatConversation[] {
  const known = list.find((c) => c.id === conversation.id)
  return [known ?? conversation, ...list.filter((c) => c.id !== conversation.id)]
}

export function conversationWith(list: readonly ChatConversation[], userId: number): ChatConversation | undefined {
  return list.find((c) => (c.others ?? []).some((o) => o.id === userId))
}

/** A realtime payload that can be shown as a message. */
export function asMessage(payload: unknown): ChatMessage | null {
  if (!payload || typeof payload !== 'object') return null
  const m = payload as Partial<ChatMessage>
  if (typeof m.id !== 'number' || typeof m.content !== 'string') return null
  return {
    id: m.id,
    sender_id: typeof m.sender_id === 'number' ? m.sender_id : 0,
    sender_name: typeof m.sender_name === 'string' ? m.sender_name : '',
    sender_avatar: typeof m.sender_avatar === 'string' ? m.sender_avatar : '',
    content: m.content,
    type: typeof m.type === 'string' ? m.type : 'text',
    created_at: typeof m.created_at === 'string' ? m.created_at : '',
  }
}
