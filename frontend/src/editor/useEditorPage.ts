import { computed, onBeforeUnmount, onMounted, provide, reactive, ref, shallowRef, watch } from 'vue'
import { useRoute, useRouter } from 'vue-router'
import {
  createChapter,
  createVolume,
  deleteChapter,
  deleteVolume,
  getBookStructure,
  getChapter,
  reorderStructure,
  updateChapter,
  updateVolume,
} from '@/api/chapters'
import { notebook } from '@/api/notebook'
import { failureText } from '@/errors'
import { countChars, type SettingRefPayload } from '@/markdown'
import { useDialogService } from '@/services/dialog'
import { useToast } from '@/services/toast'
import { stripMarkdown, useShareCard } from '@/share/useShareCard'
import { SHORTCUT_LABELS } from '@/shortcuts'
import { useAuthStore } from '@/stores/auth'
import { useSprintStore } from '@/stores/sprint'
import { SAMPLE_UNITS as SPRINT_SAMPLE_UNITS } from '@/rooms/wordCount'
import { useUiStore } from '@/stores/ui'
import { ChapterSession } from './chapterSession'
import { longImageOf, menuPosition, offersShareCard, shareCardOf } from './chapterExport'
import { createChapterTarget } from './chapterTarget'
import { clockText, codePoints } from './clock'
import type { DockLive, ToolDockTabProps } from './dockProps'
import type { TabInsertRequest, TextStamp } from './tabInsert'
import { handleEditorKey } from './keys'
import { EDITOR_FEATURE_HOOKS, EDITOR_PAGE_OPS, type EditorFeatureHooks, type EditorPageOps } from './pageOps'
import {
  ACTIVITY_TICK_MS,
  activityTick,
  DISPLAYED_COUNT_DELAY_MS,
  exportNames,
  mascotContextOf,
  newCounters,
  noteLiveCount,
} from './sessionStats'
import { findChapter, totalChapters } from './structure'
import { createTreeActions } from './treeActions'
import { installUnloadGuard } from './unloadGuard'
import { frameThrottle } from '@/components/editor/frameThrottle'
import { NEW_BOOK_QUERY, routeNumber } from '@/router/params'

const CLOCK_REFRESH_MS = 30_000
const CURSOR_TEXT_CHARS = 1_500

/** What the page shows of the editor's per-keystroke state. */
export interface EditorTick {
  displayedCount: number
  sessionWords: number
  activeSeconds: number
  idleSeconds: number
  /** The chapter's last 1,500 characters, for the dock's AI tabs. */
  cursorText: string
}

/** Why a tab's text did not go in; the tab keeps it. */
export const TAB_INSERT_TEXT = {
  noChapter: '请先打开一章',
  moved: '未插入：章节已切换或正文已更换，内容仍保留在面板中',
  noEditor: '未插入：编辑器尚未就绪，内容仍保留在面板中',
} as const
const DRAFT_WRITE_DELAY_MS = 500

/** The route params of the editor page, handed over as its props. */
export interface EditorPageProps {
  bookId?: string | number
  chapterId?: string | number
}

/** What the page needs of the rich-text editor for the context menu's clipboard items. */
export interface EditorHandle {
  replaceSelection(text: string): void
  insertAtCursor(text: string): void
  insertSettingRef(ref: SettingRefPayload): boolean
  /** Paragraphs at the document's end through the editor, so its cursor, undo and previews stay. */
  appendAtEnd(text: string): boolean
}

