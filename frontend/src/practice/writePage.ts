import axios from 'axios'
import {
  getActivePractice,
  getPracticeQuestion,
  listMyTopics,
  submitPractice,
  type ActivePractice,
  type PracticeInfo,
  type PracticeQuestion,
  type PracticeRound,
  type PracticeSubmission,
  type Topic,
} from '@/api/practice'
import { AutosaveTimer } from '@/editor/autosaveTimer'
import { clockText } from '@/editor/clock'
import { keyedDraftStore, withMemoryFallback, type DraftStore, type FallbackDraftStore } from '@/editor/drafts'
import { answerLost, failureText } from '@/errors'
import type { ConfirmOptions } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { practiceDraftKey, readyToSubmit } from './writing'

/** The stored draft of a practice work; stored drafts depend on exactly these two members. */
export interface PracticeDraft {
  title: string
  body: string
}

const text = (value: unknown) => (typeof value === 'string' ? value : '')

export function practiceDraftOf(value: unknown): PracticeDraft | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const v = value as Record<string, unknown>
  return { title: text(v.title), body: text(v.body) }
}

/** Drafts under "practice-draft:<practiceId>:<questionId|na>", the id being the whole key. */
export const practiceDraftStore: DraftStore<string, PracticeDraft> = keyedDraftStore({ keyOf: (key: string) => key, draftOf: practiceDraftOf })

export const STATUS_DELAY_MS = 1000
export const STORAGE_WARNING = '本地草稿无法写入（存储已满或不可用），离开前请先提交'
export const RESTORED_STATUS = '已恢复上次草稿'

export interface WritePageState {
  practiceId: number
  questionId: number | null
  type: string
  period: PracticeRound | null
  info: PracticeInfo | null
  question: PracticeQuestion | null
  title: string
  body: string
  loading: boolean
  submitting: boolean
  status: string
}

export function emptyWritePageState(practiceId: number, questionId: number | null, type: string): WritePageState {
  return { practiceId, questionId, type, period: null, info: null, question: null, title: '', body: '', loading: practiceId > 0, submitting: false, status: '' }
}

export interface WritePageApi {
  getActivePractice: (url: string) => Promise<ActivePractice>
  getPracticeQuestion: (id: number) => Promise<PracticeQuestion | null>
  submitPractice: (practiceId: number, submission: PracticeSubmission) => Promise<Topic>
  listMyTopics: (page?: number, perPage?: number) => Promise<{ items: Topic[]; total: number }>
}

const serviceApi: WritePageApi = { getActivePractice, getPracticeQuestion, submitPractice, listMyTopics }

export interface WritePageDeps {
  toast: ToastService
  /** The work is on the service: open it in place of the form. */
  opened(topic: Topic): void
  /** Asks the author a yes/no question; absent, nothing is offered. */
  ask?(options: ConfirmOptions): Promise<boolean>
  /** Opens the writing page of another period of the same type (the text was carried there). */
  openPeriod?(practiceId: number): void
  api?: WritePageApi
  drafts?: DraftStore<string, PracticeDraft>
  now?: () => Date
}

/**
 * Text carried from a closed period to the running one, for the page that opens next: it reaches the
 * new page even when storage is full and the draft lives only in memory.
 */
const carried = new Map<string, PracticeDraft>()

/** The text of both drafts, when the new period's page holds one of its own already. */
function joined(held: PracticeDraft | null, brought: PracticeDraft): PracticeDraft {
  if (!held || (held.title === '' && held.body === '')) return brought
  if (held.title === brought.title && held.body === brought.body) return held
  return { title: held.title || brought.title, body: [held.body, brought.body].filter((b) => b !== '').join('\n\n') }
}

export const carryQuestion = (periodTitle: string): ConfirmOptions => ({
  title: '本期练习已截止',
  content: `这篇还没提交的文字可以带到当前这一期${periodTitle ? `「${periodTitle}」` : ''}继续写，再提交。`,
  positiveText: '带到当前一期',
  negativeText: '留在这里',
  info: true,
})

/** Ids of the author's latest works, to tell afterwards whether a submission whose answer was lost arrived. */
const CHECK_PAGE_SIZE = 30

/**
 * The writing page without its view. Every change of the title or the body is written to the
 * draft at once, so neither a reload nor leaving loses text; the status line follows a second
 * after the last change.
 */
