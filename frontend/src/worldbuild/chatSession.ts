import { characterChat, type CharacterChatEvent, type CharacterChatMessage, type CharacterChatQuota } from '@/api/characterChat'
import type { Setting } from '@/api/worldbuild'
import { errorText } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import type { ToastService } from '@/services/toast'

/** A stream silent this long ends with an error line, as the chapter reader's does. */
export const CHAT_IDLE_LIMIT_MS = 60_000
/** Beside a reply that stopped before its end. */
export const CUT_MARK = `（${LOCAL_ERROR_TEXT.streamCut}）`

export interface ChatMessage extends Omit<CharacterChatMessage, 'id'> {
  id: number | string
  /** Never confirmed by the service before the send failed. */
  undelivered?: boolean
  /** A reply that ended before its last piece: what arrived, with the failure in the dialog's error line. */
  cut?: boolean
}

export interface ChatState {
  sessionId: number | null
  messages: ChatMessage[]
  reply: string
  mood: string | null
  quota: CharacterChatQuota | null
  error: string
  input: string
  loading: boolean
  sending: boolean
  converting: boolean
  usedUp: boolean
  draft: { shown: boolean; text: string; words: number; note: string }
}

export const emptyChat = (): ChatState => ({
  sessionId: null,
  messages: [],
  reply: '',
  mood: null,
  quota: null,
  error: '',
  input: '',
  loading: false,
  sending: false,
  converting: false,
  usedUp: false,
  draft: { shown: false, text: '', words: 0, note: '' },
})

export const quotaText = (q: CharacterChatQuota | null | undefined): string =>
  q ? `今日剩 ${Math.max(0, q.quota.daily_calls - q.used_today)}/${q.quota.daily_calls} 次` : ''

export const canSend = (s: ChatState) => !s.loading && !s.sending && !s.usedUp && !!s.input.trim() && s.sessionId !== null
export const showToolbar = (s: ChatState) => s.messages.length >= 2

type Api = typeof characterChat

export interface ChatDeps {
  toast: ToastService
  copyText: (text: string) => Promise<void>
  now?: () => number
  scroll?: () => void
  api?: Partial<Api>
}

const failure = (error: unknown, fallback: string) => {
  const text = errorText(error)
  return text === LOCAL_ERROR_TEXT.unknown ? fallback : text
}

/**
 * The chat with one character. Each opening is a generation of its own: history, sessions and stream
 * events of an earlier opening never reach the conversation shown.
 */
