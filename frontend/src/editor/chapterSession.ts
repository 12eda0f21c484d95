import axios from 'axios'
import { reactive } from 'vue'
import type {
  BookStructure,
  Chapter,
  ChapterConflict,
  ChapterSaveResult,
  ChapterSummary,
  ChapterUpdateFields,
} from '@/api/chapters'
import { AuthorError, errorText, failureText, MalformedAnswerError } from '@/errors'
import type { Choice, ChoiceOptions } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { AutosaveTimer } from './autosaveTimer'
import { draftQuestionText, offerDrafts } from './draftOffer'
import {
  draftHolds,
  localDraftStore,
  withMemoryFallback,
  withSetAside,
  type ChapterDraft,
  type DraftStore,
  type FallbackDraftStore,
} from './drafts'
import { ChapterText } from './chapterText'
import { SaveQueue } from './saveQueue'
import { AUTOSAVE_DELAY_MS, RETRY_FIRST_MS, RETRY_MAX_MS, SAVED_TO_IDLE_MS, UNTITLED_CHAPTER, type SaveState } from './saveStatus'
import { chaptersInOrder, findChapter, orderOnto } from './structure'

/** The chapter calls the session needs; the page passes the `chapters` module. */
export interface ChapterCalls {
  getBookStructure(bookId: number): Promise<BookStructure>
  getChapter(chapterId: number): Promise<Chapter>
  updateChapter(chapterId: number, fields: ChapterUpdateFields): Promise<ChapterSaveResult>
}

export interface ChapterTab {
  id: number
  name: string
  /** The chapter has changes that are not saved yet. */
  dirty: boolean
}

/** Where subsystems beside the save machinery hear about opened and saved chapters. */
export interface SessionHooks {
  /** A chapter was loaded into the editor (before its draft check). */
  chapterOpened?(chapter: Chapter): void
  /** A save of the open chapter succeeded. */
  chapterSaved?(chapterId: number): void
  /**
   * The editor's text is about to change hands: another chapter, a closed chapter or tab, another
   * book, the remote version, a restored draft, the page's end. Work bound to the text stops here.
   */
  beforeHandOver?(): void
  /** The open chapter's text was replaced by one the author did not type here: a restored draft, the remote version. */
  textReplaced?(chapterId: number, content: string): void
}

export interface SessionDeps {
  calls: ChapterCalls
  toast: ToastService
  dialogs: { choose(options: ChoiceOptions): Promise<Choice> }
  drafts?: DraftStore
  now?: () => number
  /**
   * Edits within this many ms go into one draft write (0: every edit is written at once). Whatever
   * reads or changes drafts, saves, switches chapters or leaves the page writes the pending one first.
   */
  draftDelayMs?: number
  hooks?: SessionHooks
}

export const CONFLICT_TITLE = '远端已被修改'
export const DRAFT_TITLE = '发现未上传的本地草稿'
export const STORAGE_WARNING = '本地草稿无法写入（存储已满或不可用），请留意保存状态'

interface Sent {
  title: string
  content: string
}

function conflictOf(error: unknown): ChapterConflict | null {
  if (error && typeof error === 'object' && 'conflict' in error) {
    const c = (error as { conflict: unknown }).conflict
    return (c && typeof c === 'object' ? c : {}) as ChapterConflict
  }
  return null
}

/** A chapter the service no longer has: HTTP 404 or an envelope code 404. */
export function isNotFound(error: unknown): boolean {
  if (axios.isAxiosError(error)) {
    if (error.response?.status === 404) return true
    const code = (error.response?.data as { code?: unknown } | undefined)?.code
    return code === 404
  }
  return !!error && typeof error === 'object' && (error as { code?: unknown }).code === 404
}

const saveName = (title: string) => title.trim() || UNTITLED_CHAPTER

function sameText(c: ChapterConflict, sent: Sent): boolean {
  return typeof c.remote_content === 'string' && c.remote_content === sent.content && c.remote_name === saveName(sent.title)
}

export function conflictText(c: ChapterConflict): string {
  return `这一章被另一台设备改过（${Number(c.remote_words_count) || 0} 字）。`
}

