import type { Component } from 'vue'
import { BookOutline, DocumentTextOutline, GitNetworkOutline, JournalOutline, ReaderOutline } from '@vicons/ionicons5'
import { emptyTrash, listTrash, purgeTrashItem, restoreTrashItem, type TrashItem, type TrashLists, type TrashType } from '@/api/trash'
import { failureText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import { runLoad, type LoadState } from '@/services/loadState'
import type { ToastService } from '@/services/toast'

export interface TrashTab {
  key: TrashType
  label: string
  icon: Component
  list: keyof TrashLists
}

export const TRASH_TABS: readonly TrashTab[] = [
  { key: 'book', label: '作品', icon: BookOutline, list: 'books' },
  { key: 'chapter', label: '章节', icon: ReaderOutline, list: 'chapters' },
  { key: 'note', label: '笔记', icon: DocumentTextOutline, list: 'notes' },
  { key: 'notebook', label: '笔记本', icon: JournalOutline, list: 'notebooks' },
  { key: 'setting', label: '世界观设定', icon: GitNetworkOutline, list: 'settings' },
]

export const RETENTION_DAYS = 15
const DAY_MS = 24 * 3600_000

/** Whole days until the service clears the item, rounded up; 15 when the deletion time is unknown. */
export function daysLeft(deletedAt: string | null | undefined, now: number): number {
  if (!deletedAt) return RETENTION_DAYS
  const deleted = Date.parse(deletedAt)
  if (!Number.isFinite(deleted)) return RETENTION_DAYS
  return Math.max(0, Math.ceil((deleted + RETENTION_DAYS * DAY_MS - now) / DAY_MS))
}

export function retentionText(days: number): string {
  return days === 0 ? '即将清理' : `还剩 ${days} 天自动清理`
}

export const isUrgent = (days: number) => days < 3

export function purgeQuestion(tab: TrashType, name: string): { title: string; content: string } {
  if (tab === 'book') return { title: `彻底删除作品「${name}」？`, content: '此作品及其所有章节将永久消失，无法恢复。' }
  if (tab === 'notebook') return { title: `彻底删除笔记本「${name}」？`, content: '此笔记本及其所有笔记将永久消失。' }
  return { title: '彻底删除？', content: '此操作不可恢复。' }
}

export interface TrashApi {
  listTrash: () => Promise<TrashLists>
  restoreTrashItem: (type: TrashType, id: number) => Promise<void>
  purgeTrashItem: (type: TrashType, id: number) => Promise<void>
}

const serviceApi: TrashApi = { listTrash, restoreTrashItem, purgeTrashItem }

export interface TrashState extends LoadState {
  lists: TrashLists
  /** Keys `<type>:<id>` of the items whose restore or purge is under way. */
  busy: Set<string>
}

/**
 * The trash page's behaviour without its view. Reloads are numbered so an older answer never
 * replaces a newer one, and an item's action is ignored while one for it is already running.
 */
export function createTrashSession(state: TrashState, deps: { toast: ToastService; dialogs: DialogService; api?: TrashApi }) {
  const api = deps.api ?? serviceApi
  let sequence = 0
  const keyOf = (type: TrashType, item: TrashItem) => `${type}:${item.id}`

  // The first load that fails is the page's failure; a failed reload after an action keeps the lists shown.
  let shown = false
  async function load(): Promise<void> {
    const mine = ++sequence
    const current = () => mine === sequence
    const reload = shown
    const outcome = await runLoad(
      state,
      async () => {
        const lists = await api.listTrash()
        if (!current()) return
        state.lists = lists
        shown = true
      },
      { current, keepShown: reload },
    )
    if (!outcome.ok && reload && current()) deps.toast.error(failureText('加载', outcome.error))
  }

  async function guarded(type: TrashType, item: TrashItem, run: () => Promise<void>): Promise<void> {
    const key = keyOf(type, item)
    if (state.busy.has(key)) return
    state.busy.add(key)
    try {
      await run()
    } finally {
      state.busy.delete(key)
    }
  }

  function restore(type: TrashType, item: TrashItem): Promise<void> {
    return guarded(type, item, async () => {
      try {
        await api.restoreTrashItem(type, item.id)
      } catch (error) {
        deps.toast.error(failureText('恢复', error))
        return
      }
      deps.toast.success('已恢复')
      await load()
    })
  }

  function purge(type: TrashType, item: TrashItem): Promise<void> {
    return guarded(type, item, async () => {
      const question = purgeQuestion(type, item.name)
      const sure = await deps.dialogs.confirm({ ...question, positiveText: '彻底删除', negativeText: '取消', danger: true })
      if (!sure) return
      try {
        await api.purgeTrashItem(type, item.id)
      } catch (error) {
        deps.toast.error(failureText('删除', error))
        return
      }
      deps.toast.info('已彻底删除')
      await load()
    })
  }

  const isBusy = (type: TrashType, item: TrashItem) => state.busy.has(keyOf(type, item))

  return { load, restore, purge, isBusy }
}

export function emptyTrashState(): TrashState {
  return { lists: emptyTrash(), loading: false, failure: '', busy: new Set() }
}
