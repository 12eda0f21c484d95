import { reactive } from 'vue'
import type { CustomNote, CustomNotebook, NoteFields, NotebookNotes } from '@/api/customNotebooks'
import { errorText, failureText, MalformedAnswerError } from '@/errors'
import { AutosaveTimer } from '@/editor/autosaveTimer'
import { clockText } from '@/editor/clock'
import { draftQuestionText, offerDrafts } from '@/editor/draftOffer'
import { draftHolds, noteDraftStore, withMemoryFallback, type DraftStore, type FallbackDraftStore, type NoteDraft } from '@/editor/drafts'
import { SaveQueue } from '@/editor/saveQueue'
import { htmlToMarkdown, markdownToHtml } from '@/markdown'
import type { Choice, ChoiceOptions } from '@/services/dialog'
import type { ToastService } from '@/services/toast'
import { CHEAT_SHEET_MARKDOWN, CHEAT_SHEET_TITLE } from './cheatSheet'

/** The notes calls the session needs; the page passes the `customNotebooks` module. */
export interface NoteCalls {
  listNotebookNotes(notebookId: number): Promise<NotebookNotes>
  getNotebookNote(noteId: number): Promise<CustomNote>
  createNotebookNote(notebookId: number, fields: NoteFields): Promise<CustomNote>
  updateNotebookNote(noteId: number, fields: NoteFields): Promise<CustomNote>
  deleteNotebookNote(noteId: number): Promise<void>
}

export interface NoteSessionDeps {
  calls: NoteCalls
  toast: ToastService
  dialogs: { choose(options: ChoiceOptions): Promise<Choice> }
  drafts?: DraftStore
  now?: () => number
}

export const NOTE_AUTOSAVE_MS = 1_000
export const NOTE_DRAFT_TITLE = '发现未上传的本地草稿'
export const NOTE_STORAGE_WARNING = '本地草稿无法写入（存储已满或不可用），请留意保存状态'
export const STATUS_EDITING = '编辑中…'
export const STATUS_SWITCH_PENDING = '正在保存，保存完就打开所选笔记…'
export const LEAVE_UNSAVED_TITLE = '这篇笔记没有保存成功'
export const draftOnlyText = (title: string) => `「${title || '无标题'}」没有保存成功，改动只在本地草稿里，再打开它时可恢复`

type SaveState = 'idle' | 'dirty' | 'saving' | 'saved' | 'error'

interface Sent {
  id: number
  title: string
  content: string
}

/** A row of the list as the service would list it: the note without its text. */
function rowOf(note: CustomNote): CustomNote {
  const { content_html: _text, ...row } = note
  return { ...row, words_count: note.words_count ?? 0 }
}

/**
 * The notes of one custom notebook and the open note with its autosave. What is typed is on the
 * service, or in the note's draft until a save confirmed exactly that text; saves go one at a
 * time and leaving a note saves what is unsaved first.
 */
export class NoteSession {
  readonly state = reactive({
    notebookId: 0,
    notebook: null as CustomNotebook | null,
    rows: [] as CustomNote[],
    loading: false,
    /** `errorText` of a failed list of the notebook's notes, shown with "重试" instead of "还没有笔记". */
    failure: '',
    openId: null as number | null,
    note: null as CustomNote | null,
    title: '',
    /** The open note as Markdown. */
    content: '',
    status: '',
    saveState: 'idle' as SaveState,
    /** The note a click asked for while the open one still saves; null when no switch waits. */
    pendingId: null as number | null,
    /** Notes whose latest text no save confirmed: it is in their local draft only. */
    draftOnly: [] as number[],
  })

  private readonly calls: NoteCalls
  private readonly toast: ToastService
  private readonly dialogs: NoteSessionDeps['dialogs']
  private readonly drafts: FallbackDraftStore
  private readonly now: () => number
  private readonly autosave = new AutosaveTimer(NOTE_AUTOSAVE_MS, () => void this.save())
  private readonly saves = new SaveQueue<void>({
    run: () => this.runSave(),
    // A failed save waits for the next edit, or for the note being left.
    stillWanted: () => this.state.openId !== null && this.state.saveState === 'dirty',
  })
  private openSeq = 0
  private lastSaveError: unknown = null
  private notebookSeq = 0
  private storageWarned = false
  private disposed = false
  /** The draft question of the last opening, for callers that wait for its answer. */
  draftCheck: Promise<void> = Promise.resolve()