/** The draft question; it speaks of a newer cloud version when the service's stamp moved on since the draft's. */
export function draftQuestion(draft: ChapterDraft, loadedStamp: string | null, nowMs: number): string {
  return draftQuestionText('这一章', draft, loadedStamp, nowMs)
}

/**
 * The open chapter of one editor page with its tabs, its save state machine and its drafts.
 * Every edit is in the draft before anything else happens; a draft goes away only when a save
 * confirmed exactly the text it holds, or when the author chose the service's version.
 */
export class ChapterSession {
  /** The open chapter's Markdown: the editor's while one holds it, read (and joined) only when asked. */
  readonly text = new ChapterText()
  readonly state = reactive({
    bookId: 0,
    structure: null as BookStructure | null,
    /** The last structure load failed and there is none to show. */
    structureFailed: false,
    /** `errorText` of that failure, for the tree's failure block. */
    structureFailure: '',
    openId: null as number | null,
    entry: null as ChapterSummary | null,
    title: '',
    content: this.text.content,
    stamp: null as string | null,
    target: 0,
    tabs: [] as ChapterTab[],
    saveState: 'idle' as SaveState,
    lastEditAt: 0,
    /** An open or switch is waiting for saves or a load. */
    switching: false,
  })

  private readonly calls: ChapterCalls
  private readonly toast: ToastService
  private readonly dialogs: SessionDeps['dialogs']
  private readonly drafts: FallbackDraftStore
  /** The store itself, for the deferred write; everything else goes through `drafts`, which writes it first. */
  private readonly rawDrafts: FallbackDraftStore
  private readonly draftDelayMs: number
  /** The open chapter has edits whose draft write is still to come. */
  private pendingDraft: number | null = null
  private draftTimer: ReturnType<typeof setTimeout> | null = null
  private lastDraftWrite = Number.NEGATIVE_INFINITY
  private readonly now: () => number
  private readonly hooks: SessionHooks

  private readonly autosave = new AutosaveTimer(AUTOSAVE_DELAY_MS, () => void this.saveChapter(false))
  /** A request's `silent` says whether success goes without a toast; a waiting pair is silent only if both are. */
  private readonly saves = new SaveQueue<boolean>({
    run: (silent) => this.runSave(silent),
    // Only work that is still unsaved goes out again; a failed or refused save waits for the next edit.
    stillWanted: () => this.state.openId !== null && this.state.saveState === 'dirty',
    merge: (held, joining) => held && joining,
  })
  private savedGeneration = 0
  private openSeq = 0
  private handOvers = 0
  private structureSeq = 0
  private bookSeq = 0
  private storageWarned = false
  /** The open chapter is being deleted: no save may bring it back. */
  private savesHeld = false
  private disposed = false
  private retryTimer: ReturnType<typeof setTimeout> | null = null
  private retryAttempts = 0
  private retrying = false
  /** Chapters not open whose retried save met a conflict: their text waits for the author at the next opening. */
  private readonly retryBlocked = new Set<number>()
  /** Per chapter, the last text sent whose answer never came back confirmed (it may have been committed). */
  private readonly unconfirmed = new Map<number, Sent>()
  /** The draft question of the last opening, for callers that want to wait for its answer. */
  draftCheck: Promise<void> = Promise.resolve()

  constructor(deps: SessionDeps) {
    this.calls = deps.calls
    this.toast = deps.toast
    this.dialogs = deps.dialogs
    this.rawDrafts = withMemoryFallback(deps.drafts ?? localDraftStore)
    this.drafts = settledFirst(this.rawDrafts, () => this.settleDraft())
    this.draftDelayMs = deps.draftDelayMs ?? 0
    this.now = deps.now ?? (() => Date.now())
    this.hooks = deps.hooks ?? {}
  }

  get isDisposed(): boolean {
    return this.disposed
  }

  /** Typed text that no stored draft holds: leaving the page now would lose it. */
  hasUnprotectedWork(): boolean {
    return this.drafts.holdsVolatile()
  }

  /** The page is going away: one more try to put what only memory holds into storage. */
  flushDrafts(): void {
    this.drafts.flush()
  }

  // ---- page start, book switch, page end ----

