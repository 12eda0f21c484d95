import type { State } from '../state.js'

export type FriendshipStatus = 'pending' | 'accepted' | 'declined'

export interface FriendshipRecord {
  id: number
  requester_id: number
  addressee_id: number
  status: FriendshipStatus
  note: string
}

export interface MessageRecord {
  id: number
  sender_id: number
  content: string
  type: 'text'
  created_at: string
}

export interface ConversationRecord {
  id: number
  participant_ids: number[]
  messages: MessageRecord[]
  /** Per participant, the id of the last message they have read. */
  read_up_to: Record<number, number>
}

export interface SocialArea {
  friendships: FriendshipRecord[]
  conversations: ConversationRecord[]
  /** Public details the user search shows, by user id. */
  profiles: Record<number, { signature: string; handle: string }>
}

export const MESSAGES_PAGE_SIZE = 20

function seedSocial(state: State): SocialArea {
  const start = state.clock.now() - 3 * 3_600_000
  const at = (minutes: number) => new Date(start + minutes * 60_000).toISOString()
  return {
    friendships: [
      { id: 1, requester_id: 1, addressee_id: 33, status: 'accepted', note: '' },
      { id: 2, requester_id: 34, addressee_id: 1, status: 'accepted', note: '' },
      { id: 3, requester_id: 31, addressee_id: 1, status: 'pending', note: '你好，想和你一起参加拼字房间' },
      { id: 4, requester_id: 32, addressee_id: 1, status: 'pending', note: '' },
      { id: 5, requester_id: 1, addressee_id: 35, status: 'pending', note: '一起码字吗' },
    ],
    conversations: [
      {
        id: 1,
        participant_ids: [1, 33],
        messages: [
          { id: 1, sender_id: 33, content: '今晚一起开个房间冲一段？', type: 'text', created_at: at(0) },
          { id: 2, sender_id: 1, content: '好呀，八点见', type: 'text', created_at: at(5) },
          { id: 3, sender_id: 33, content: '口令发你了', type: 'text', created_at: at(9) },
        ],
        read_up_to: { 1: 2, 33: 3 },
      },
    ],
    profiles: {
      31: { signature: '写悬疑，也写人心', handle: 'bailu' },
      32: { signature: '', handle: 'cenxi' },
      33: { signature: '日更五千的远山', handle: 'yuanshan' },
      34: { signature: '甜文爱好者', handle: 'qingning' },
      35: { signature: '南风知我意', handle: '' },
      36: { signature: '', handle: 'qiuchi' },
    },
  }
}

export const socialAreaDefinition = { name: 'social', seed: seedSocial }
export const socialArea = (state: State) => state.area(socialAreaDefinition)

export const conversationChannel = (id: number) => `private-conversation.${id}`

export function isConversationMember(state: State, conversationId: number, userId: number): boolean {
  return !!socialArea(state).conversations.find((c) => c.id === conversationId && c.participant_ids.includes(userId))
}

export function person(state: State, id: number) {
  const u = state.user(id)
  return { id, name: u?.name ?? '', avatar: u?.avatar ?? '' }
}

export function socialUserView(state: State, id: number) {
  const u = state.user(id)!
  const profile = socialArea(state).profiles[id] ?? { signature: '', handle: '' }
  return { id, name: u.name, avatar: u.avatar, is_author: u.is_author, signature: profile.signature, handle: profile.handle }
}

export function messageView(state: State, m: MessageRecord) {
  const sender = person(state, m.sender_id)
  return { id: m.id, sender_id: m.sender_id, sender_name: sender.name, sender_avatar: sender.avatar, content: m.content, type: m.type, created_at: m.created_at }
}

export function conversationView(state: State, c: ConversationRecord, viewer: number) {
  const last = c.messages[c.messages.length - 1]
  const readUpTo = c.read_up_to[viewer] ?? 0
  return {
    id: c.id,
    others: c.participant_ids
      .filter((id) => id !== viewer)
      .map((id) => ({ ...person(state, id), handle: socialArea(state).profiles[id]?.handle ?? '' })),
    last_message_preview: last ? last.content.slice(0, 60) : null,
    last_message_at: last ? last.created_at : null,
    unread_count: c.messages.filter((m) => m.id > readUpTo && m.sender_id !== viewer).length,
  }
}

/** The friendship between two users in either direction that is still standing (pending or accepted). */
export function standingFriendship(state: State, a: number, b: number): FriendshipRecord | undefined {
  return socialArea(state).friendships.find(
    (f) => f.status !== 'declined' && ((f.requester_id === a && f.addressee_id === b) || (f.requester_id === b && f.addressee_id === a)),
  )
}
