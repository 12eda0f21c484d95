import { http } from '@/http'
import { EnvelopeCodeError, MalformedAnswerError, streamFailure, type StreamFailure } from '@/errors'
import { ChapterAiStream, runStream, type ChapterAiEvent, type StreamReadOptions } from '@/eventStream'
import type { SettingType } from '@/markdown/settingRef'
import { dataOr, hasFields, isRecord, itemsOf, listField, numberField, pathId } from './types'

export type { ChapterAiEvent } from '@/eventStream'

export interface ChapterAiMessage {
  role: 'user' | 'assistant'
  content: string
}

export interface ChapterAiHistory {
  conversationId: number | null
  messages: ChapterAiMessage[]
}

export interface AiScene {
  id: number | string
  slug: string
  name: string
  description?: string
  icon?: string
}

export interface ChapterSuggestion {
  id: number
  setting_id: number | null
  setting_name: string
  setting_type: SettingType | string
  suggested_name: string
  is_new: boolean
  context_snippet: string
  source: string
  confidence: number
}

export type ConsistencySeverity = 'high' | 'medium' | 'low'

export interface ConsistencyIssue {
  severity: ConsistencySeverity
  issue: string
  evidence_chapter: string
  evidence_setting: string
  suggestion?: string
}

export interface ConsistencyReport {
  chapters_count: number
  issues: ConsistencyIssue[]
  message?: string
}

export type ConsistencyScope = 'current' | 'with_prev_3' | 'whole_book'
export type PolishStyle = 'natural' | 'expressive' | 'concise' | 'formal'
export type SuggestionAction = 'accept' | 'ignore'

export type AskOutcome = { ok: true; conversationId: number | null } | StreamFailure
export type ContinueOutcome = { ok: true } | StreamFailure

/** Extra reader settings of the streaming calls (the idle limit; tests shorten it). */
export type ChapterStreamOptions = Pick<StreamReadOptions, 'idleLimitMs'>

/** The consistency check reads many chapters; it may take far longer than an ordinary call. */
export const CONSISTENCY_TIMEOUT_MS = 180_000

const NOTEBOOK = '/api/mobile/notebook'
const chapterPath = (chapterId: number | string) => `${NOTEBOOK}/chapters/${pathId(chapterId)}`

/**
 * `data` of a strict call: a 2xx answer whose body carries a `code` other than 0 and 200 fails
 * with the body's `message`, else with the call's own default text.
 */
export function strictData<T>(body: unknown, defaultText: string): T {
  const envelope = isRecord(body) ? body : {}
  const code = envelope.code
  if (typeof code === 'number' && code !== 0 && code !== 200) {
    const message = typeof envelope.message === 'string' && envelope.message.trim() !== '' ? envelope.message : defaultText
    throw new EnvelopeCodeError(code, message)
  }
  return envelope.data as T
}

/** `strictData` whose `data` must also pass `isShape`, else `MalformedAnswerError`. */
function strictChecked<T>(body: unknown, defaultText: string, isShape: (data: unknown) => boolean): T {
  const data = strictData<unknown>(body, defaultText)
  if (!isShape(data)) throw new MalformedAnswerError()
  return data as T
}

const isPolished = (data: unknown) => hasFields(data, { polished: 'string' })
const isReport = (data: unknown) => hasFields(data, { chapters_count: 'number', issues: 'array' })

const isInteger = (value: unknown): value is number => Number.isSafeInteger(value)

/** Posts a chapter AI stream and follows its events; a "done" or "error" event ends the reading. */
async function followChapterStream(
  path: string,
  body: Record<string, unknown>,
  onEvent: (event: ChapterAiEvent) => 'stop' | void,
  signal: AbortSignal | undefined,
  options: ChapterStreamOptions,
) {
  // Once the author stops, nothing more lands, not even the rest of a network piece already read.
  const unlessStopped = (event: ChapterAiEvent) => (signal?.aborted ? 'stop' : onEvent(event))
  return runStream(path, { body, missingToken: 'omit', signal, ...options }, (response, readOptions) =>
    ChapterAiStream.read(response, unlessStopped, readOptions),
  )
}

async function askChapterStream(
  chapterId: number | string,
  question: string,
  onChunk: (text: string) => void,
  signal?: AbortSignal,
  options: ChapterStreamOptions = {},
): Promise<AskOutcome> {
  let conversationId: number | null = null
  const end: { value: AskOutcome | null } = { value: null }
  const outcome = await followChapterStream(
    `${chapterPath(chapterId)}/ask`,
    { question },
    (event) => {
      if (event.type === 'start') {
        if (isInteger(event.conversation_id)) conversationId = event.conversation_id
      } else if (event.type === 'chunk') {
        if (typeof event.content === 'string' && event.content) onChunk(event.content)
      } else if (event.type === 'error') {
        end.value = streamFailure('service', { message: typeof event.message === 'string' ? event.message : null })
        return 'stop'
      } else if (event.type === 'done') {
        end.value = { ok: true, conversationId: isInteger(event.conversation_id) ? event.conversation_id : conversationId }
        return 'stop'
      }
    },
    signal,
    options,
  )
  if (end.value) return end.value
  // An answer that stopped before "done" is cut off, not complete.
  return outcome.ok ? streamFailure('cut') : outcome
}

