import { generateOutline, getOutlineRecipes, listMyOutlines, type Outline, type OutlineRecipes, type OutlineSummary } from '@/api/outline'
import { answerLost, AuthorError, failureText } from '@/errors'
import type { ToastService } from '@/services/toast'
import {
  buildOutlineRequest,
  canAdvance,
  canGenerate,
  emptyWizardForm,
  GENERATING_STEP,
  limitWarning,
  PROGRESS_AT_MS,
  toggleChoice,
  type WizardForm,
} from './wizardForm'

/** How many of the author's outlines the pages look at. */
export const OUTLINE_LIST_SIZE = 50

export interface WizardState {
  step: number
  generating: boolean
  progress: number
  recipes: OutlineRecipes
  form: WizardForm
}

export const emptyWizardState = (): WizardState => ({
  step: 0,
  generating: false,
  progress: 0,
  recipes: { characters: [], archetypes: [], genres: [] },
  form: emptyWizardForm(),
})

export interface WizardApi {
  getOutlineRecipes: () => Promise<OutlineRecipes>
  generateOutline: typeof generateOutline
  listMyOutlines: (perPage?: number) => Promise<{ items: OutlineSummary[] }>
}

export interface WizardDeps {
  toast: ToastService
  /** Replaces the wizard with the outline's detail page. */
  openOutline: (id: number) => void
  openList: () => void
  bookId: number | null
  api?: WizardApi
}

const serviceApi: WizardApi = { getOutlineRecipes, generateOutline, listMyOutlines }

class UnfinishedError extends AuthorError {
  constructor() {
    super('生成未完成')
  }
}

/**
 * The wizard's behaviour without its view. Leaving the page does not abort a generation (the service
 * finishes it regardless); it only stops the progress timers and keeps a late answer from moving anyone.
 */
export function createWizardSession(state: WizardState, deps: WizardDeps) {
  const api = deps.api ?? serviceApi
  let timers: ReturnType<typeof setTimeout>[] = []
  let left = false

  const clearTimers = () => {
    timers.forEach(clearTimeout)
    timers = []
  }

  async function loadRecipes(): Promise<void> {
    try {
      const recipes = await api.getOutlineRecipes()
      if (!left) state.recipes = recipes
    } catch (error) {
      if (!left) deps.toast.error(failureText('配方拉取', error))
    }
  }

  function next(): void {
    if (state.step < 2 && canAdvance(state.step, state.form)) state.step += 1
  }

  function back(): void {
    if (state.step > 0 && state.step < GENERATING_STEP && !state.generating) state.step -= 1
  }

  /** The step bar: only a finished step before the current one, never the generating step. */
  function goTo(step: number): void {
    if (state.generating || step >= state.step || step < 0 || state.step >= GENERATING_STEP) return
    state.step = step
  }

  function toggle(list: 'character_ids' | 'archetype_ids', id: string): void {
    const nextList = toggleChoice(state.form[list], id)
    if (nextList === null) deps.toast.warning(limitWarning())
    else state.form[list] = nextList
  }

  function startProgress(): void {
    clearTimers()
    state.progress = 1
    PROGRESS_AT_MS.forEach((at, i) => {
      if (i === 0) return
      timers.push(setTimeout(() => (state.progress = i + 1), at))
    })
  }

  async function knownIds(): Promise<Set<number> | null> {
    try {
      return new Set((await api.listMyOutlines(OUTLINE_LIST_SIZE)).items.map((o) => o.id))
    } catch {
      return null
    }
  }

  /** After a lost answer: the outline this generation made, when the list shows it finished. */
  async function findMade(known: Set<number> | null, title: string): Promise<OutlineSummary | 'unknown'> {
    if (known === null) return 'unknown'
    try {
      const made = (await api.listMyOutlines(OUTLINE_LIST_SIZE)).items.find((o) => !known.has(o.id) && o.title === title)
      return made && made.status === 'done' ? made : 'unknown'
    } catch {
      return 'unknown'
    }
  }

  async function generate(): Promise<void> {
    if (!canGenerate(state.form, state.generating) || state.step !== 2) return
    state.generating = true
    state.step = GENERATING_STEP
    startProgress()
    const request = buildOutlineRequest(state.form, deps.bookId)
    try {
      const known = await knownIds()
      let outline: Outline
      try {
        outline = await api.generateOutline(request)
      } catch (error) {
        if (!answerLost(error)) throw error
        if (left) return
        const made = await findMade(known, request.extra.title_hint)
        if (left) return
        if (made === 'unknown') {
          deps.toast.warning('没有收到生成结果，请在「我的大纲」里查看')
          deps.openList()
        } else {
          deps.toast.success('大纲已生成')
          deps.openOutline(made.id)
        }
        return
      }
      if (outline?.status !== 'done') throw new UnfinishedError()
      deps.toast.success('大纲已生成')
      if (!left) deps.openOutline(outline.id)
    } catch (error) {
      deps.toast.error(failureText('生成', error))
      if (!left) state.step = 2
    } finally {
      state.generating = false
      clearTimers()
    }
  }

  function dispose(): void {
    left = true
    clearTimers()
  }

  return { loadRecipes, next, back, goTo, toggle, generate, dispose }
}
