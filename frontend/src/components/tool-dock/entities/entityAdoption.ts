import { reactive } from 'vue'
import type { Entity } from '@/api/notebook'
import type { Setting, SettingCreateFields } from '@/api/worldbuild'
import { answerLost, errorText, failureText, MalformedAnswerError } from '@/errors'
import type { ToastService } from '@/services/toast'
import { adoptionFields } from './entityList'

export interface AdoptionDeps {
  createSetting(bookId: number, fields: SettingCreateFields): Promise<Setting | null>
  /** Every live record of the book, of all types. */
  listSettings(bookId: number): Promise<Setting[]>
  toast: ToastService
  /** The book the tab shows now. */
  bookId(): number
  /** The tab's lists, read again after an adoption in the book it shows. */
  reload(): Promise<void> | void
}

/**
 * "采纳为设定": one record per found name. A second press while one runs or after it landed does nothing;
 * an answer that may hide a made record is checked against the book's records (the one linked to the
 * name is the success) before the author is offered to try again.
 */
export function createAdoption(deps: AdoptionDeps) {
  const state = reactive({ adopting: null as number | null, adopted: [] as string[] })
  const key = (bookId: number, entityId: number) => `${bookId}:${entityId}`
  const isAdopted = (entityId: number) => state.adopted.includes(key(deps.bookId(), entityId))

  async function linkedRecord(bookId: number, entityId: number): Promise<Setting | null> {
    try {
      return (await deps.listSettings(bookId)).find((s) => s.linked_entity_id === entityId) ?? null
    } catch {
      return null
    }
  }

  async function adopt(entity: Entity): Promise<void> {
    const bookId = deps.bookId()
    if (state.adopting !== null || isAdopted(entity.id)) return
    state.adopting = entity.id
    let made = false
    let failure: unknown = null
    try {
      if (!(await deps.createSetting(bookId, adoptionFields(entity)))) throw new MalformedAnswerError()
      made = true
    } catch (error) {
      made = answerLost(error) && (await linkedRecord(bookId, entity.id)) !== null
      if (!made) failure = error
    } finally {
      state.adopting = null
    }
    if (made) state.adopted.push(key(bookId, entity.id))
    // The tab moved on to another book: the answer is not about what it shows.
    if (bookId !== deps.bookId()) return
    if (made) {
      deps.toast.success(`「${entity.name}」已采纳`)
      await deps.reload()
    } else if (answerLost(failure)) {
      deps.toast.warning(`采纳结果未知：${errorText(failure)}。请刷新后核对，再决定是否重试`)
    } else {
      deps.toast.error(failureText('采纳', failure))
    }
  }

  return { state, adopt, isAdopted }
}
