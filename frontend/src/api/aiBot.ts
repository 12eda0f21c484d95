import { http, LOCAL_ERROR_TEXT } from '@/http'
import { buildStreamRequest, frameReader, STREAM_IDLE_LIMIT_MS, STREAM_IDLE_TEXT, streamStatusFailure, type StreamReadOptions } from '@/eventStream'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, itemsOf, listField, numberField, pathId, type FieldSpec } from './types'

export type AiBotContextType = 'chapter' | 'world_build' | 'notebook' | 'quick_note' | 'general' | ''

export interface AiBotConversation {
  id: number
  title: string
  context_type: AiBotContextType | string
  context_id: number | null
  last_message_at: string | null
}

export interface AiBotMessage {
  id: number
  role: 'user' | 'assistant' | string
  content: string
  created_at: string
}

export type AiBotAttachmentType = 'book' | 'chapter' | 'custom_note' | 'quick_note' | 'custom_notebook'

export interface AiBotAttachment {
  type: AiBotAttachmentType
  id: number
}

export interface AiBotReference {
  id: number
  name: string
  sub?: string
  meta?: string
}

export interface AiBotReferences {
  books: AiBotReference[]
  chapters: AiBotReference[]
  custom_notes: AiBotReference[]
  quick_notes: AiBotReference[]
}

export interface AiBotMemory {
  id: number
  content: string
}

export interface AiBotMemories {
  items: AiBotMemory[]
  limit: number
}

export interface AiBotConversationMessages {
  conversation: AiBotConversation | null
  items: AiBotMessage[]
}

export interface AiBotArchivedNote {
  notebook_name: string
  [key: string]: unknown
}

export interface AiBotContext {
  context_type: AiBotContextType | string
  context_id: number | null
  default_title: string
}

/** One object of the chat stream: a piece of the reply, its end, or a failure. */
export interface AiBotChatEvent {
  delta?: string
  done?: boolean
  message_id?: number
  conversation?: { title?: string }
  error?: string
  [key: string]: unknown
}

export const DEFAULT_MEMORY_LIMIT = 10
const BASE = '/api/mobile/ai-bot'
const CONVERSATIONS = `${BASE}/conversations`

export const CONVERSATION_SPEC: FieldSpec = { id: 'integer', title: 'string?', context_type: 'string?', context_id: 'integer?', last_message_at: 'string?' }
export const BOT_MESSAGE_SPEC: FieldSpec = { id: 'integer', role: 'string?', content: 'string?', created_at: 'string?' }
const REFERENCE_SPEC: FieldSpec = { id: 'integer', name: 'string?', sub: 'string?', meta: 'string?' }
const MEMORY_SPEC: FieldSpec = { id: 'integer', content: 'string?' }
const memberOf = <T>(body: unknown, key: string): T => (dataOr<Record<string, unknown>>(body, {})[key] ?? null) as T

export async function findOrCreateConversation(context: AiBotContext): Promise<AiBotConversation> {
  const body = {
    context_type: context.context_type,
    context_id: context.context_type === 'general' ? null : context.context_id,
    default_title: context.default_title,
  }
  const { data } = await http.post(`${CONVERSATIONS}/find-or-create`, body)
  return memberOf<AiBotConversation>(data, 'conversation')
}

export async function listConversations(): Promise<AiBotConversation[]> {
  const { data } = await http.get(CONVERSATIONS)
  return itemsOf<AiBotConversation>(dataOr(data, null), CONVERSATION_SPEC)
}

export async function createConversation(): Promise<AiBotConversation> {
  const { data } = await http.post(CONVERSATIONS)
  return memberOf<AiBotConversation>(data, 'conversation')
}

export async function renameConversation(id: number, title: string): Promise<AiBotConversation> {
  const { data } = await http.patch(`${CONVERSATIONS}/${pathId(id)}`, { title })
  return memberOf<AiBotConversation>(data, 'conversation')
}

export async function deleteConversation(id: number): Promise<void> {
  await http.delete(`${CONVERSATIONS}/${pathId(id)}`)
}

export async function listConversationMessages(id: number): Promise<AiBotConversationMessages> {
  const { data } = await http.get(`${CONVERSATIONS}/${pathId(id)}/messages`)
  const answer = dataOr<Record<string, unknown> | null>(data, null)
  if (answer?.conversation != null && !hasFields(answer.conversation, CONVERSATION_SPEC)) throw new MalformedAnswerError()
  return { conversation: (answer?.conversation as AiBotConversation | undefined) ?? null, items: itemsOf<AiBotMessage>(answer, BOT_MESSAGE_SPEC) }
}

export async function archiveConversation(id: number): Promise<AiBotArchivedNote> {
  const { data } = await http.post(`${CONVERSATIONS}/${pathId(id)}/archive`)
  return memberOf<AiBotArchivedNote>(data, 'note')
}

export async function listBotReferences(): Promise<AiBotReferences> {
  const { data } = await http.get(`${BASE}/references`)
  const answer = dataOr<Record<string, unknown>>(data, {})
  return {
    books: listField(answer.books, REFERENCE_SPEC),
    chapters: listField(answer.chapters, REFERENCE_SPEC),
    custom_notes: listField(answer.custom_notes, REFERENCE_SPEC),
    quick_notes: listField(answer.quick_notes, REFERENCE_SPEC),
  }
}

