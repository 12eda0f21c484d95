import { worldbuild, type SettingCandidate, type SettingKind } from '@/api/worldbuild'
import { failureText } from '@/errors'
import type { ToastService } from '@/services/toast'

export const EXTRACTION_COUNT = 5

export interface Proposal {
  candidate: SettingCandidate
  chosen: boolean
  /** Stored by an earlier save of this dialog; never sent again. */
  saved: boolean
}

export interface ExtractionState {
  requesting: boolean
  saving: boolean
  shown: boolean
  /** The book the proposals were drawn from; they are created in it, whatever the page shows later. */
  bookId: number | null
  /** The tab the proposals were asked for; they are created with it. */
  type: SettingKind
  proposals: Proposal[]
}

export const emptyExtraction = (): ExtractionState => ({ requesting: false, saving: false, shown: false, bookId: null, type: 'character', proposals: [] })

export const chosenCount = (state: ExtractionState) => state.proposals.filter((p) => p.chosen && !p.saved).length

type Api = Pick<typeof worldbuild, 'aiGenerateSettings' | 'createSetting'>

export interface ExtractionDeps {
  toast: ToastService
  /** Loads the page's list again (and with it the counts). */
  reloadList: () => void
  /** False once the page was left: late answers then show nothing. */
  alive: () => boolean
  /** The book the page shows now; an answer for another one is dropped. */
  shownBook?: () => number | null
  api?: Partial<Api>
}

/** AI proposals of new records from the book's text, and the adoption of the chosen ones. */
export function createExtraction(state: ExtractionState, deps: ExtractionDeps) {
  const api: Api = { ...worldbuild, ...deps.api }
  const { toast } = deps
  const stillShown = (bookId: number) => deps.alive() && (deps.shownBook ? deps.shownBook() === bookId : true)

  return {
    async request(bookId: number | null, type: SettingKind): Promise<void> {
      if (bookId === null || state.requesting) return
      state.requesting = true
      try {
        const items = await api.aiGenerateSettings(bookId, { type, count: EXTRACTION_COUNT })
        if (!stillShown(bookId)) return
        if (!items.length) {
          toast.warning('AI 没有生成有效结果')
          return
        }
        Object.assign(state, { bookId, type, shown: true, proposals: items.map((candidate) => ({ candidate, chosen: true, saved: false })) })
      } catch (error) {
        if (stillShown(bookId)) toast.error(failureText('AI 生成', error))
      } finally {
        state.requesting = false
      }
    },

    toggle(index: number): void {
      const p = state.proposals[index]
      if (p && !p.saved && !state.saving) p.chosen = !p.chosen
    },

    /**
     * Creates the chosen proposals side by side. After a partial failure the stored ones are marked and
     * unchosen, and the list reloads, so a retry sends only the rest.
     */
    async saveChosen(): Promise<void> {
      const bookId = state.bookId
      const picked = state.proposals.filter((p) => p.chosen && !p.saved)
      if (bookId === null || state.saving || !picked.length) return
      state.saving = true
      const type = state.type
      const outcomes = await Promise.allSettled(
        picked.map(({ candidate: c }) =>
          api.createSetting(bookId, { type, name: c.name, summary: c.summary, content: c.content, importance: c.importance }),
        ),
      )
      state.saving = false
      if (!deps.alive()) return
      outcomes.forEach((o, i) => {
        if (o.status === 'fulfilled') Object.assign(picked[i]!, { saved: true, chosen: false })
      })
      const failed = outcomes.find((o): o is PromiseRejectedResult => o.status === 'rejected')
      if (failed) {
        toast.error(failureText('保存', failed.reason))
        if (outcomes.some((o) => o.status === 'fulfilled')) deps.reloadList()
        return
      }
      toast.success(`已保存 ${picked.length} 条`)
      state.shown = false
      deps.reloadList()
    },
  }
}

export type Extraction = ReturnType<typeof createExtraction>
