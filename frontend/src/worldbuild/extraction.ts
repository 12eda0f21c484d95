import { worldbuild, type SettingCandidate, type SettingKind } from '@/api/worldbuild'
import { answerLost, failureText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { settingCheck, unknownSettingText } from './settingCheck'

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

type Api = Pick<typeof worldbuild, 'aiGenerateSettings' | 'createSetting' | 'listSettings'>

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
  const check = settingCheck(api)
  /** The records of the proposals' book and type before a save whose outcome stayed partly unknown. */
  let unsettled: { proposals: Proposal[]; before: Set<number> | null } | null = null

  /** Marks the proposals whose record the book now holds, though their answers did not say so; answers the rest. */
  async function markFound(bookId: number, type: SettingKind, proposals: Proposal[], before: Set<number> | null): Promise<Proposal[]> {
    if (!proposals.length) return proposals
    const found = await check.madeSince(bookId, type, proposals.map((p) => p.candidate.name), before)
    proposals.forEach((p, i) => {
      if (found[i]) Object.assign(p, { saved: true, chosen: false })
    })
    return proposals.filter((p) => !p.saved)
  }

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
        unsettled = null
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
      // The proposals of an earlier save whose outcome stayed unknown are looked for before they are sent again.
      const earlier = unsettled && unsettled.proposals.filter((p) => picked.includes(p))
      const before = earlier?.length ? unsettled!.before : await check.idsBefore(bookId, type)
      const toSend = earlier?.length ? (await markFound(bookId, type, earlier, before), picked.filter((p) => !p.saved)) : picked
      const outcomes = await Promise.allSettled(
        toSend.map(({ candidate: c }) =>
          api.createSetting(bookId, { type, name: c.name, summary: c.summary, content: c.content, importance: c.importance }),
        ),
      )
      outcomes.forEach((o, i) => {
        if (o.status === 'fulfilled') Object.assign(toSend[i]!, { saved: true, chosen: false })
      })
      const lost = toSend.filter((_, i) => {
        const o = outcomes[i]!
        return o.status === 'rejected' && answerLost(o.reason)
      })
      const stillLost = await markFound(bookId, type, lost, before)
      unsettled = stillLost.length ? { proposals: stillLost, before } : null
      state.saving = false
      if (!deps.alive()) return
      const failed = toSend.flatMap((p, i) => {
        const o = outcomes[i]!
        return o.status === 'rejected' && !p.saved ? [o.reason as unknown] : []
      })
      if (failed.length) {
        const known = failed.find((reason) => !answerLost(reason))
        if (known !== undefined) toast.error(failureText('保存', known))
        else toast.warning(unknownSettingText(failed[0], stillLost[0]!.candidate.name))
        if (picked.some((p) => p.saved)) deps.reloadList()
        return
      }
      toast.success(`已保存 ${picked.length} 条`)
      state.shown = false
      deps.reloadList()
    },
  }
}

export type Extraction = ReturnType<typeof createExtraction>
