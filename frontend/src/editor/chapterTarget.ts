import { reactive } from 'vue'
import type { ChapterSaveResult, ChapterUpdateFields } from '@/api/chapters'
import { failureText } from '@/errors'
import type { ToastService } from '@/services/toast'
import type { ChapterSession } from './chapterSession'
import { clampTarget } from './sessionStats'

export const TARGET_PRESETS = [0, 1_500, 3_000, 5_000, 8_000, 10_000] as const

/**
 * The chapter-target dialog. It belongs to the chapter it was opened for: an answer that comes
 * after a switch changes nothing on screen. A target-only save leaves the page's version stamp alone.
 */
export function createChapterTarget(
  session: ChapterSession,
  updateChapter: (id: number, fields: ChapterUpdateFields) => Promise<ChapterSaveResult>,
  toast: ToastService,
) {
  const s = session.state
  const dialog = reactive({ show: false, field: 0 as number | null, saving: false, chapterId: null as number | null })
  let seq = 0

  function open(): void {
    seq++
    dialog.chapterId = s.openId
    dialog.field = s.target
    dialog.saving = false
    dialog.show = true
  }

  /** Another chapter opened: the dialog was for the one before. */
  function chapterChanged(): void {
    if (dialog.show && dialog.chapterId !== s.openId) {
      seq++
      dialog.show = false
      dialog.saving = false
    }
  }

  async function save(): Promise<void> {
    const id = dialog.chapterId
    if (id === null || s.openId !== id || dialog.saving) return
    const value = clampTarget(dialog.field)
    const mine = ++seq
    dialog.saving = true
    try {
      await updateChapter(id, { target_words: value })
    } catch (error) {
      if (mine !== seq) return
      dialog.saving = false
      toast.error(failureText('保存', error))
      return
    }
    if (mine !== seq || s.openId !== id) return
    dialog.saving = false
    s.target = value
    dialog.field = value
    dialog.show = false
    toast.success('已更新本章目标')
  }

  return { dialog, open, save, chapterChanged }
}
