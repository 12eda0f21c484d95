import { computed, reactive } from 'vue'
import {
  LOOSE_VOLUME_ID,
  reorderBody,
  type BookStructure,
  type ChapterSummary,
  type ReorderVolume,
  type Volume,
} from '@/api/chapters'
import { failureText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import type { ChapterSession } from './chapterSession'
import { chaptersInOrder, orderOnto } from './structure'

/** The structure calls of the `chapters` module the tree needs. */
export interface TreeCalls {
  createChapter(bookId: number, fields?: { volume_id?: number }): Promise<{ id: number }>
  createVolume(bookId: number, name?: string): Promise<unknown>
  updateVolume(volumeId: number, fields: { name: string }): Promise<unknown>
  deleteVolume(volumeId: number, moveChaptersTo?: number | null): Promise<void>
  deleteChapter(chapterId: number): Promise<void>
  reorderStructure(bookId: number, volumes: ReorderVolume[]): Promise<void>
}

export interface TreeActionDeps {
  session: ChapterSession
  calls: TreeCalls
  toast: ToastService
  dialogs: Pick<DialogService, 'confirm'>
  /** Rewrites the route to the book and that chapter, or to the book alone. */
  replaceRoute(chapterId: number | null): Promise<unknown>
}

export const LAST_VOLUME_WARNING = '至少保留 1 个卷，不能删除最后一个'

/** The volumes a chapter can live in besides the pseudo-volume of loose chapters. */
export function realVolumes(structure: BookStructure | null): Volume[] {
  return structure?.volumes.filter((v) => v.id !== LOOSE_VOLUME_ID) ?? []
}

/**
 * The editor page's answers to the chapter tree. Calls that change the structure run one after
 * another, so a reload can never overtake the reorder before it.
 */
export function createTreeActions(d: TreeActionDeps) {
  const s = d.session.state
  let queue: Promise<unknown> = Promise.resolve()
  function serial<T>(task: () => Promise<T>): Promise<T> {
    const run = queue.then(task, task)
    queue = run.catch(() => undefined)
    return run
  }

  const volumeDelete = reactive({
    show: false,
    volume: null as Volume | null,
    targetId: null as number | null,
    busy: false,
  })

  function addChapterTo(volumeId: number | null, success: string): Promise<void> {
    return serial(async () => {
      const bookId = s.bookId
      let created: { id: number }
      try {
        created = await d.calls.createChapter(bookId, volumeId === null ? {} : { volume_id: volumeId })
      } catch (error) {
        d.toast.error(failureText('新建', error))
        return
      }
      await d.session.loadStructure()
      if (s.bookId !== bookId) return
      d.toast.success(success)
      await d.session.openChapter(created.id)
      if (s.openId === created.id) await d.replaceRoute(created.id)
    })
  }

  function addChapter(): Promise<void> {
    const last = realVolumes(s.structure).at(-1)
    return addChapterTo(last ? last.id : null, '已新建章节')
  }

  function addChapterToVolume(volume: Volume): Promise<void> {
    return addChapterTo(volume.id, `已在《${volume.name}》新建章节`)
  }

  function addVolume(): Promise<void> {
    return serial(async () => {
      try {
        await d.calls.createVolume(s.bookId)
      } catch (error) {
        d.toast.error(failureText('新建', error))
        return
      }
      await d.session.loadStructure()
      d.toast.success('已新建卷')
    })
  }

  function renameVolume(volume: Volume, name: string): Promise<void> {
    return serial(async () => {
      try {
        await d.calls.updateVolume(volume.id, { name })
      } catch (error) {
        d.toast.error(failureText('改名', error))
      }
      await d.session.loadStructure()
    })
  }

  /**
   * A drag's order, sent in its turn. Loads queued before it have landed by then (the new chapter of
   * "+ 章", a renamed or deleted volume), and the order is laid onto what they brought; a load still
   * on its way then was sent before this order and nobody waits for it, so its answer is dropped.
   */
  function reorder(volumes: Volume[]): Promise<void> {
    const bookId = s.bookId
    return serial(async () => {
      const sameBook = s.bookId === bookId && s.structure !== null
      if (sameBook) d.session.dropPendingStructure()
      const order = sameBook ? orderOnto(s.structure!, volumes) : volumes
      try {
        await d.calls.reorderStructure(bookId, reorderBody(order))
      } catch (error) {
        d.toast.error(failureText('保存排序', error))
        const held = s.structure
        await d.session.loadStructure()
        // Without a fresh structure the tree still shows the order that failed: back to the page's.
        if (s.bookId === bookId && s.structure === held) d.session.reshowStructure()
        return
      }
      if (sameBook) d.session.applyOrder(bookId, order)
    })
  }

  /** The volume-delete dialog; with a single real volume only the warning. */
  function askDeleteVolume(volume: Volume): void {
    const real = realVolumes(s.structure)
    if (real.length <= 1) {
      d.toast.warning(LAST_VOLUME_WARNING)
      return
    }
    volumeDelete.volume = volume
    volumeDelete.targetId = real.find((v) => v.id !== volume.id)?.id ?? null
    volumeDelete.busy = false
    volumeDelete.show = true
  }

  /** One list until the structure or the volume changes: a fresh array on every page render (each keystroke) would redraw the dialog. */
  const deleteTargets = computed<Volume[]>(() => {
    const gone = volumeDelete.volume?.id
    return realVolumes(s.structure).filter((v) => v.id !== gone)
  })

  async function confirmDeleteVolume(): Promise<void> {
    const volume = volumeDelete.volume
    const target = volumeDelete.targetId
    if (volumeDelete.busy || !volume || target === null) return
    if (realVolumes(s.structure).length <= 1) {
      d.toast.warning(LAST_VOLUME_WARNING)
      return
    }
    volumeDelete.busy = true
    await serial(async () => {
      try {
        await d.calls.deleteVolume(volume.id, target)
      } catch (error) {
        d.toast.error(failureText('删除', error))
        return
      }
      volumeDelete.show = false
      await d.session.loadStructure()
      d.toast.success('已删除卷，章节已合并到目标卷')
    })
    volumeDelete.busy = false
  }

  async function askDeleteChapter(chapter: ChapterSummary): Promise<void> {
    const yes = await d.dialogs.confirm({
      title: '删除章节',
      content: `确定删除《${chapter.name}》？`,
      positiveText: '删除',
      negativeText: '取消',
      danger: true,
    })
    if (!yes) return
    await serial(async () => {
      const bookId = s.bookId
      const wasOpen = s.openId === chapter.id
      // No autosave may recreate what is being deleted; the draft stays for a return from the trash.
      if (wasOpen) await d.session.holdSaves()
      try {
        await d.calls.deleteChapter(chapter.id)
      } catch (error) {
        if (wasOpen) d.session.resumeSaves()
        d.toast.error(failureText('删除', error))
        return
      }
      d.session.forgetChapter(chapter.id)
      await d.session.loadStructure()
      if (s.bookId !== bookId) return
      if (wasOpen) {
        const first = chaptersInOrder(s.structure)[0]
        if (first) {
          await d.session.openChapter(first.id)
          await d.replaceRoute(first.id)
        } else {
          await d.replaceRoute(null)
        }
      }
      d.toast.success('已删除')
    })
  }

  return {
    volumeDelete,
    deleteTargets,
    addChapter,
    addChapterToVolume,
    addVolume,
    renameVolume,
    reorder,
    askDeleteVolume,
    confirmDeleteVolume,
    askDeleteChapter,
  }
}

export type TreeActions = ReturnType<typeof createTreeActions>
