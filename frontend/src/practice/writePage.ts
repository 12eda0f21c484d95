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
import { failureText } from '@/errors'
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
  api?: WritePageApi
  drafts?: DraftStore<string, PracticeDraft>
  now?: () => Date
}

/** No answer came back (time-out, lost connection): the service may have kept the work all the same. */
function answerLost(error: unknown): boolean {
  return axios.isAxiosError(error) && !error.response
}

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
    const draft = drafts.read(key)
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
    holdsVolatile: () => drafts.holdsVolatile(),
    // For the reload and close-window guard: text only memory holds asks first, and gets one more try at storage.
    hasUnprotectedWork: () => drafts.holdsVolatile(),
    flushDrafts: () => drafts.flush(),
  }
}
