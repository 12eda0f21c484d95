import { computed, onBeforeUnmount, onMounted, provide, reactive, ref, watch } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import { getBookStructure, getChapter, updateChapter } from '@/api/chapters'
import { countChars } from '@/markdown'
import { useDialogService } from '@/services/dialog'
import { useToast } from '@/services/toast'
import { useSprintStore } from '@/stores/sprint'
import { ChapterSession } from './chapterSession'
import { clockText, codePoints } from './clock'
import { EDITOR_FEATURE_HOOKS, EDITOR_PAGE_OPS, isComposing, type EditorFeatureHooks, type EditorPageOps } from './pageOps'
import { totalChapters } from './structure'

const DISPLAYED_COUNT_DELAY_MS = 1_500
const CLOCK_REFRESH_MS = 30_000

function routeNumber(value: unknown): number | null {
  const raw = Array.isArray(value) ? value[0] : value
  if (raw === undefined || raw === null || raw === '') return null
  const n = Number(raw)
  return Number.isFinite(n) ? n : null
}

/** The route params of the editor page, handed over as its props. */
export interface EditorPageProps {
  bookId?: string | number
  chapterId?: string | number
}

/** The editor page's state and wiring: route, lifecycle, window listeners and the page operations. */
export function useEditorPage(props: EditorPageProps) {
  const route = useRoute()
  const router = useRouter()
  const toast = useToast()
  const dialogs = useDialogService()
  const featureHooks: EditorFeatureHooks = {}

  const session = new ChapterSession({
    calls: { getBookStructure, getChapter, updateChapter },
    toast,
    dialogs,
    hooks: {
      chapterOpened: (chapter) => {
        featureHooks.resetMentionScan?.((chapter.content ?? '').length)
        featureHooks.loadChapterSuggestions?.()
      },
      chapterSaved: () => {
        featureHooks.loadChapterSuggestions?.()
        featureHooks.scheduleMentionScan?.()
      },
    },
  })
  const s = session.state

  const dockCollapsed = ref(false)
  const selectionCount = ref(0)
  const contextMenu = reactive({ visible: false, x: 0, y: 0, text: '', hasSelection: false })
  const clock = ref(clockText(new Date()))

  // A running room counts what is written in any chapter.
  const sprint = useSprintStore()
  watch(
    () => [s.openId, s.content] as const,
    ([id, text]) => {
      if (id !== null) sprint.bumpFromText(`editor:${id}`, text)
    },
  )

  const liveCount = computed(() => countChars(s.content))
  const displayedCount = ref(0)
  let countTimer: ReturnType<typeof setTimeout> | null = null
  watch(liveCount, (n) => {
    if (countTimer !== null) clearTimeout(countTimer)
    countTimer = setTimeout(() => {
      countTimer = null
      displayedCount.value = n
    }, DISPLAYED_COUNT_DELAY_MS)
  })

  const bookName = computed(() => s.structure?.book.name || '—')
  const bookWords = computed(() => s.structure?.book.words_count ?? 0)
  const chapterTotal = computed(() => totalChapters(s.structure))
  const cursorText = computed(() => s.content.slice(-1_500))

  function closeContextMenu(): void {
    if (contextMenu.visible) contextMenu.visible = false
  }

  const ops: EditorPageOps = {
    openChapter: (id) => session.openChapter(id),
    markChapterDirty: () => session.markChapterDirty(),
    saveChapter: (silent = false) => session.saveChapter(silent),
    loadStructure: () => session.loadStructure(),
    closeContextMenu,
    session,
  }
  provide(EDITOR_PAGE_OPS, ops)
  provide(EDITOR_FEATURE_HOOKS, featureHooks)

  function onSelectionChange(text: string): void {
    selectionCount.value = text ? codePoints(text) : 0
  }

  function onKeydown(event: KeyboardEvent): void {
    if (isComposing(event)) return
    const mod = event.ctrlKey || event.metaKey
    // By the produced character, so Ctrl+Shift+S ("S") is no save; Caps Lock gives "S" without Shift.
    if (mod && event.key.toLowerCase() === 's' && !event.shiftKey) {
      event.preventDefault()
      void session.saveChapter(false)
    }
  }

  // Text that no stored draft holds (storage full) must not go with a reload or a closed window unasked.
  const onBeforeUnload = (event: BeforeUnloadEvent) => {
    if (!session.hasUnprotectedWork()) return
    event.preventDefault()
    event.returnValue = ''
  }
  const onPageHide = () => session.flushDrafts()

  const onWindowClick = () => closeContextMenu()
  const onWindowScroll = () => closeContextMenu()
  let clockTimer: ReturnType<typeof setInterval> | null = null

  onMounted(async () => {
    clockTimer = setInterval(() => (clock.value = clockText(new Date())), CLOCK_REFRESH_MS)
    window.addEventListener('keydown', onKeydown)
    window.addEventListener('click', onWindowClick)
    window.addEventListener('scroll', onWindowScroll, true)
    window.addEventListener('beforeunload', onBeforeUnload)
    window.addEventListener('pagehide', onPageHide)
    const bookId = routeNumber(props.bookId) ?? 0
    const result = await session.start(bookId, routeNumber(props.chapterId))
    if (session.isDisposed || route.name !== 'editor' || s.bookId !== bookId) return
    if (result.replaceRoute) {
      const params: Record<string, string> = { bookId: String(bookId) }
      if (result.chapterId !== null) params.chapterId = String(result.chapterId)
      await router.replace({ name: 'editor', params })
    }
  })

  // Another book while the page stays: the chapter id alone is read only at mount.
  watch(
    () => props.bookId,
    (value, old) => {
      if (route.name !== 'editor' || session.isDisposed || value === old) return
      void session.switchBook(routeNumber(value) ?? 0)
    },
  )

  onBeforeUnmount(() => {
    if (clockTimer !== null) clearInterval(clockTimer)
    window.removeEventListener('keydown', onKeydown)
    window.removeEventListener('click', onWindowClick)
    window.removeEventListener('scroll', onWindowScroll, true)
    void session.dispose().then(() => {
      // The session keeps retrying what no draft holds after the page is gone; so does the question.
      if (session.hasUnprotectedWork()) return
      window.removeEventListener('beforeunload', onBeforeUnload)
      window.removeEventListener('pagehide', onPageHide)
    })
  })

  return {
    session,
    s,
    ops,
    featureHooks,
    dockCollapsed,
    selectionCount,
    contextMenu,
    clock,
    liveCount,
    displayedCount,
    bookName,
    bookWords,
    chapterTotal,
    cursorText,
    onSelectionChange,
  }
}