export async function listBotMemories(): Promise<AiBotMemories> {
  const { data } = await http.get(`${BASE}/memories`)
  const answer = dataOr<Record<string, unknown> | null>(data, null)
  return { items: itemsOf<AiBotMemory>(answer, MEMORY_SPEC), limit: numberField(answer?.limit, DEFAULT_MEMORY_LIMIT) }
}

export async function addBotMemory(content: string): Promise<AiBotMemory> {
  const { data } = await http.post(`${BASE}/memories`, { content })
  return memberOf<AiBotMemory>(data, 'memory')
}

export async function deleteBotMemory(id: number): Promise<void> {
  await http.delete(`${BASE}/memories/${pathId(id)}`)
}

const endsReply = (event: AiBotChatEvent) => event.done === true || Boolean(event.error)

/** Reader settings of the chat stream (tests shorten the idle limit). */
export type AiBotStreamOptions = Pick<StreamReadOptions, 'idleLimitMs'>

const IDLE = Symbol('idle')

/**
 * The chat as it arrives: each event is yielded as soon as its frame is complete, and the sequence
 * ends right after `done` or `error`. A failed answer, a broken connection or a stream quiet for
 * longer than the idle limit (also while waiting for the answer) yields one `error` with the
 * author's text. An abort throws (callers do not report it); a caller that leaves early cancels
 * the reader, so the connection closes.
 * A sequence that ends without `done` or `error` was cut off.
 */
export async function* chatConversationStream(
  id: number,
  message: string,
  attachments: AiBotAttachment[] = [],
  signal?: AbortSignal,
  options: AiBotStreamOptions = {},
): AsyncGenerator<AiBotChatEvent, void, undefined> {
  const own = new AbortController()
  const forward = () => own.abort(signal?.reason)
  if (signal?.aborted) throw signal.reason ?? new DOMException('Aborted', 'AbortError')
  signal?.addEventListener('abort', forward, { once: true })
  const limit = options.idleLimitMs ?? STREAM_IDLE_LIMIT_MS
  let timer: ReturnType<typeof setTimeout> | null = null
  let fireIdle: (() => void) | null = null
  const disarm = () => {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
  /** Resolves with IDLE once nothing arrived for the idle limit; every call starts the count again. */
  const quiet = () =>
    new Promise<typeof IDLE>((resolve) => {
      disarm()
      fireIdle = () => resolve(IDLE)
      if (limit > 0 && Number.isFinite(limit)) timer = setTimeout(() => fireIdle?.(), limit)
    })
  const idleError = (): AiBotChatEvent => {
    own.abort(new Error(STREAM_IDLE_TEXT))
    return { error: STREAM_IDLE_TEXT }
  }
  let reader: ReadableStreamDefaultReader<Uint8Array> | null = null
  try {
    const { url, init } = buildStreamRequest(`${CONVERSATIONS}/${pathId(id)}/chat`, {
      body: { message, attachments },
      missingToken: 'omit',
      signal: own.signal,
    })
    let response: Response | typeof IDLE
    try {
      response = await Promise.race([fetch(url, init), quiet()])
    } catch (error) {
      if (signal?.aborted) throw error
      console.warn('[ai-bot] chat request failed', error)
      yield { error: LOCAL_ERROR_TEXT.network }
      return
    }
    if (response === IDLE) {
      yield idleError()
      return
    }
    if (!response.ok || !response.body) {
      yield { error: response.ok ? LOCAL_ERROR_TEXT.malformed : (await streamStatusFailure(response)).error }
      return
    }
    reader = response.body.getReader()
    const decoder = new TextDecoder('utf-8')
    const ready: AiBotChatEvent[] = []
    const feed = frameReader((event) => {
      ready.push(event as AiBotChatEvent)
      return endsReply(event as AiBotChatEvent) ? 'stop' : undefined
    }, { wholeFrame: true })
    let ended = false
    while (!ended) {
      let piece: ReadableStreamReadResult<Uint8Array> | typeof IDLE
      try {
        piece = await Promise.race([reader.read(), quiet()])
      } catch (error) {
        if (signal?.aborted) throw error
        console.warn('[ai-bot] chat reading broke off', error)
        yield { error: LOCAL_ERROR_TEXT.network }
        return
      }
      if (piece === IDLE) {
        yield idleError()
        return
      }
      const { done, value } = piece
      if (done) break
      const text = decoder.decode(value, { stream: true })
      if (text && feed(text) === 'stop') ended = true
      while (ready.length) {
        const event = ready.shift()!
        yield event
        if (endsReply(event)) return
      }
    }
  } finally {
    disarm()
    fireIdle = null
    signal?.removeEventListener('abort', forward)
    if (reader) {
      void reader.cancel().catch(() => undefined)
      try {
        reader.releaseLock()
      } catch {
        /* a pending read keeps the lock until the cancel settles */
      }
    }
  }
}
