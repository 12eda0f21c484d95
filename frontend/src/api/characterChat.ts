import { http } from '@/http'
import { streamFailure } from '@/errors'
import { frameReader, readStreamText, runStream, streamStatusFailure, type StreamOutcome, type StreamReadOptions } from '@/eventStream'
import { dataOr, itemsOf, pathId } from './types'

export interface CharacterChatMessage {
  id: number | string
  session_id: number
  role: 'user' | 'assistant'
  content: string
  emotion: string | null
  tokens_in: number
  tokens_out: number
  created_at: string
}

export interface CharacterChatSession {
  id: number
  character_setting_id?: number
  book_id?: number
  title?: string
  archived?: boolean
  messages?: CharacterChatMessage[]
}

export interface CharacterChatQuota {
  quota: { daily_calls: number }
  used_today: number
}

export interface CharacterChatDraft {
  draft: string
  word_count: number
  quota?: CharacterChatQuota
}

export type CharacterChatEvent =
  | { type: 'user_saved'; message_id: number }
  | { type: 'delta'; delta: string }
  | { type: 'emotion'; emotion: string }
  | {
      type: 'done'
      message_id: number
      content: string
      emotion: string | null
      tokens_in: number
      tokens_out: number
      quota: CharacterChatQuota
    }
  | { type: 'quota_exhausted'; error: string; quota: CharacterChatQuota }
  | { type: 'blocked'; error: string }
  | { type: 'error'; error: string }
  | { type: string; [key: string]: unknown }

export interface CharacterChatSessionFilter {
  book_id?: number | null
  character_setting_id?: number | null
  archived?: boolean
  limit?: number | null
}

/** Turning a conversation into prose takes the service a while. */
export const TO_CHAPTER_TIMEOUT_MS = 120_000

const SESSIONS = '/api/mobile/character-chat/sessions'
const sessionPath = (sessionId: number | string) => `${SESSIONS}/${pathId(sessionId)}`

async function createCharacterChatSession(characterSettingId: number, title?: string | null): Promise<CharacterChatSession> {
  const body: Record<string, unknown> = { character_setting_id: characterSettingId }
  if (title) body.title = title
  const res = await http.post(SESSIONS, body)
  return dataOr<CharacterChatSession>(res.data, null as unknown as CharacterChatSession)
}

async function listCharacterChatSessions(filter: CharacterChatSessionFilter = {}): Promise<CharacterChatSession[]> {
  const params: Record<string, unknown> = {}
  if (filter.book_id !== undefined && filter.book_id !== null) params.book_id = filter.book_id
  if (filter.character_setting_id !== undefined && filter.character_setting_id !== null) {
    params.character_setting_id = filter.character_setting_id
  }
  params.archived = filter.archived ? 1 : 0
  params.limit = filter.limit ?? 20
  const res = await http.get(SESSIONS, { params })
  return itemsOf<CharacterChatSession>(dataOr<unknown>(res.data, null), { id: 'integer', title: 'string?' })
}

async function getCharacterChatSession(sessionId: number | string, limit = 50): Promise<CharacterChatSession> {
  const res = await http.get(sessionPath(sessionId), { params: { limit } })
  return dataOr<CharacterChatSession>(res.data, null as unknown as CharacterChatSession)
}

async function characterChatToChapter(sessionId: number | string): Promise<CharacterChatDraft> {
  const res = await http.post(`${sessionPath(sessionId)}/to-chapter`, {}, { timeout: TO_CHAPTER_TIMEOUT_MS })
  return dataOr<CharacterChatDraft>(res.data, null as unknown as CharacterChatDraft)
}

/**
 * Posts the author's message and hands each frame's event to `onEvent`. A failed answer fails with
 * its status (and its body's `message`), an answer without a body as malformed.
 */
async function sendCharacterMessageStream(
  sessionId: number | string,
  content: string,
  onEvent: (event: CharacterChatEvent) => void,
  signal?: AbortSignal,
  options: Pick<StreamReadOptions, 'idleLimitMs'> = {},
): Promise<StreamOutcome> {
  return runStream(
    `${sessionPath(sessionId)}/messages/stream`,
    { body: { content }, missingToken: 'empty', signal, ...options },
    async (response, readOptions) => {
      if (!response.ok) return streamStatusFailure(response)
      if (!response.body) return streamFailure('malformed')
      return readStreamText(
        response.body,
        // Nothing lands after a stop, not even the rest of a piece already read.
        frameReader((event) => (signal?.aborted ? 'stop' : onEvent(event as CharacterChatEvent))),
        readOptions,
      )
    },
  )
}

/** The chat with one of a book's characters. */
export const characterChat = {
  createCharacterChatSession,
  listCharacterChatSessions,
  getCharacterChatSession,
  characterChatToChapter,
  sendCharacterMessageStream,
}

export {
  createCharacterChatSession,
  listCharacterChatSessions,
  getCharacterChatSession,
  characterChatToChapter,
  sendCharacterMessageStream,
}
export default characterChat