export function createChat(state: ChatState, deps: ChatDeps) {
  const api: Api = { ...characterChat, ...deps.api }
  const now = deps.now ?? Date.now
  const scroll = () => deps.scroll?.()
  let generation = 0
  let controller: AbortController | null = null

  function abort(): void {
    controller?.abort()
    controller = null
  }

  return {
    async open(character: Setting): Promise<void> {
      abort()
      const gen = ++generation
      const quota = state.quota
      Object.assign(state, { ...emptyChat(), quota, loading: true })
      try {
        const [found] = await api.listCharacterChatSessions({ character_setting_id: character.id, archived: false, limit: 1 })
        if (gen !== generation) return
        if (found) {
          const session = await api.getCharacterChatSession(found.id, 50)
          if (gen !== generation) return
          state.sessionId = found.id
          state.messages = [...(session.messages ?? [])]
          state.mood = [...state.messages].reverse().find((m) => m.role === 'assistant')?.emotion ?? null
        } else {
          const created = await api.createCharacterChatSession(character.id)
          if (gen !== generation) return
          state.sessionId = created.id
        }
        scroll()
      } catch (error) {
        if (gen === generation) state.error = failure(error, '加载失败')
      } finally {
        if (gen === generation) state.loading = false
      }
    },

    async send(): Promise<void> {
      if (!canSend(state)) return
      const gen = generation
      const content = state.input.trim()
      Object.assign(state, { input: '', error: '', reply: '' })
      const key = `u-${now()}`
      state.messages.push({ id: key, session_id: state.sessionId!, role: 'user', content, emotion: null, tokens_in: 0, tokens_out: 0, created_at: new Date(now()).toISOString() })
      scroll()
      state.sending = true
      const own = new AbortController()
      controller = own
      let final: ChatMessage | null = null
      let saved = false
      let replyMood: string | null = null
      const live = () => gen === generation && !own.signal.aborted
      const onEvent = (event: CharacterChatEvent) => {
        if (!live()) return
        const e = event as Record<string, unknown>
        switch (event.type) {
          case 'user_saved': {
            saved = true
            const m = state.messages.find((x) => x.id === key)
            if (m) m.id = e.message_id as number
            break
          }
          case 'delta':
            state.reply += String(e.delta ?? '')
            scroll()
            break
          case 'emotion':
            replyMood = String(e.emotion ?? '') || null
            state.mood = replyMood
            break
          case 'done':
            final = {
              id: e.message_id as number,
              session_id: state.sessionId!,
              role: 'assistant',
              content: String(e.content ?? ''),
              emotion: (e.emotion as string | null) ?? null,
              tokens_in: Number(e.tokens_in ?? 0),
              tokens_out: Number(e.tokens_out ?? 0),
              created_at: new Date(now()).toISOString(),
            }
            if (e.quota) state.quota = e.quota as CharacterChatQuota
            break
          case 'quota_exhausted':
            state.usedUp = true
            if (e.quota) state.quota = e.quota as CharacterChatQuota
            state.error = String(e.error ?? '')
            break
          case 'blocked':
          case 'error':
            state.error = String(e.error ?? '')
            break
        }
      }
      let outcome: { ok: true } | { ok: false; error: string } | null = null
      try {
        outcome = await api.sendCharacterMessageStream(state.sessionId!, content, onEvent, own.signal, { idleLimitMs: CHAT_IDLE_LIMIT_MS })
      } catch (error) {
        outcome = { ok: false, error: failure(error, '发送失败') }
      }
      if (controller === own) controller = null
      if (gen !== generation) return
      state.sending = false
      if (!own.signal.aborted && outcome && !outcome.ok) state.error = outcome.error || '发送失败'
      // A reply that ended without its last event is cut off, even when the stream closed quietly.
      const cut = !final && !own.signal.aborted
      if (cut && state.reply && !state.error) state.error = LOCAL_ERROR_TEXT.streamCut
      if (final) state.messages.push(final)
      else if (state.reply) {
        const partial: ChatMessage = { id: `a-${now()}`, session_id: state.sessionId!, role: 'assistant', content: state.reply, emotion: replyMood, tokens_in: 0, tokens_out: 0, created_at: new Date(now()).toISOString() }
        if (cut) partial.cut = true
        state.messages.push(partial)
      }
      if (state.error && !saved) {
        const m = state.messages.find((x) => x.id === key)
        if (m) m.undelivered = true
        if (!state.input) state.input = content
      }
      state.reply = ''
      scroll()
    },

    /** " 停止 ": ends the reply being written; what arrived stays. */
    stop: abort,

    async toChapter(): Promise<void> {
      if (state.sessionId === null || state.converting) return
      const gen = generation
      state.converting = true
      state.error = ''
      try {
        const d = await api.characterChatToChapter(state.sessionId)
        if (gen !== generation) return
        state.draft = { shown: true, text: d.draft, words: d.word_count, note: quotaText(d.quota) }
      } catch (error) {
        if (gen !== generation) return
        const text = failure(error, '转换失败')
        const status = (error as { response?: { status?: number } })?.response?.status
        if (status === 402) deps.toast.warning(text)
        else deps.toast.error(text)
      } finally {
        if (gen === generation) state.converting = false
      }
    },

    async copyDraft(): Promise<void> {
      try {
        await deps.copyText(state.draft.text)
        deps.toast.success('已复制到剪贴板')
      } catch {
        deps.toast.error('复制失败，请手动选择')
      }
    },

    /** Closing or leaving: a running stream is aborted and nothing of this opening arrives later. */
    close(): void {
      abort()
      generation++
      state.sending = false
      state.loading = false
    },
  }
}

export type Chat = ReturnType<typeof createChat>
