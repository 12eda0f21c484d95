import type { Choice } from '@/services/dialog'
import { draftAgeMinutes, draftHolds, sameStamp, withSetAside, type DraftStore, type TextDraft } from './drafts'

export interface DraftOffer<K> {
  id: K
  drafts: DraftStore<K>
  /** The text the service answered when it was opened. */
  loaded: { title: string; content: string }
  /**
   * The loaded version's stamp and the local clock. With them, a restored draft that was not based
   * on the loaded version sets that version aside first, so the text it replaces can be taken back.
   */
  keepReplaced?: { stamp: string | null; now(): string }
  /** Asks the author about one draft. */
  ask(draft: TextDraft): Promise<Choice>
  /** The text is still the open one and the page is still there. */
  stillOpen(): boolean
  /** "恢复本地": the draft's text becomes the open text, unsaved. */
  restore(draft: TextDraft): void
  /** "丢弃本地": the draft is gone. */
  discarded(): void
}

/**
 * Offers a text's drafts that differ from the loaded text, one question at a time, the unanswered
 * ones first; a draft equal to the loaded text goes silently. The draft asked about is set aside
 * before the question, so that edits made while it is open, or after it was closed without an
 * answer, cannot overwrite it.
 */
export async function offerDrafts<K>(offer: DraftOffer<K>): Promise<void> {
  const { id, drafts } = offer
  const { title: loadedTitle, content: loadedContent } = offer.loaded
  for (;;) {
    let current = drafts.read(id)
    if (current && draftHolds(current, loadedTitle, loadedContent)) {
      drafts.remove(id)
      current = null
    }
    const held = drafts.readUnanswered(id)
    const waiting = held.filter(
      (d) => !draftHolds(d, loadedTitle, loadedContent) && !(current && draftHolds(d, current.title, current.content)),
    )
    const asked = waiting[0] ?? current
    if (!asked) {
      if (held.length) drafts.writeUnanswered(id, [])
      return
    }
    if (asked === current) {
      // Set aside first; only when that worked may the current slot be freed for new edits.
      if (drafts.writeUnanswered(id, [...waiting, current])) drafts.remove(id)
    } else if (waiting.length !== held.length) {
      drafts.writeUnanswered(id, waiting)
    }
    const answer = await offer.ask(asked)
    // Closed without an answer, or the page moved on: the draft stays set aside and is asked about next time.
    if (answer === null || !offer.stillOpen()) return
    const others = drafts.readUnanswered(id).filter((d) => !draftHolds(d, asked.title, asked.content))
    if (answer === 'negative') {
      drafts.writeUnanswered(id, others)
      offer.discarded()
      continue
    }
    // Whatever the current slot holds now differs from the restored text and was never answered.
    const pending = drafts.read(id)
    let kept = pending && !draftHolds(pending, asked.title, asked.content) ? [...others, pending] : others
    const keep = offer.keepReplaced
    if (keep && !sameStamp(asked.saved_remote_at, keep.stamp)) {
      // The draft never saw this version: written after it, or on another device.
      kept = withSetAside(kept, { title: loadedTitle, content: loadedContent, saved_remote_at: keep.stamp, stashed_at: keep.now(), origin: 'cloud' })
    }
    drafts.writeUnanswered(id, kept)
    offer.restore(asked)
    return
  }
}

const stampMs = (stamp: string | null): number => (stamp ? Date.parse(stamp) : Number.NaN)

/**
 * The draft question; it speaks of a newer cloud version only when the loaded stamp is later than
 * the draft's. A stamp that differs but is earlier (a service restored or restarted), missing or
 * unreadable claims nothing. `what` names the text ("这一章", "这篇笔记").
 */
export function draftQuestionText(what: string, draft: TextDraft, loadedStamp: string | null, nowMs: number): string {
  const n = draftAgeMinutes(draft, nowMs)
  const tail = '\n（恢复后保存即覆盖远端版本）'
  if (draft.origin === 'cloud') return `${what}在 ${n} 分钟前被替换掉的一个云端版本还留在本机。要恢复它吗？${tail}`
  // NaN compares false, so an unreadable stamp on either side asks the plain question.
  if (stampMs(loadedStamp) > stampMs(draft.saved_remote_at)) {
    return `${what}在 ${n} 分钟前有一份本地修改没成功上传到云端，而云端版本在那之后又被保存过（可能来自另一台设备）。要恢复本地修改吗？${tail}`
  }
  return `${what}在 ${n} 分钟前有一份本地修改没成功上传到云端。要恢复吗？${tail}`
}