  /** Mount: the structure, then the route's chapter or the first one. Answers the chapter id the route should show. */
  async start(bookId: number, routeChapterId: number | null): Promise<{ replaceRoute: boolean; chapterId: number | null }> {
    this.state.bookId = bookId
    await this.loadStructure()
    if (this.disposed) return { replaceRoute: false, chapterId: routeChapterId }
    const structure = this.state.structure
    if (!structure) {
      // Without a structure nothing says the route's chapter is wrong; try it as it stands.
      if (routeChapterId !== null) await this.openChapter(routeChapterId)
      return { replaceRoute: false, chapterId: routeChapterId }
    }
    const list = chaptersInOrder(structure)
    if (routeChapterId !== null && list.some((c) => c.id === routeChapterId)) {
      await this.openChapter(routeChapterId)
      return { replaceRoute: false, chapterId: routeChapterId }
    }
    const first = list[0]
    if (first) {
      await this.openChapter(first.id)
      return { replaceRoute: routeChapterId !== null && routeChapterId !== first.id, chapterId: first.id }
    }
    return { replaceRoute: routeChapterId !== null, chapterId: null }
  }

  /** Another book in the route: save what is unsaved, empty the tabs, load the new book's structure. */
  async switchBook(bookId: number): Promise<void> {
    this.handOver()
    const seq = ++this.bookSeq
    this.openSeq++
    await this.leaveChapter()
    if (seq !== this.bookSeq || this.disposed) return
    this.state.tabs = []
    this.closeChapter()
    this.state.bookId = bookId
    this.state.structure = null
    this.state.structureFailed = false
    await this.loadStructure()
  }

  /** Page end: no timer, no new dialog; what is unsaved is saved silently and stays in its draft until confirmed. */
  async dispose(): Promise<void> {
    if (this.disposed) return
    this.handOver()
    this.settleDraft()
    this.disposed = true
    this.clearAutosave()
    this.openSeq++
    await this.leaveChapter()
  }

  /** A structure answer still on its way is older than an order the page has just sent: it is dropped. */
  dropPendingStructure(): void {
    this.structureSeq++
  }

  /**
   * A reorder the service took: the held structure in that order, names and counts as they are.
   * It is a new object, so the tree takes it as the order to show.
   */
  applyOrder(bookId: number, volumes: { id: number; chapters: { id: number }[] }[]): void {
    const structure = this.state.structure
    if (!structure || this.state.bookId !== bookId) return
    this.state.structure = { ...structure, volumes: orderOnto(structure, volumes) }
    if (this.state.openId !== null) this.state.entry = findChapter(this.state.structure, this.state.openId)
  }

  /** The tree shows the held structure again, dropping an order of its own the page never took. */
  reshowStructure(): void {
    const structure = this.state.structure
    if (structure) this.state.structure = { ...structure }
  }

  /** Before deleting the open chapter: its autosave is cancelled and a save in flight has answered. */
  async holdSaves(): Promise<void> {
    this.savesHeld = true
    this.clearAutosave()
    await this.settled()
  }

  resumeSaves(): void {
    this.savesHeld = false
    if (this.state.saveState === 'dirty') this.restartAutosave()
  }

  async loadStructure(): Promise<void> {
    const bookId = this.state.bookId
    const seq = ++this.structureSeq
    try {
      const structure = await this.calls.getBookStructure(bookId)
      if (seq !== this.structureSeq || bookId !== this.state.bookId) return
      this.state.structure = structure
      this.state.structureFailed = false
      if (this.state.openId !== null) this.state.entry = findChapter(this.state.structure, this.state.openId)
    } catch (error) {
      if (seq !== this.structureSeq || bookId !== this.state.bookId) return
      if (!this.state.structure) {
        this.state.structureFailed = true
        this.state.structureFailure = errorText(error)
      }
      this.toast.error(failureText('加载结构', error))
    }
  }

  // ---- edits ----

  markChapterDirty(): void {
    const s = this.state
    if (s.openId === null) return
    // After a failed save nothing but the draft holds the text: then every edit is written at once.
    const failing = s.saveState === 'error'
    s.saveState = 'dirty'
    s.lastEditAt = this.now()
    const tab = this.tab(s.openId)
    if (tab) tab.dirty = true
    this.queueDraft(s.openId, failing)
    this.restartAutosave()
  }