async function continueChapterStream(
  chapterId: number | string,
  cursorText: string,
  length: number,
  onChunk: (text: string) => void,
  style?: string | null,
  signal?: AbortSignal,
  options: ChapterStreamOptions = {},
): Promise<ContinueOutcome> {
  const body: Record<string, unknown> = { cursor_text: cursorText, length }
  if (typeof style === 'string' && style !== '') body.style = style
  const end: { value: ContinueOutcome | null } = { value: null }
  const outcome = await followChapterStream(
    `${chapterPath(chapterId)}/continue`,
    body,
    (event) => {
      if (event.type === 'chunk') {
        if (typeof event.content === 'string' && event.content) onChunk(event.content)
      } else if (event.type === 'error') {
        end.value = streamFailure('service', { message: typeof event.message === 'string' ? event.message : null })
        return 'stop'
      } else if (event.type === 'done') {
        end.value = { ok: true }
        return 'stop'
      }
    },
    signal,
    options,
  )
  return end.value ?? outcome
}

async function fetchChapterAiHistory(chapterId: number | string): Promise<ChapterAiHistory> {
  const res = await http.get(`${chapterPath(chapterId)}/ai-history`)
  const data = dataOr<Record<string, unknown> | null>(res.data, null)
  const id = isRecord(data) ? data.conversation_id : null
  const messages = listField<ChapterAiMessage>(data?.messages, { role: 'string', content: 'string' })
  return { conversationId: isInteger(id) ? id : null, messages }
}

async function inlineEdit(chapterId: number | string, prompt: string, selection: string, context: string): Promise<{ result: string }> {
  const res = await http.post(`${chapterPath(chapterId)}/inline-edit`, { prompt, selection, context })
  return strictData(res.data, 'AI 处理失败')
}

async function listAiScenes(): Promise<{ items: AiScene[]; categories: unknown[] }> {
  const res = await http.get(`${NOTEBOOK}/ai-scenes`)
  const data = strictData<unknown>(res.data, '加载场景模板失败')
  const categories = isRecord(data) && Array.isArray(data.categories) ? data.categories : []
  return { items: itemsOf<AiScene>(data), categories }
}

async function applyScene(
  chapterId: number | string,
  slug: string,
  selection: string,
  context: string,
): Promise<{ result: string; scene: { name: string } }> {
  const res = await http.post(`${chapterPath(chapterId)}/scene-apply`, { slug, selection, context })
  return strictData(res.data, 'AI 处理失败')
}

async function listChapterSuggestions(chapterId: number | string): Promise<{ items: ChapterSuggestion[]; total: number }> {
  const res = await http.get(`${chapterPath(chapterId)}/suggestions`)
  const data = dataOr<Record<string, unknown> | null>(res.data, null)
  return { items: itemsOf<ChapterSuggestion>(data, { id: 'integer' }), total: numberField(data?.total) }
}

async function aiScanMentions(chapterId: number | string): Promise<{ added: number; total_proposed: number }> {
  const res = await http.post(`${chapterPath(chapterId)}/ai-scan-mentions`)
  return dataOr(res.data, { added: 0, total_proposed: 0 })
}

async function ignoreSuggestion(suggestionId: number | string): Promise<void> {
  await http.post(`${NOTEBOOK}/suggestions/${pathId(suggestionId)}/ignore`)
}

async function batchSuggestions(ids: number[], action: SuggestionAction): Promise<{ processed: number; action: SuggestionAction }> {
  const res = await http.post(`${NOTEBOOK}/suggestions/batch`, { ids, action })
  return dataOr(res.data, { processed: 0, action })
}

async function polishText(text: string, style?: PolishStyle | string | null, chapterId?: number | null): Promise<{ polished: string }> {
  const body: Record<string, unknown> = { content: text, style: style || 'natural' }
  if (chapterId !== undefined && chapterId !== null) body.chapter_id = chapterId
  const res = await http.post(`${NOTEBOOK}/polish`, body)
  return strictChecked(res.data, '润色失败', isPolished)
}

async function consistencyCheck(chapterId: number | string, scope: ConsistencyScope = 'current'): Promise<ConsistencyReport> {
  const res = await http.post(`${chapterPath(chapterId)}/consistency-check`, { scope }, { timeout: CONSISTENCY_TIMEOUT_MS })
  return strictChecked(res.data, '检文失败', isReport)
}

/** Every service call of the AI help inside the chapter editor. */
export const aiAssistant = {
  askChapterStream,
  continueChapterStream,
  fetchChapterAiHistory,
  inlineEdit,
  listAiScenes,
  applyScene,
  listChapterSuggestions,
  aiScanMentions,
  ignoreSuggestion,
  batchSuggestions,
  polishText,
  consistencyCheck,
}

export { askChapterStream, continueChapterStream, fetchChapterAiHistory }
export default aiAssistant