export function createWritePageSession(state: WritePageState, deps: WritePageDeps) {
  const api = deps.api ?? serviceApi
  const drafts: FallbackDraftStore<string, PracticeDraft> = withMemoryFallback(deps.drafts ?? practiceDraftStore)
  const now = deps.now ?? (() => new Date())
  const key = practiceDraftKey(state.practiceId, state.questionId)
  let warned = false
  let disposed = false
  let lastWriteDurable = true
  /** The text went to the running period's page, which holds it from here on. */
  let carriedAway = false
  const status = new AutosaveTimer(STATUS_DELAY_MS, () => {
    if (lastWriteDurable) state.status = `草稿已存 · ${clockText(now())}`
  })

  async function load(): Promise<void> {
    if (state.practiceId <= 0) return
    state.loading = true
    const [active, question] = await Promise.all([
      api.getActivePractice(state.type).catch((): ActivePractice => ({})),
      state.questionId === null ? Promise.resolve(null) : api.getPracticeQuestion(state.questionId).catch(() => null),
    ])
    if (disposed) return
    // Only the chosen period's own title and prompt belong above this work.
    state.period = active.practice && active.practice.id === state.practiceId ? active.practice : null
    state.info = active.practice_info ?? null
    state.question = question
    const brought = carried.get(key)
    carried.delete(key)
    const draft = brought ?? drafts.read(key)
    if (brought) drafts.write(key, brought)
    if (draft) {
      state.title = draft.title
      state.body = draft.body
      state.status = RESTORED_STATUS
    }
    state.loading = false
  }

  /** The title or the body changed. */
  function changed(): void {
    if (disposed || state.loading) return
    if (state.title === '' && state.body === '') {
      drafts.remove(key)
      lastWriteDurable = true
    } else {
      lastWriteDurable = drafts.write(key, { title: state.title, body: state.body })
      if (!lastWriteDurable && !warned) {
        warned = true
        deps.toast.warning(STORAGE_WARNING)
      }
    }
    status.restart()
  }

  async function arrivedAnyway(before: Set<number> | null, sent: PracticeSubmission): Promise<Topic | null> {
    if (!before) return null
    try {
      const after = await api.listMyTopics(1, CHECK_PAGE_SIZE)
      return after.items.find((t) => !before.has(t.id) && t.title === sent.title) ?? null
    } catch {
      return null
    }
  }

  async function submit(): Promise<void> {
    if (state.submitting || state.loading || !readyToSubmit(state.title, state.body)) return
    state.submitting = true
    const raw = { title: state.title, body: state.body }
    const sent: PracticeSubmission = { title: raw.title.trim(), body: raw.body.trim() }
    if (state.questionId !== null) sent.question_id = state.questionId
    try {
      const before = await api
        .listMyTopics(1, CHECK_PAGE_SIZE)
        .then((r) => new Set(r.items.map((t) => t.id)))
        .catch(() => null)
      let topic: Topic
      try {
        topic = await api.submitPractice(state.practiceId, sent)
      } catch (error) {
        const found = answerLost(error) ? await arrivedAnyway(before, sent) : null
        if (!found) {
          deps.toast.error(failureText('提交', error))
          if (axios.isAxiosError(error) && error.response && error.response.status < 500) await offerCarry()
          return
        }
        topic = found
      }
      const stored = drafts.read(key)
      if (stored && stored.title === raw.title && stored.body === raw.body) drafts.remove(key)
      status.clear()
      deps.toast.success('提交成功')
      // Left meanwhile: the work is safe on the service, and the author stays where they went.
      if (!disposed) deps.opened(topic)
    } finally {
      state.submitting = false
    }
  }

  /**
   * A refusal because the period closed: the draft would be stranded under this period's key while
   * the type's pages open the running one. The author may take it there; this key goes once the
   * new one holds the text.
   */
  async function offerCarry(): Promise<void> {
    if (!deps.ask || !deps.openPeriod) return
    const active = await api.getActivePractice(state.type).catch((): ActivePractice => ({}))
    const next = active.practice
    if (disposed || !next || next.id === state.practiceId) return
    if (!(await deps.ask(carryQuestion(next.title ?? ''))) || disposed) return
    const target = practiceDraftKey(next.id, null)
    const text = joined(drafts.read(target), { title: state.title, body: state.body })
    carried.set(target, text)
    drafts.write(target, text)
    drafts.remove(key)
    // What the form showed is in the new period's draft now; leaving asks nothing more here.
    carriedAway = true
    state.title = ''
    state.body = ''
    disposed = true
    status.clear()
    deps.openPeriod(next.id)
  }

  function dispose(): void {
    disposed = true
    status.clear()
  }

  return {
    load,
    changed,
    submit,
    dispose,
    draftKey: key,
    holdsVolatile: () => !carriedAway && drafts.holdsVolatile(),
    // For the reload and close-window guard: text only memory holds asks first, and gets one more try at storage.
    hasUnprotectedWork: () => !carriedAway && drafts.holdsVolatile(),
    flushDrafts: () => drafts.flush(),
  }
}