  /**
   * The open chapter's draft: the first edit after a pause is written at once, later ones at most
   * once per draft delay, together (steady typing is never more than one delay away from its draft).
   */
  private queueDraft(id: number, now: boolean): void {
    if (this.pendingDraft !== null && this.pendingDraft !== id) this.settleDraft()
    const wait = this.lastDraftWrite + this.draftDelayMs - this.now()
    if (now || this.draftDelayMs <= 0 || (wait <= 0 && this.draftTimer === null)) {
      this.settleDraft()
      this.writeOpenDraft(id)
      return
    }
    this.pendingDraft = id
    this.draftTimer ??= setTimeout(() => this.settleDraft(), Math.max(0, wait))
  }

  /** Writes the pending draft from the chapter as it stands. */
  private settleDraft(): void {
    if (this.draftTimer !== null) {
      clearTimeout(this.draftTimer)
      this.draftTimer = null
    }
    const id = this.pendingDraft
    if (id === null) return
    this.pendingDraft = null
    if (this.state.openId === id) this.writeOpenDraft(id)
  }

  private writeOpenDraft(id: number): void {
    const s = this.state
    this.lastDraftWrite = this.now()
    this.storeDraft(this.rawDrafts, id, { title: s.title, content: s.content, saved_remote_at: s.stamp })
  }

  /** The title field's input: the title is an edit like any other and goes into the draft at once. */
  titleInput(value: string): void {
    this.state.title = value
    if (this.state.openId === null) return
    if (!this.titleMatchesService() || this.isUnsaved()) this.markChapterDirty()
  }

  /** The title field lost focus. */
  titleBlur(): void {
    if (this.state.openId === null) return
    if (!this.titleMatchesService() && this.state.saveState !== 'dirty') this.markChapterDirty()
  }

  /** The title field saves as the name the service holds (an empty field saves as 未命名章节). */
  private titleMatchesService(): boolean {
    return saveName(this.state.title) === (this.state.entry?.name ?? this.tab(this.state.openId!)?.name ?? '')
  }

  // ---- saving ----

  /** Saves the open chapter; while another save runs, the request waits for it. */
  saveChapter(silent = false): Promise<void> {
    if (this.state.openId === null || this.savesHeld) return Promise.resolve()
    return this.saves.request(silent)
  }

  /** Resolves once no save is running or waiting. */
  settled(): Promise<void> {
    return this.saves.settled()
  }

  private async runSave(silent: boolean): Promise<void> {
    this.settleDraft()
    const id = this.state.openId!
    try {
      await this.attemptSave(id, silent)
    } catch (error) {
      // A fault of our own must not leave the chapter looking saved, nor the save queue stuck.
      this.failed(id, failureText('保存', error))
    }
  }

  private async attemptSave(id: number, silent: boolean): Promise<void> {
    const s = this.state
    const bookId = s.bookId
    const sent: Sent = { title: s.title, content: s.content }
    let stamp = s.stamp
    s.saveState = 'saving'
    let result: ChapterSaveResult
    let retried = false
    for (;;) {
      const name = saveName(sent.title)
      const fields: ChapterUpdateFields = stamp
        ? { name, content: sent.content, if_unchanged_since: stamp }
        : { name, content: sent.content }
      try {
        result = await this.calls.updateChapter(id, fields)
        break
      } catch (error) {
        const conflict = conflictOf(error)
        if (!conflict) {
          this.unconfirmed.set(id, sent)
          this.failed(id, failureText('保存', error))
          return
        }
        if (sameText(conflict, sent)) {
          // The service already holds exactly this text (an earlier answer got lost): nothing to decide.
          result = { name: conflict.remote_name, words_count: conflict.remote_words_count, updated_at: conflict.remote_updated_at }
          break
        }
        const mine = this.unconfirmed.get(id)
        if (!retried && mine && sameText(conflict, mine) && conflict.remote_updated_at) {
          // The newer version is our own earlier save whose answer never arrived; build on it.
          retried = true
          stamp = conflict.remote_updated_at
          if (s.openId === id) s.stamp = stamp
          continue
        }
        await this.meetConflict(id, bookId, conflict, silent)
        return
      }
    }
    this.finishSave(id, bookId, sent, result, silent ? null : '已保存')
  }

