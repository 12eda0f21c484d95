import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, itemsOf, listField, pathId, type FieldSpec } from './types'

export interface Person {
  id: number
  name: string
  avatar: string
}

export interface Friendship {
  /** Id of the friendship, not of the friend. */
  id: number
  friend: Person
}

export interface FriendRequest {
  /** Id of the friendship: accept and decline take this one. */
  id: number
  from: { name: string; avatar: string }
  note: string
}

export interface FriendLists {
  friends: Friendship[]
  incoming: FriendRequest[]
  outgoing: unknown[]
}

export interface SocialUser {
  id: number
  name: string
  avatar: string
  is_author: boolean
  signature: string
  handle: string
}

export interface ChatConversation {
  id: number
  /** The first one is the partner. */
  others: (Person & { handle: string })[]
  last_message_preview: string | null
  last_message_at: string | null
  unread_count: number
}

export interface ChatMessage {
  id: number
  sender_id: number
  sender_name: string
  sender_avatar: string
  content: string
  type: string
  created_at: string
}

const base = '/api/mobile/social'
const PERSON_SPEC: FieldSpec = { id: 'integer', name: 'string?', avatar: 'string?' }
const FRIENDSHIP_SPEC: FieldSpec = { id: 'integer', friend: 'object' }
const FRIEND_REQUEST_SPEC: FieldSpec = { id: 'integer', from: 'object?', note: 'string?' }
export const SOCIAL_USER_SPEC: FieldSpec = { ...PERSON_SPEC, is_author: 'boolean?', signature: 'string?', handle: 'string?' }
export const CONVERSATION_SPEC: FieldSpec = { id: 'integer', others: 'array?', last_message_preview: 'string?', last_message_at: 'string?', unread_count: 'number?' }
export const CHAT_MESSAGE_SPEC: FieldSpec = { id: 'integer', sender_id: 'integer?', sender_name: 'string?', sender_avatar: 'string?', content: 'string?', type: 'string?', created_at: 'string?' }

export async function listFriends(): Promise<FriendLists> {
  const res = await http.get(`${base}/friends`)
  const data = dataOr<Partial<Record<keyof FriendLists, unknown>> | null>(res.data, null)
  if (data === null) throw new MalformedAnswerError()
  const friends = listField<Friendship>(data.friends, FRIENDSHIP_SPEC)
  listField(friends.map((f) => f.friend), PERSON_SPEC)
  return {
    friends,
    incoming: listField<FriendRequest>(data.incoming, FRIEND_REQUEST_SPEC),
    outgoing: listField<unknown>(data.outgoing),
  }
}

/** By nickname, handle, or a phone number matched exactly. */
export async function searchUsers(q: string): Promise<SocialUser[]> {
  const res = await http.get(`${base}/friends/search`, { params: { q } })
  return itemsOf<SocialUser>(dataOr(res.data, null), SOCIAL_USER_SPEC)
}

export async function listRecommendedUsers(): Promise<SocialUser[]> {
  const res = await http.get(`${base}/friends/recommend`)
  return itemsOf<SocialUser>(dataOr(res.data, null), SOCIAL_USER_SPEC)
}

export async function sendFriendRequest(friendId: number, note?: string): Promise<unknown> {
  const body: { friend_id: number; note?: string } = { friend_id: friendId }
  if (note !== undefined) body.note = note
  const res = await http.post(`${base}/friends`, body)
  return dataOr<{ friendship?: unknown }>(res.data, {}).friendship
}

export async function acceptFriendRequest(friendshipId: number): Promise<void> {
  await http.post(`${base}/friends/${pathId(friendshipId)}/accept`)
}

export async function declineFriendRequest(friendshipId: number): Promise<void> {
  await http.post(`${base}/friends/${pathId(friendshipId)}/decline`)
}

export async function listDirectConversations(): Promise<ChatConversation[]> {
  const res = await http.get(`${base}/conversations`)
  return itemsOf<ChatConversation>(dataOr(res.data, null), CONVERSATION_SPEC)
}

/** The existing conversation with that user, or a new one. */
export async function openDirectConversation(userId: number): Promise<ChatConversation | null> {
  const res = await http.post(`${base}/conversations`, { user_id: userId })
  return dataOr<{ conversation?: ChatConversation | null }>(res.data, {}).conversation ?? null
}

export async function listDirectMessages(conversationId: number, page = 1): Promise<ChatMessage[]> {
  const res = await http.get(`${base}/conversations/${pathId(conversationId)}/messages`, { params: { page } })
  return itemsOf<ChatMessage>(dataOr(res.data, null), CHAT_MESSAGE_SPEC)
}

export async function sendDirectMessage(conversationId: number, content: string, type = 'text'): Promise<ChatMessage | null> {
  const res = await http.post(`${base}/conversations/${pathId(conversationId)}/messages`, { content, type })
  return dataOr<{ message?: ChatMessage | null }>(res.data, {}).message ?? null
}

export async function markDirectConversationRead(conversationId: number): Promise<void> {
  await http.patch(`${base}/conversations/${pathId(conversationId)}/read`)
}