  constructor(deps: NoteSessionDeps) {
    this.calls = deps.calls
    this.toast = deps.toast
    this.dialogs = deps.dialogs
    this.drafts = withMemoryFallback(deps.drafts ?? noteDraftStore)
    this.now = deps.now ?? (() => Date.now())
  }

  /** The open note has edits no save confirmed (typed, or a save failed). */
  get unsaved(): boolean {
    return this.state.openId !== null && (this.state.saveState === 'dirty' || this.state.saveState === 'error')
  }

  /** Typed text that no stored draft holds: closing the window now would lose it. */
  hasUnprotectedWork(): boolean {
    return this.drafts.holdsVolatile()
  }

  flushDrafts(): void {
    this.drafts.flush()
  }

  // ---- notebooks ----

  async start(notebookId: number): Promise<void> {
    this.state.notebookId = notebookId
    await this.loadNotebook()
  }

  /** Another notebook in the route: what is unsaved is saved first, then the new one loads. */
  async switchNotebook(notebookId: number): Promise<void> {
    const seq = ++this.notebookSeq
    this.openSeq++
    await this.leave()
    if (seq !== this.notebookSeq || this.disposed) return
    this.closeNote()
    this.state.notebookId = notebookId
    this.state.notebook = null
    this.state.rows = []
    await this.loadNotebook()
  }

  async loadNotebook(): Promise<void> {
    const s = this.state
    const id = s.notebookId
    const seq = ++this.notebookSeq
    s.loading = true
    s.failure = ''
    try {
      const answer = await this.calls.listNotebookNotes(id)
      if (seq !== this.notebookSeq || this.disposed) return
      s.notebook = answer.notebook
      s.rows = answer.items
    } catch (error) {
      if (seq === this.notebookSeq && !this.disposed) s.failure = errorText(error)
      return
    } finally {
      if (seq === this.notebookSeq) s.loading = false
    }
    const first = s.rows[0]
    if (first && s.openId === null) await this.openNote(first.id)
  }

  /** Page end: no timer and no new question; what is unsaved is saved, and stays in its draft until confirmed. */
  async dispose(): Promise<void> {
    if (this.disposed) return
    this.disposed = true
    this.openSeq++
    this.notebookSeq++
    await this.leave()
  }

  // ---- edits ----

  titleInput(value: string): void {
    this.state.title = value
    this.edited()
  }

  contentChange(markdown: string): void {
    this.state.content = markdown
    this.edited()
  }

  private edited(): void {
    const s = this.state
    if (s.openId === null || !s.note) return
    s.saveState = 'dirty'
    s.status = STATUS_EDITING
    this.writeDraft(s.openId, { title: s.title, content: s.content, saved_remote_at: s.note.updated_at || null })
    if (this.disposed) this.autosave.clear()
    else this.autosave.restart()
  }

  // ---- saving ----

  /** Saves the open note now; while a save runs, this one waits and then sends the newest text. */
  save(): Promise<void> {
    this.autosave.clear()
    if (this.state.openId === null) return Promise.resolve()
    return this.saves.request()
  }

  /** Saves only when something is unsaved, and waits until no save is running. */
  async saveIfUnsaved(): Promise<void> {
    this.autosave.clear()
    await this.saves.leave(() => this.unsaved)
  }

  settled(): Promise<void> {
    return this.saves.settled()
  }

  private async runSave(): Promise<void> {
    const s = this.state
    if (s.openId === null) return
    const sent: Sent = { id: s.openId, title: s.title, content: s.content }
    s.saveState = 'saving'
    let answer: CustomNote
    try {
      answer = await this.calls.updateNotebookNote(sent.id, { title: sent.title, content_html: markdownToHtml(sent.content) })
      if (!answer || typeof answer.id !== 'number') throw new MalformedAnswerError()
    } catch (error) {
      if (s.openId === sent.id) {
        this.lastSaveError = error
        s.saveState = 'error'
        s.status = failureText('保存', error)
      }
      return
    }
    this.saved(sent, answer)
  }