  private failed(id: number, toastText: string | null): void {
    if (this.state.openId === id) this.state.saveState = 'error'
    if (toastText && !this.retrying) this.toast.error(toastText)
    this.scheduleRetry()
  }

  /**
   * Without a stored draft a failed save is the only copy of the text besides the editor, so it is
   * tried again by itself, less often each time, until the service takes it.
   */
  private scheduleRetry(): void {
    if (this.retryTimer !== null) return
    if (!this.retryIds().length) {
      this.retryAttempts = 0
      return
    }
    const delay = Math.min(RETRY_MAX_MS, RETRY_FIRST_MS * 2 ** this.retryAttempts)
    this.retryAttempts++
    this.retryTimer = setTimeout(() => {
      this.retryTimer = null
      void this.retryUnprotected()
    }, delay)
  }

  private retryIds(): number[] {
    return this.drafts.volatileIds().filter((id) => !this.retryBlocked.has(id))
  }

  private async retryUnprotected(): Promise<void> {
    this.retrying = true
    try {
      for (const id of this.retryIds()) {
        if (id === this.state.openId) {
          if (this.isUnsaved()) await this.saveChapter(true)
        } else {
          const draft = this.drafts.read(id)
          if (draft) await this.saveClosedChapter(id, draft)
        }
      }
    } finally {
      this.retrying = false
    }
    this.scheduleRetry()
  }

  /** Saves the text of a chapter that is no longer open, from its draft and on the stamp the draft was based on. */
  private async saveClosedChapter(id: number, draft: ChapterDraft): Promise<void> {
    const sent: Sent = { title: draft.title, content: draft.content }
    const name = saveName(sent.title)
    const fields: ChapterUpdateFields = draft.saved_remote_at
      ? { name, content: sent.content, if_unchanged_since: draft.saved_remote_at }
      : { name, content: sent.content }
    let result: ChapterSaveResult
    try {
      result = await this.calls.updateChapter(id, fields)
    } catch (error) {
      if (conflictOf(error)) this.retryBlocked.add(id)
      return
    }
    if (this.state.openId === id) return
    const bookId = findChapter(this.state.structure, id) ? this.state.bookId : Number.NaN
    this.finishSave(id, bookId, sent, result, null)
  }

  private finishSave(id: number, bookId: number, sent: Sent, result: ChapterSaveResult, toastText: string | null): void {
    const s = this.state
    this.unconfirmed.delete(id)
    const isOpen = s.openId === id
    const newStamp = typeof result.updated_at === 'string' && result.updated_at !== '' ? result.updated_at : null
    const draft = this.drafts.read(id)
    let clean: boolean
    if (isOpen) clean = s.title === sent.title && s.content === sent.content
    else clean = !draft || draftHolds(draft, sent.title, sent.content)
    if (isOpen) {
      s.stamp = newStamp
      if (clean) {
        s.saveState = 'saved'
        const generation = ++this.savedGeneration
        setTimeout(() => {
          if (generation === this.savedGeneration && s.saveState === 'saved') s.saveState = 'idle'
        }, SAVED_TO_IDLE_MS)
      } else {
        s.saveState = 'dirty'
      }
    }
    const tab = this.tab(id)
    if (tab) {
      if (clean) tab.dirty = false
      if (typeof result.name === 'string') tab.name = result.name
    }
    if (s.structure && s.structure.book.id === bookId) {
      const entry = findChapter(s.structure, id)
      if (entry) {
        if (typeof result.name === 'string') entry.name = result.name
        if (typeof result.words_count === 'number') entry.words_count = result.words_count
      }
      if (typeof result.book_words_count === 'number') s.structure.book.words_count = result.book_words_count
    }
    if (draft) {
      if (draftHolds(draft, sent.title, sent.content)) this.drafts.remove(id)
      // Text typed during the save stays in its draft, now based on the version just written.
      else this.drafts.write(id, { ...draft, saved_remote_at: newStamp })
    }
    const unanswered = this.drafts.readUnanswered(id)
    const left = unanswered.filter((d) => !draftHolds(d, sent.title, sent.content))
    if (left.length !== unanswered.length) this.drafts.writeUnanswered(id, left)
    this.retryAttempts = 0
    this.retryBlocked.delete(id)
    if (toastText) this.toast.success(toastText)
    if (isOpen) this.callHook(() => this.hooks.chapterSaved?.(id))
  }