/** The editor page's state and wiring: route, lifecycle, window listeners and the page operations. */
export function useEditorPage(props: EditorPageProps) {
  const route = useRoute()
  const router = useRouter()
  const toast = useToast()
  const dialogs = useDialogService()
  const ui = useUiStore()
  const sprint = useSprintStore()
  const auth = useAuthStore()
  const share = useShareCard(toast)
  const featureHooks: EditorFeatureHooks = {}

  // Plain numbers: a keystroke changes them, and only the frame's tick below shows them.
  const counters = newCounters(Date.now())
  let displayed = 0

  const session = new ChapterSession({
    calls: { getBookStructure, getChapter, updateChapter },
    toast,
    dialogs,
    // A whole chapter into storage on every keystroke is most of a keystroke's cost in a long chapter.
    draftDelayMs: DRAFT_WRITE_DELAY_MS,
    hooks: {
      chapterOpened: (chapter) => {
        // Opening adds nothing to the session, and the loaded text's count shows at once.
        const count = countChars(chapter.content ?? '')
        counters.baseline = count
        displayed = count
        publish()
        featureHooks.resetMentionScan?.((chapter.content ?? '').length)
        featureHooks.loadChapterSuggestions?.()
        // Loaded text is nobody's writing in a running room.
        sprint.setBaseline(`editor:${chapter.id}`, chapter.content ?? '')
      },
      // A restored draft holds what was written (and reported) before: it is no new writing.
      textReplaced: (chapterId, content) => sprint.setBaseline(`editor:${chapterId}`, content),
      chapterSaved: () => {
        featureHooks.loadChapterSuggestions?.()
        featureHooks.scheduleMentionScan?.()
      },
      beforeHandOver: () => {
        countPendingText()
        featureHooks.beforeHandOver?.()
      },
    },
  })
  const s = session.state

  const dockCollapsed = ref(false)
  const selectionCount = ref(0)
  const contextMenu = reactive({ visible: false, x: 0, y: 0, text: '', hasSelection: false })
  const clock = ref(clockText(new Date()))
  const editorHandle = shallowRef<(() => EditorHandle | null) | null>(null)

  const text = session.text

  const snapshot = (): EditorTick => ({
    displayedCount: displayed,
    sessionWords: counters.sessionWords,
    activeSeconds: counters.activeSeconds,
    idleSeconds: counters.idleSeconds,
    cursorText: text.tail(CURSOR_TEXT_CHARS),
  })
  /** The editor's figures for the page: replaced at most once a frame while the author types. */
  const tick = shallowRef<EditorTick>(snapshot())
  function publish(): void {
    tick.value = snapshot()
  }
  const displayedCount = computed(() => tick.value.displayedCount)
  /** The live count, from the editor's blocks: nothing counts the whole chapter again on a keystroke. */
  const liveCount = computed(() => {
    void text.version.value
    return text.figures().chars
  })
  let countTimer: ReturnType<typeof setTimeout> | null = null
  let lastLive = text.figures().chars
  function liveCountChanged(n: number): void {
    noteLiveCount(counters, n)
    // The timer carries the chapter and count of its change: a quick switch cannot cross them.
    const id = s.openId
    if (countTimer !== null) clearTimeout(countTimer)
    countTimer = setTimeout(() => {
      countTimer = null
      if (s.openId === id) {
        displayed = n
        publish()
      }
      const entry = id === null ? null : findChapter(s.structure, id)
      if (entry) entry.words_count = n
    }, DISPLAYED_COUNT_DELAY_MS)
  }

  /**
   * The text's changes are counted once a frame, with the figures of its latest version: the editor
   * converts the blocks a keystroke touched when they are asked for here, not inside the keystroke.
   * Every change of the open chapter's text feeds a running writing room, with its count.
   */
  function countText(): void {
    const id = s.openId
    const figures = text.figures()
    if (figures.chars !== lastLive) {
      lastLive = figures.chars
      liveCountChanged(figures.chars)
    }
    if (id !== null) sprint.bumpFromText(`editor:${id}`, { units: figures.units, sample: () => text.sample(SPRINT_SAMPLE_UNITS) })
    publish()
  }
  const textFrame = frameThrottle(countText)
  watch([() => s.openId, text.version], () => textFrame.schedule())
  /** A change still waiting for its frame is counted now, for the chapter it was made in. */
  function countPendingText(): void {
    if (textFrame.pending()) {
      textFrame.cancel()
      countText()
    }
  }

  const bookName = computed(() => s.structure?.book.name || '—')
  const bookWords = computed(() => s.structure?.book.words_count ?? 0)
  const chapterTotal = computed(() => totalChapters(s.structure))
  const cursorText = computed(() => tick.value.cursorText)
  const mascotContext = computed(() => mascotContextOf(tick.value))
  /** What the dock shows of the typing: its own reference, so a keystroke renders the figures, not the dock. */
  const dockLive = computed<DockLive>(() => ({
    chapterWords: tick.value.displayedCount,
    sessionWords: tick.value.sessionWords,
    activeSeconds: tick.value.activeSeconds,
    idleSeconds: tick.value.idleSeconds,
    cursorText: cursorText.value,
  }))
  const dockProps = computed<Omit<ToolDockTabProps, 'entityType'>>(() => ({
    bookId: s.bookId,
    chapterId: session.shownChapterId(),
    totalWords: bookWords.value,
    totalChapters: chapterTotal.value,
    chapterTarget: s.target,
    live: dockLive,
  }))

  const target = createChapterTarget(session, updateChapter, toast)
  watch(() => s.openId, target.chapterChanged)

  const tree = createTreeActions({
    session,
    calls: { createChapter, createVolume, updateVolume, deleteVolume, deleteChapter, reorderStructure },
    toast,
    dialogs,
    replaceRoute: (chapterId) => {
      if (route.name !== 'editor') return Promise.resolve()
      const params: Record<string, string> = { bookId: String(s.bookId) }
      if (chapterId !== null) params.chapterId = String(chapterId)
      return router.replace({ name: 'editor', params })
    },
  })

  function closeContextMenu(): void {
    if (contextMenu.visible) contextMenu.visible = false
  }

  function markChapterDirty(): void {
    counters.lastEdit = Date.now()
    session.markChapterDirty()
  }

  const ops: EditorPageOps = {
    openChapter: (id) => session.openChapter(id),
    markChapterDirty,
    saveChapter: (silent = false) => session.saveChapter(silent),
    loadStructure: () => session.loadStructure(),
    closeContextMenu,
    openTargetDialog: () => target.open(),
    contextMenuText: () => contextMenu.text,
    session,
  }
  provide(EDITOR_PAGE_OPS, ops)
  provide(EDITOR_FEATURE_HOOKS, featureHooks)

  // ---- tool dock ----

  /**
   * A tab's text goes to the end of the chapter the editor shows, never to wherever the cursor
   * happens to be. It goes in as an edit of the editor, so the change event marks the chapter dirty.
   * Answers whether it went in (the request hears it too); where it cannot, a toast says why and
   * the tab keeps its text.
   */
  function insertFromTab(text: string, request?: TabInsertRequest): boolean {
    const went = appendTabText(text, request?.madeFor)
    request?.settled(went)
    return went
  }

  function appendTabText(text: string, madeFor: TextStamp | undefined): boolean {
    if (!text) return false
    const shown = session.shownChapterId()
    if (shown === null) {
      toast.warning(TAB_INSERT_TEXT.noChapter)
      return false
    }
    if (madeFor && (madeFor.chapterId !== shown || (madeFor.generation !== undefined && madeFor.generation !== session.textGeneration))) {
      toast.warning(TAB_INSERT_TEXT.moved)
      return false
    }
    const editor = editorHandle.value?.()
    if (!editor?.appendAtEnd(text)) {
      toast.warning(TAB_INSERT_TEXT.noEditor)
      return false
    }
    toast.success(`已插入到章末（${codePoints(text)} 字）`)
    return true
  }

  function insertRefFromTab(ref: SettingRefPayload): void {
    const editor = editorHandle.value?.()
    if (!editor) return
    if (!editor.insertSettingRef({ id: ref.id, type: ref.type, name: ref.name })) return
    markChapterDirty()
    toast.success(`已插入引用「${ref.name}」`)
  }

  function onSelectionChange(text: string): void {
    selectionCount.value = text ? codePoints(text) : 0
  }

  function onKeydown(event: KeyboardEvent): void {
    handleEditorKey(event, {
      save: () => void session.saveChapter(false),
      toggleFocus: () => ui.toggleFocus(),
      expandDock: () => (dockCollapsed.value = false),
      minimalMode: () => ui.minimalMode,
      exitMinimal: () => void ui.exitMinimal(),
      hooks: featureHooks,
    })
  }

  // ---- context menu ----

  function openContextMenu(event: MouseEvent): void {
    event.preventDefault()
    const text = (window.getSelection()?.toString() ?? '').trim()
    const at = menuPosition(event.clientX, event.clientY, window.innerWidth, window.innerHeight)
    Object.assign(contextMenu, { visible: true, x: at.x, y: at.y, text, hasSelection: text !== '' })
    holdMenuThroughCaretScroll()
    featureHooks.contextMenuOpened?.()
  }

  async function copySelection(): Promise<void> {
    const text = contextMenu.text
    closeContextMenu()
    try {
      await navigator.clipboard.writeText(text)
    } catch {
      // A refused clipboard changes nothing.
    }
  }

  async function cutSelection(): Promise<void> {
    const text = contextMenu.text
    closeContextMenu()
    try {
      await navigator.clipboard.writeText(text)
    } catch {
      return
    }
    editorHandle.value?.()?.replaceSelection('')
  }

  async function pasteClipboard(): Promise<void> {
    closeContextMenu()
    let text: string
    try {
      text = await navigator.clipboard.readText()
    } catch {
      toast.warning(`请用 ${SHORTCUT_LABELS.paste} 粘贴（浏览器不允许 JS 读剪贴板）`)
      return
    }
    if (text) editorHandle.value?.()?.insertAtCursor(text)
  }

  async function addQuickNote(): Promise<void> {
    const text = contextMenu.text
    closeContextMenu()
    if (!text) return
    try {
      await notebook.createQuickNote({ content: text, book_id: s.bookId || null, source: 'editor_selection' })
      toast.success(`已加入闪念（${codePoints(text)} 字）`)
    } catch (error) {
      toast.error(failureText('加入闪念', error))
    }
  }

  function polishSelection(): void {
    featureHooks.openPolish?.()
  }

  // ---- export ----

  const bookTitle = () => s.structure?.book.name || null
  const authorName = () => auth.user?.name ?? ''

  async function exportText(): Promise<void> {
    if (s.openId === null) return
    await share.saveText(stripMarkdown(s.content), exportNames(s.title).text)
  }

  async function exportLongImage(): Promise<void> {
    if (s.openId === null || share.busy.value) return
    const { options, fileName } = longImageOf({
      title: s.title,
      plainText: stripMarkdown(s.content),
      liveCount: liveCount.value,
      bookName: bookTitle(),
      author: authorName(),
    })
    await share.saveImage(options, fileName)
  }

  async function exportShareCard(): Promise<void> {
    const text = contextMenu.text
    closeContextMenu()
    if (!offersShareCard(text)) return
    const card = shareCardOf(text, { title: s.title, bookName: bookTitle(), author: authorName() })
    await share.saveImage(card.options, card.fileName)
  }

  // ---- window ----

  let removeUnloadGuard = () => {}

  const onWindowClick = () => closeContextMenu()
  // The right-click itself moves the caret, and the editor may scroll it into view: that scroll is
  // dispatched by the next frame. Only scrolls after it close the menu.
  let menuHold = 0
  function holdMenuThroughCaretScroll(): void {
    const hold = ++menuHold
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (hold === menuHold) menuHold = 0
      }),
    )
  }
  const onWindowScroll = () => {
    if (menuHold === 0) closeContextMenu()
  }
  let clockTimer: ReturnType<typeof setInterval> | null = null
  let tickTimer: ReturnType<typeof setInterval> | null = null

  onMounted(async () => {
    const now = Date.now()
    counters.lastTick = now
    counters.lastEdit = now
    clockTimer = setInterval(() => (clock.value = clockText(new Date())), CLOCK_REFRESH_MS)
    tickTimer = setInterval(() => {
      counters.lastEdit = Math.max(counters.lastEdit, s.lastEditAt)
      activityTick(counters, Date.now())
      publish()
    }, ACTIVITY_TICK_MS)
    window.addEventListener('keydown', onKeydown)
    window.addEventListener('click', onWindowClick)
    window.addEventListener('scroll', onWindowScroll, true)
    removeUnloadGuard = installUnloadGuard(session)
    const bookId = routeNumber(props.bookId) ?? 0
    const newBook = route.query[NEW_BOOK_QUERY] === '1'
    const result = await session.start(bookId, routeNumber(props.chapterId))
    if (session.isDisposed || route.name !== 'editor' || s.bookId !== bookId) return
    if (result.replaceRoute || newBook) {
      // The new-book mark leaves the address at once, so a reload never makes a second chapter.
      const params: Record<string, string> = { bookId: String(bookId) }
      if (result.chapterId !== null) params.chapterId = String(result.chapterId)
      await router.replace({ name: 'editor', params })
    }
    if (newBook && result.chapterId === null && s.structure && totalChapters(s.structure) === 0) {
      await tree.addChapter()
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
    countPendingText()
    if (clockTimer !== null) clearInterval(clockTimer)
    if (tickTimer !== null) clearInterval(tickTimer)
    window.removeEventListener('keydown', onKeydown)
    window.removeEventListener('click', onWindowClick)
    window.removeEventListener('scroll', onWindowScroll, true)
    // Minimal mode without its page would leave a small frameless pane with no way back.
    if (ui.minimalMode) void ui.exitMinimal()
    void session.dispose().then(() => {
      // The session keeps retrying what no draft holds after the page is gone; so does the question.
      if (!session.hasUnprotectedWork()) removeUnloadGuard()
    })
  })

  return {
    session,
    s,
    ops,
    ui,
    featureHooks,
    dockCollapsed,
    selectionCount,
    contextMenu,
    clock,
    liveCount,
    displayedCount,
    tick,
    counters,
    mascotContext,
    dockProps,
    bookName,
    bookWords,
    chapterTotal,
    cursorText,
    target,
    tree,
    share,
    editorHandle,
    onSelectionChange,
    insertFromTab,
    insertRefFromTab,
    openContextMenu,
    copySelection,
    cutSelection,
    pasteClipboard,
    addQuickNote,
    polishSelection,
    exportText,
    exportLongImage,
    exportShareCard,
  }
}