  private saved(sent: Sent, answer: CustomNote): void {
    const s = this.state
    this.lastSaveError = null
    if (!this.drafts.read(sent.id) || draftHolds(this.drafts.read(sent.id)!, sent.title, sent.content)) this.markDraftOnly(sent.id, false)
    const row = s.rows.find((r) => r.id === answer.id)
    if (row) {
      row.title = answer.title
      row.words_count = answer.words_count
      row.updated_at = answer.updated_at
    }
    const draft = this.drafts.read(sent.id)
    if (draft) {
      if (draftHolds(draft, sent.title, sent.content)) this.drafts.remove(sent.id)
      // Text typed during the save stays in its draft, now based on the version just written.
      else this.drafts.write(sent.id, { ...draft, saved_remote_at: answer.updated_at || null })
    }
    if (s.openId !== sent.id || !s.note) return
    s.note = { ...s.note, title: answer.title, words_count: answer.words_count, updated_at: answer.updated_at }
    if (s.title === sent.title && s.content === sent.content) {
      s.saveState = 'saved'
      s.status = `已保存 · ${clockText(new Date(this.now()))}`
    } else {
      s.saveState = 'dirty'
    }
  }

  // ---- opening and leaving notes ----

  /** Clears the timer, waits for the save in flight, then saves what is unsaved, also after a failure. */
  private async leave(): Promise<void> {
    this.autosave.clear()
    await this.saves.leave(() => this.unsaved)
  }

  /**
   * Opens a note: the open one is saved first when it has unsaved changes. The note changes only
   * when the load answered for the latest click; a failed load keeps the note that was open.
   */
  async openNote(noteId: number): Promise<void> {
    const s = this.state
    if (s.openId === noteId) {
      // Back to the open note while a switch waited: the latest click wins, the switch is off.
      if (s.pendingId !== null) {
        this.openSeq++
        this.endPending()
      }
      return
    }
    const seq = ++this.openSeq
    if (this.saves.busy || this.unsaved) {
      s.pendingId = noteId
      if (s.saveState === 'saving' || this.saves.busy) s.status = STATUS_SWITCH_PENDING
    }
    await this.leave()
    if (seq !== this.openSeq || this.disposed) return
    if (!(await this.mayLeaveUnsaved(seq))) return
    let note: CustomNote
    try {
      note = await this.calls.getNotebookNote(noteId)
      if (!note || typeof note.id !== 'number') throw new MalformedAnswerError()
    } catch (error) {
      if (seq === this.openSeq && !this.disposed) {
        this.endPending()
        this.toast.error(failureText('加载笔记', error))
      }
      return
    }
    if (seq !== this.openSeq || this.disposed) return
    // Typing into the old note while this one loaded is saved before the editor changes hands
    // (a save that failed and was told about already is not tried once more).
    if (this.state.saveState === 'dirty' || this.saves.busy) {
      await this.leave()
      if (seq !== this.openSeq || this.disposed) return
      if (!(await this.mayLeaveUnsaved(seq))) return
    }
    s.pendingId = null
    this.show(note)
    this.draftCheck = this.checkDraft(note, seq)
  }

  /** A switch that will not happen: the open note's own status comes back. */
  private endPending(): void {
    const s = this.state
    s.pendingId = null
    if (s.status === STATUS_SWITCH_PENDING) s.status = s.saveState === 'error' ? failureText('保存', this.lastSaveError) : STATUS_EDITING
  }

  private markDraftOnly(id: number, only: boolean): void {
    const list = this.state.draftOnly.filter((x) => x !== id)
    this.state.draftOnly = only ? [...list, id] : list
  }

  /**
   * The open note's last save failed, also when retried on the way out. With its text in a stored
   * draft the switch goes on and says so; with only memory holding it (storage full) the author
   * chooses first. False keeps the note open.
   */
  private async mayLeaveUnsaved(seq: number): Promise<boolean> {
    const s = this.state
    if (s.openId === null || !this.unsaved) return true
    const id = s.openId
    if (this.drafts.volatileIds().includes(id)) {
      const choice = await this.dialogs.choose({
        title: LEAVE_UNSAVED_TITLE,
        content: `${failureText('保存', this.lastSaveError)}\n本地草稿也无法写入（存储已满或不可用），离开后这些改动会丢失。`,
        positiveText: '留下继续保存',
        negativeText: '放弃改动并离开',
      })
      if (seq !== this.openSeq || this.disposed) return false
      if (choice !== 'negative') {
        this.endPending()
        return false
      }
      this.drafts.remove(id)
      return true
    }
    this.markDraftOnly(id, true)
    this.toast.warning(draftOnlyText(s.title))
    return true
  }