  /** The features behind the hooks are not allowed to break a save or an opening. */
  private callHook(run: () => void): void {
    try {
      run()
    } catch (error) {
      console.warn('editor hook failed', error)
    }
  }

  private async meetConflict(id: number, bookId: number, conflict: ChapterConflict, silent: boolean): Promise<void> {
    this.failed(id, null)
    // After the page is gone nobody can answer; the draft keeps the text for the next opening.
    if (this.disposed) return
    const answer = await this.dialogs.choose({
      title: CONFLICT_TITLE,
      content: conflictText(conflict),
      positiveText: '保留本地（覆盖远端）',
      negativeText: '使用远端',
    })
    if (this.disposed || this.state.openId !== id) return
    if (answer === 'negative') await this.takeRemote(id, conflict)
    else if (answer === 'positive') await this.overwrite(id, bookId, conflict, silent)
  }

  private async takeRemote(id: number, conflict: ChapterConflict): Promise<void> {
    const remote = await this.remoteVersion(id, conflict)
    if (!remote || this.disposed || this.state.openId !== id) return
    const name = remote.name
    const content = remote.content
    const stamp = remote.saved_remote_at
    const s = this.state
    // The local text the author gives up stays set aside, to be offered at the chapter's next opening.
    this.setAside(id, { title: s.title, content: s.content, saved_remote_at: s.stamp })
    this.handOver()
    if (name !== undefined) s.title = name
    s.content = content
    this.callHook(() => this.hooks.textReplaced?.(id, content))
    s.stamp = stamp
    s.saveState = 'idle'
    this.clearAutosave()
    const tab = this.tab(id)
    if (tab) {
      tab.dirty = false
      if (name !== undefined) tab.name = name
    }
    this.unconfirmed.delete(id)
    this.drafts.remove(id)
    this.toast.success('已切换到远端版本')
  }

  private async overwrite(id: number, bookId: number, conflict: ChapterConflict, silent: boolean): Promise<void> {
    const s = this.state
    const remote = await this.remoteVersion(id, conflict)
    if (!remote || this.disposed || s.openId !== id) return
    // The other device's text is replaced on the service; it stays set aside here, to be taken back.
    this.setAside(id, { title: remote.name ?? s.title, content: remote.content, saved_remote_at: remote.saved_remote_at, origin: 'cloud' })
    s.stamp = conflict.remote_updated_at || null
    const sent: Sent = { title: s.title, content: s.content }
    s.saveState = 'saving'
    let result: ChapterSaveResult
    try {
      result = await this.calls.updateChapter(id, { name: saveName(sent.title), content: sent.content, force: true })
    } catch (error) {
      this.unconfirmed.set(id, sent)
      this.failed(id, `覆盖失败：${errorText(error)}`)
      return
    }
    this.finishSave(id, bookId, sent, result, silent ? null : '已强制覆盖')
  }

  /**
   * Moved on by every hand-over of the editor's text: anything made for an older generation was made
   * for text the editor no longer holds.
   */
  get textGeneration(): number {
    return this.handOvers
  }

  /** The chapter the editor shows: the open one, unless a loaded structure lacks it (the empty state shows then). */
  shownChapterId(): number | null {
    const s = this.state
    return s.openId !== null && (!s.structure || s.entry) ? s.openId : null
  }

