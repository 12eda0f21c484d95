import { reactive } from 'vue'
import type { Editor } from '@tiptap/core'
import type { ChapterSuggestion, SuggestionAction } from '@/api/aiAssistant'
import { errorText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { MentionScanSchedule } from './mentionScan'
import { markReferences, type ReferenceTarget } from './referenceMarks'

export { markNextOccurrence } from './referenceMarks'

/** The suggestions of one name, as the panel shows them. */
export interface SuggestionGroup {
  key: string
  setting_id: number | null
  setting_name: string
  setting_type: string
  suggested_name: string
  is_new: boolean
  items: ChapterSuggestion[]
}

export const FIRST_LOAD_TOAST_MS = 6_000

export function groupKey(s: ChapterSuggestion): string {
  return `${s.setting_id ?? `new:${s.suggested_name}`}|${s.suggested_name}`
}

/** Groups with a record first, then larger groups; equal ones keep the order of their first suggestion. */
export function groupSuggestions(list: ChapterSuggestion[]): SuggestionGroup[] {
  const groups = new Map<string, SuggestionGroup>()
  for (const s of list) {
    const key = groupKey(s)
    let group = groups.get(key)
    if (!group) {
      group = {
        key,
        setting_id: s.setting_id,
        setting_name: s.setting_name,
        setting_type: s.setting_type,
        suggested_name: s.suggested_name,
        is_new: s.is_new,
        items: [],
      }
      groups.set(key, group)
    }
    group.items.push(s)
  }
  const hasRecord = (g: SuggestionGroup) => (g.setting_id ? 0 : 1)
  // Array sort is stable: equal groups keep their first-seen order.
  return [...groups.values()].sort((a, b) => hasRecord(a) - hasRecord(b) || b.items.length - a.items.length)
}

/** Suggestions that "一键全标" can mark: those of groups with a record. */
export function markableCount(groups: SuggestionGroup[]): number {
  return groups.reduce((n, g) => n + (g.setting_id ? g.items.length : 0), 0)
}

export interface SuggestionCalls {
  listChapterSuggestions(chapterId: number): Promise<{ items: ChapterSuggestion[] }>
  aiScanMentions(chapterId: number): Promise<{ added: number }>
  ignoreSuggestion(id: number): Promise<unknown>
  batchSuggestions(ids: number[], action: SuggestionAction): Promise<unknown>
}

export interface SuggestionDeps {
  calls: SuggestionCalls
  toast: ToastService
  dialogs: Pick<DialogService, 'confirm'>
  /** The open chapter, or null. */
  openId(): number | null
  /** The open chapter's Markdown length now. */
  contentLength(): number
  /** When the open chapter was last changed (ms). */
  lastChangeAt(): number
  now(): number
  /** The rich-text editor of the open chapter. */
  editor(): Editor | null
  markChapterDirty(): void
  warn?(message: string, error: unknown): void
}

/**
 * The reference suggestions of the open chapter: the list, the panel's batch actions and the
 * mention scans. Every answer belongs to the chapter it was asked for and is dropped after a switch.
 */
export function createSuggestions(deps: SuggestionDeps) {
  const { calls, toast } = deps
  const warn = deps.warn ?? ((message: string, error: unknown) => console.warn(message, error))
  const state = reactive({
    /** The chapter the list belongs to. */
    chapterId: null as number | null,
    items: [] as ChapterSuggestion[],
    busy: false,
    scanning: false,
    panelOpen: false,
  })
  const toasted = new Set<number>()
  const schedule = new MentionScanSchedule({
    now: deps.now,
    lastChangeAt: deps.lastChangeAt,
    run: () => void runMentionScan(),
  })

  /**
   * Every name the open chapter's list held since it loaded, ignored and marked ones too: a short name
   * is never marked inside one of them.
   */
  const knownNames = new Set<string>()

  const isOpen = (chapterId: number) => deps.openId() === chapterId && state.chapterId === chapterId

  function remove(ids: Iterable<number>): void {
    const gone = new Set(ids)
    state.items = state.items.filter((s) => !gone.has(s.id))
  }

  /** A chapter was opened: its list starts empty and its scan baseline is its loaded text. */
  function resetMentionScan(contentLength: number): void {
    state.chapterId = deps.openId()
    state.items = []
    knownNames.clear()
    schedule.reset(state.chapterId, contentLength)
  }

  async function loadChapterSuggestions(): Promise<void> {
    const chapterId = deps.openId()
    if (chapterId === null) return
    if (state.chapterId !== chapterId) {
      state.chapterId = chapterId
      state.items = []
      knownNames.clear()
    }
    try {
      const { items } = await calls.listChapterSuggestions(chapterId)
      if (!isOpen(chapterId)) return
      state.items = items
      for (const s of items) if (s.suggested_name) knownNames.add(s.suggested_name)
      if (items.length > 0 && !toasted.has(chapterId)) {
        toasted.add(chapterId)
        toast.info(`本章发现 ${items.length} 处可标记引用 — 点工具栏「${items.length} 处可标记」按钮查看`, FIRST_LOAD_TOAST_MS)
      }
    } catch (error) {
      warn('loading reference suggestions failed', error)
    }
  }

  function scheduleMentionScan(): void {
    const chapterId = deps.openId()
    if (chapterId === null || chapterId !== schedule.chapterId) return
    schedule.afterSave(deps.contentLength())
  }

  /** Answers whether a scan ran to its end. */
  async function runMentionScan(): Promise<boolean> {
    const chapterId = deps.openId()
    if (chapterId === null || state.scanning) return false
    state.scanning = true
    try {
      const { added } = await calls.aiScanMentions(chapterId)
      if (!isOpen(chapterId)) return false
      schedule.scanned(chapterId, deps.contentLength())
      if (added > 0) {
        toast.info(`AI 又发现 ${added} 处可标记引用`)
        await loadChapterSuggestions()
      }
      return true
    } catch (error) {
      warn('mention scan failed', error)
      return false
    } finally {
      state.scanning = false
    }
  }

  async function rescan(): Promise<void> {
    const chapterId = deps.openId()
    if (state.scanning) return
    const done = await runMentionScan()
    if (done && chapterId !== null && isOpen(chapterId) && state.items.length === 0) toast.info('AI 没发现额外的引用建议')
  }

  function targetOf(group: SuggestionGroup): ReferenceTarget {
    return { name: group.suggested_name, id: group.setting_id!, type: group.setting_type, count: group.items.length }
  }

  /** The edit is made and the chapter dirtied before any call, so a switch meanwhile cannot cross them. */
  function mark(targets: ReferenceTarget[]): Map<ReferenceTarget, number> | null {
    const editor = deps.editor()
    if (!editor || editor.isDestroyed) return null
    const counts = markReferences(editor, targets, knownNames)
    if ([...counts.values()].some((n) => n > 0)) deps.markChapterDirty()
    return counts
  }

  async function markSuggestionGroup(group: SuggestionGroup): Promise<void> {
    if (!group.setting_id || state.busy) return
    state.busy = true
    try {
      const target = targetOf(group)
      const found = mark([target])?.get(target) ?? 0
      const name = group.suggested_name
      if (found === 0) {
        toast.warning(`没找到「${name}」可标记的位置 — 可能你已经手动改过`)
        return
      }
      const ids = group.items.map((s) => s.id)
      const k = ids.length
      try {
        await calls.batchSuggestions(ids, 'accept')
      } catch (error) {
        toast.error(`批量标记失败：${errorText(error)}`)
        return
      }
      remove(ids)
      toast.success(`已标记 ${found} 处「${name}」${found < k ? `（剩 ${k - found} 处没找到位置）` : ''}`)
    } finally {
      state.busy = false
    }
  }

  async function markAllSuggestions(): Promise<void> {
    if (state.busy) return
    const groups = groupSuggestions(state.items).filter((g) => g.setting_id)
    if (groups.length === 0) return
    state.busy = true
    try {
      const targets = groups.map(targetOf)
      const counts = mark(targets)
      if (!counts) return
      const total = [...counts.values()].reduce((a, b) => a + b, 0)
      const ids = groups.flatMap((g) => g.items.map((s) => s.id))
      try {
        await calls.batchSuggestions(ids, 'accept')
      } catch (error) {
        toast.error(`一键全标失败：${errorText(error)}`)
        return
      }
      remove(ids)
      toast.success(`已标记 ${total} 处引用`)
    } finally {
      state.busy = false
    }
  }

  async function ignoreSuggestionGroup(group: SuggestionGroup): Promise<void> {
    if (state.busy) return
    state.busy = true
    const ids = group.items.map((s) => s.id)
    try {
      await calls.batchSuggestions(ids, 'ignore')
      remove(ids)
      toast.success(`已忽略 ${ids.length} 处「${group.suggested_name}」`)
    } catch (error) {
      toast.error(`批量忽略失败：${errorText(error)}`)
    } finally {
      state.busy = false
    }
  }

  async function ignoreAllSuggestions(): Promise<void> {
    if (state.busy || state.items.length === 0) return
    const n = state.items.length
    const ok = await deps.dialogs.confirm({
      title: `全部忽略 ${n} 处建议？`,
      content: '所有 pending 建议会被标为已忽略，包括未建档的。下次扫描如果还出现会重新提建议。',
      positiveText: '确定',
      negativeText: '取消',
    })
    if (!ok || state.busy) return
    state.busy = true
    const ids = state.items.map((s) => s.id)
    try {
      await calls.batchSuggestions(ids, 'ignore')
      remove(ids)
      toast.success(`已忽略 ${ids.length} 处`)
    } catch (error) {
      toast.error(`批量忽略失败：${errorText(error)}`)
    } finally {
      state.busy = false
    }
  }

  async function ignoreOne(suggestion: ChapterSuggestion): Promise<void> {
    try {
      await calls.ignoreSuggestion(suggestion.id)
      remove([suggestion.id])
    } catch (error) {
      toast.error(`忽略失败：${errorText(error)}`)
    }
  }

  /** The page is left: no timer outlives it. */
  function dispose(): void {
    schedule.cancel()
  }

  return {
    state,
    groups: () => groupSuggestions(state.items),
    loadChapterSuggestions,
    scheduleMentionScan,
    resetMentionScan,
    runMentionScan,
    rescan,
    markSuggestionGroup,
    markAllSuggestions,
    ignoreSuggestionGroup,
    ignoreAllSuggestions,
    ignoreOne,
    dispose,
  }
}

export type Suggestions = ReturnType<typeof createSuggestions>