  private show(note: CustomNote): void {
    const s = this.state
    this.autosave.clear()
    s.openId = note.id
    s.note = note
    s.title = note.title ?? ''
    s.content = htmlToMarkdown(note.content_html ?? '')
    s.status = ''
    s.saveState = 'idle'
  }

  closeNote(): void {
    const s = this.state
    this.autosave.clear()
    s.openId = null
    s.note = null
    s.title = ''
    s.content = ''
    s.status = ''
    s.saveState = 'idle'
  }

  private checkDraft(note: CustomNote, seq: number): Promise<void> {
    const id = note.id
    const s = this.state
    const html = note.content_html ?? ''
    const current = this.drafts.read(id)
    // A draft whose text the service already holds (its answer was lost) goes without a question.
    if (current && current.title === (note.title ?? '') && markdownToHtml(current.content) === html) this.drafts.remove(id)
    return offerDrafts({
      id,
      drafts: this.drafts,
      loaded: { title: s.title, content: s.content },
      ask: (draft) =>
        this.dialogs.choose({
          title: NOTE_DRAFT_TITLE,
          content: draftQuestionText('这篇笔记', draft, note.updated_at || null, this.now()),
          positiveText: '恢复本地',
          negativeText: '丢弃本地',
        }),
      stillOpen: () => !this.disposed && seq === this.openSeq && s.openId === id,
      discarded: () => {
        this.markDraftOnly(id, false)
        this.toast.success('已使用云端版本')
      },
      restore: (draft) => {
        s.title = draft.title
        s.content = draft.content
        this.edited()
        this.toast.success('已恢复本地草稿')
      },
    })
  }

  // ---- creating and deleting ----

  /** A new blank note at the top of the list, opened at once. */
  async createBlank(): Promise<void> {
    await this.create({ title: '', content_html: '' }, '新建', null)
  }

  /** The cheat sheet as a new note at the top of the list, opened at once. */
  async insertCheatSheet(): Promise<void> {
    await this.create({ title: CHEAT_SHEET_TITLE, content_html: markdownToHtml(CHEAT_SHEET_MARKDOWN) }, '插入', '速查表已插入，可随时编辑')
  }

  private async create(fields: NoteFields, action: string, done: string | null): Promise<void> {
    const notebookId = this.state.notebookId
    let note: CustomNote
    try {
      note = await this.calls.createNotebookNote(notebookId, fields)
      if (!note || typeof note.id !== 'number') throw new MalformedAnswerError()
    } catch (error) {
      this.toast.error(failureText(action, error))
      return
    }
    if (this.disposed || notebookId !== this.state.notebookId) return
    this.state.rows = [rowOf(note), ...this.state.rows.filter((r) => r.id !== note.id)]
    if (done) this.toast.success(done)
    await this.openNote(note.id)
  }

  /**
   * Moves a note to the recycle bin (the caller asked first). The open note's unsaved text is
   * saved before, so the note in the bin holds it.
   */
  async deleteNote(noteId: number): Promise<boolean> {
    const s = this.state
    if (s.openId === noteId) {
      await this.leave()
      // The bin would hold the older text while the newest is in no save: nothing is deleted.
      if (s.openId === noteId && this.unsaved) {
        this.toast.error(`未删除：${failureText('保存', this.lastSaveError)}`)
        return false
      }
    }
    try {
      await this.calls.deleteNotebookNote(noteId)
    } catch (error) {
      this.toast.error(failureText('删除', error))
      return false
    }
    s.rows = s.rows.filter((r) => r.id !== noteId)
    this.markDraftOnly(noteId, false)
    if (s.openId === noteId) {
      this.openSeq++
      this.closeNote()
    }
    this.toast.success('已移到回收站')
    return true
  }

  // ---- helpers ----

  private writeDraft(id: number, body: Omit<NoteDraft, 'stashed_at'>): void {
    const ok = this.drafts.write(id, { ...body, stashed_at: new Date(this.now()).toISOString() })
    if (!ok && !this.storageWarned) {
      this.storageWarned = true
      this.toast.warning(NOTE_STORAGE_WARNING)
    }
  }
}