  /**
   * The version a conflict reports (a missing name stays undefined). An answer without the remote
   * text must not empty the editor nor leave nothing to set aside: the chapter is fetched instead.
   */
  private async remoteVersion(id: number, conflict: ChapterConflict): Promise<{ name?: string; content: string; saved_remote_at: string | null } | null> {
    const name = typeof conflict.remote_name === 'string' ? conflict.remote_name : undefined
    if (typeof conflict.remote_content === 'string') {
      return { name, content: conflict.remote_content, saved_remote_at: conflict.remote_updated_at || null }
    }
    try {
      const chapter = await this.calls.getChapter(id)
      if (!chapter || typeof chapter.content !== 'string') throw new AuthorError('没有拿到远端内容')
      return { name: chapter.name, content: chapter.content, saved_remote_at: chapter.updated_at || null }
    } catch (error) {
      this.toast.error(failureText('获取远端版本', error))
      return null
    }
  }

  /** A text given up in a conflict joins the chapter's set-aside drafts, which its next opening offers. */
  private setAside(id: number, draft: Omit<ChapterDraft, 'stashed_at'>): void {
    const list = withSetAside(this.drafts.readUnanswered(id), { ...draft, stashed_at: new Date(this.now()).toISOString() })
    if (!this.drafts.writeUnanswered(id, list) && !this.storageWarned) {
      this.storageWarned = true
      this.toast.warning(STORAGE_WARNING)
    }
  }

  // ---- opening and leaving chapters ----

  /** Waits for a running save, then saves silently what is still unsaved, also after a failed save. */
  async leaveChapter(): Promise<void> {
    this.settleDraft()
    this.clearAutosave()
    await this.saves.leave(() => this.state.openId !== null && this.isUnsaved(), true)
  }

  async openChapter(chapterId: number): Promise<void> {
    if (chapterId !== this.state.openId) this.handOver()
    const seq = ++this.openSeq
    this.state.switching = true
    try {
      await this.leaveChapter()
      if (seq !== this.openSeq || this.disposed) return
      await this.load(chapterId, seq, new Set())
    } finally {
      if (seq === this.openSeq) this.state.switching = false
    }
  }

  private async load(chapterId: number, seq: number, tried: Set<number>): Promise<void> {
    tried.add(chapterId)
    let chapter: Chapter
    try {
      chapter = await this.calls.getChapter(chapterId)
      if (!chapter || typeof chapter.id !== 'number') throw new MalformedAnswerError()
    } catch (error) {
      if (seq !== this.openSeq || this.disposed) return
      if (isNotFound(error)) {
        // Each missing chapter is tried once, so two missing chapters cannot send us back and forth.
        const next = chaptersInOrder(this.state.structure).find((c) => !tried.has(c.id))
        if (next) {
          await this.leaveChapter()
          if (seq !== this.openSeq || this.disposed) return
          return this.load(next.id, seq, tried)
        }
        await this.leaveChapter()
        if (seq === this.openSeq && !this.disposed) this.closeChapter()
        return
      }
      this.toast.error(failureText('打开章节', error))
      return
    }
    if (seq !== this.openSeq || this.disposed) return
    // Typing into the old chapter while this one loaded is saved before the editor changes hands.
    if (this.state.openId !== null && this.state.openId !== chapter.id && this.state.saveState === 'dirty') {
      await this.leaveChapter()
      if (seq !== this.openSeq || this.disposed) return
    }
    this.show(chapter)
    // The chapter is shown now; the draft question does not hold up whoever opened it.
    this.draftCheck = this.checkDraft(chapter, seq)
  }

  private show(chapter: Chapter): void {
    this.handOver()
    this.settleDraft()
    const s = this.state
    this.clearAutosave()
    s.openId = chapter.id
    s.title = chapter.name ?? ''
    s.content = chapter.content ?? ''
    s.target = chapter.target_words ?? 0
    s.stamp = chapter.updated_at || null
    s.entry = findChapter(s.structure, chapter.id)
    if (!this.tab(chapter.id)) s.tabs.push({ id: chapter.id, name: chapter.name ?? '', dirty: false })
    s.saveState = 'idle'
    this.callHook(() => this.hooks.chapterOpened?.(chapter))
  }

  /** Offers the chapter's drafts that differ from the loaded text. */
  private checkDraft(chapter: Chapter, seq: number): Promise<void> {
    const id = chapter.id
    const s = this.state
    return offerDrafts({
      id,
      drafts: this.drafts,
      loaded: { title: chapter.name ?? '', content: chapter.content ?? '' },
      keepReplaced: { stamp: chapter.updated_at || null, now: () => new Date(this.now()).toISOString() },
      ask: (draft) =>
        this.dialogs.choose({
          title: DRAFT_TITLE,
          content: draftQuestion(draft, chapter.updated_at || null, this.now()),
          positiveText: '恢复本地',
          negativeText: '丢弃本地',
        }),
      stillOpen: () => !this.disposed && seq === this.openSeq && s.openId === id,
      discarded: () => this.toast.success('已使用云端版本'),
      restore: (asked) => {
        this.handOver()
        s.title = asked.title
        s.content = asked.content
        this.callHook(() => this.hooks.textReplaced?.(id, asked.content))
        s.lastEditAt = this.now()
        this.writeDraft(id, { title: s.title, content: s.content, saved_remote_at: s.stamp }, asked.stashed_at)
        s.saveState = 'dirty'
        const tab = this.tab(id)
        if (tab) tab.dirty = true
        this.restartAutosave()
        this.toast.success('已恢复本地草稿')
      },
    })
  }

  // ---- tabs ----

  async clickTab(id: number): Promise<void> {
    if (this.state.openId !== id) await this.openChapter(id)
  }

  async closeTab(id: number): Promise<void> {
    const s = this.state
    const wasOpen = s.openId === id
    if (wasOpen) {
      this.handOver()
      const seq = ++this.openSeq
      await this.leaveChapter()
      if (seq !== this.openSeq || this.disposed) {
        s.tabs = s.tabs.filter((t) => t.id !== id)
        return
      }
    }
    s.tabs = s.tabs.filter((t) => t.id !== id)
    if (wasOpen && s.openId === id) {
      const next = s.tabs[0]
      if (next) await this.openChapter(next.id)
      else this.closeChapter()
    }
  }

  /** A chapter was deleted: its tab goes. Its draft stays, as the chapter can come back from the trash. */
  forgetChapter(id: number): void {
    this.state.tabs = this.state.tabs.filter((t) => t.id !== id)
    if (this.state.openId === id) {
      this.openSeq++
      this.closeChapter()
    }
    this.savesHeld = false
  }

  closeChapter(): void {
    this.handOver()
    this.settleDraft()
    const s = this.state
    this.clearAutosave()
    s.openId = null
    s.entry = null
    s.title = ''
    s.content = ''
    s.stamp = null
    s.target = 0
    s.saveState = 'idle'
  }

  // ---- helpers ----

  private handOver(): void {
    this.handOvers++
    this.callHook(() => this.hooks.beforeHandOver?.())
  }

  private isUnsaved(): boolean {
    return this.state.saveState === 'dirty' || this.state.saveState === 'error'
  }

  private tab(id: number): ChapterTab | undefined {
    return this.state.tabs.find((t) => t.id === id)
  }

  private writeDraft(id: number, body: Omit<ChapterDraft, 'stashed_at'>, stashedAt?: string): void {
    this.storeDraft(this.drafts, id, body, stashedAt)
  }

  private storeDraft(store: FallbackDraftStore, id: number, body: Omit<ChapterDraft, 'stashed_at'>, stashedAt?: string): void {
    const ok = store.write(id, { ...body, stashed_at: stashedAt ?? new Date(this.now()).toISOString() })
    if (!ok && !this.storageWarned) {
      this.storageWarned = true
      this.toast.warning(STORAGE_WARNING)
    }
  }

  private restartAutosave(): void {
    if (this.disposed || this.savesHeld) this.autosave.clear()
    else this.autosave.restart()
  }

  private clearAutosave(): void {
    this.autosave.clear()
  }
}

/** The store with every call preceded by `settle`, so nothing reads or replaces a draft a write is still owed to. */
function settledFirst<T extends object>(store: T, settle: () => void): T {
  return new Proxy(store, {
    get(target, prop, receiver) {
      const value = Reflect.get(target, prop, receiver)
      if (typeof value !== 'function') return value
      return (...args: unknown[]) => {
        settle()
        return (value as (...a: unknown[]) => unknown).apply(target, args)
      }
    },
  })
}
