import { reactive } from 'vue'
import type { Book } from '@/api/books'
import type {
  CustomNotebook,
  NotebookFields,
  NotebookTrash,
  NotebookTrashType,
} from '@/api/customNotebooks'
import { failureText } from '@/errors'
import { createCloseGuard } from '@/services/closeGuard'
import { runLoad, type LoadState } from '@/services/loadState'
import type { DialogService } from '@/services/dialog'
import type { ToastService } from '@/services/toast'

export type HubTab = 'books' | 'custom'

export const NOTEBOOK_COLOURS = ['#A23B33', '#446EFA', '#9B5DE5', '#4CAF50', '#FFA726', '#FF6B9D', '#1d4ed8'] as const

/** The query `tab` "custom" opens the notebooks; anything else the books. */
export function hubTabOf(query: unknown): HubTab {
  const value = Array.isArray(query) ? query[0] : query
  return value === 'custom' ? 'custom' : 'books'
}

export interface HubCalls {
  listMyBooks(): Promise<Book[]>
  listCustomNotebooks(): Promise<CustomNotebook[]>
  createCustomNotebook(fields: NotebookFields): Promise<CustomNotebook>
  updateCustomNotebook(id: number, fields: NotebookFields): Promise<CustomNotebook>
  deleteCustomNotebook(id: number): Promise<void>
  listNotebookTrash(): Promise<NotebookTrash>
  restoreNotebookTrashItem(type: NotebookTrashType, id: number): Promise<void>
  purgeNotebookTrashItem(type: NotebookTrashType, id: number): Promise<void>
}

export interface NotebookForm {
  name: string
  description: string
  /** "" for none. */
  color: string
}

const emptyForm = (): NotebookForm => ({ name: '', description: '', color: '' })

/** The notebook hub's behaviour without its view: the two lists, the notebook dialog and the recycle bin. */
export function createNotebookHub(deps: { calls: HubCalls; toast: ToastService; dialogs: Pick<DialogService, 'confirm'> }) {
  const { calls, toast, dialogs } = deps
  const state = reactive({
    books: [] as Book[],
    booksLoad: { loading: false, failure: '' } as LoadState,
    notebooks: [] as CustomNotebook[],
    notebooksLoad: { loading: false, failure: '' } as LoadState,
    dialog: { show: false, editing: null as CustomNotebook | null, form: emptyForm(), saving: false },
    bin: { show: false, loading: false, notebooks: [] as NotebookTrash['notebooks'], notes: [] as NotebookTrash['notes'] },
  })
  let notebooksSeq = 0
  let binSeq = 0
  // The notebook dialog asks before its typed text goes; a late save closes only its own opening.
  const guard = createCloseGuard({
    snapshot: () => state.dialog.form,
    dialogs,
    busy: () => state.dialog.saving,
    onClosed: () => {
      state.dialog = { show: false, editing: null, form: emptyForm(), saving: false }
    },
  })

  async function loadBooks(): Promise<void> {
    await runLoad(state.booksLoad, async () => {
      state.books = await calls.listMyBooks()
    })
  }

  // A failed first load is the tab's failure; a failed reload after a restore keeps the list and says so.
  let notebooksShown = false
  async function loadNotebooks(): Promise<void> {
    const seq = ++notebooksSeq
    const current = () => seq === notebooksSeq
    const reload = notebooksShown
    const outcome = await runLoad(
      state.notebooksLoad,
      async () => {
        const list = await calls.listCustomNotebooks()
        if (!current()) return
        state.notebooks = list
        notebooksShown = true
      },
      { current, keepShown: reload },
    )
    if (!outcome.ok && reload && current()) toast.error(failureText('加载', outcome.error))
  }

  const load = () => Promise.all([loadBooks(), loadNotebooks()]).then(() => undefined)

  function openCreate(): void {
    state.dialog = { show: true, editing: null, form: emptyForm(), saving: false }
    guard.open()
  }

  function openEdit(nb: CustomNotebook): void {
    state.dialog = {
      show: true,
      editing: nb,
      form: { name: nb.name, description: nb.description ?? '', color: nb.color ?? '' },
      saving: false,
    }
    guard.open()
  }

  /** "取消": closes without asking. */
  function closeDialog(): void {
    guard.close()
    state.dialog = { show: false, editing: null, form: emptyForm(), saving: false }
  }

  /** Mask, Esc, close mark: asks first when the form holds typed text. */
  const requestCloseDialog = () => guard.requestClose()
  /** Leaving the page: true when the dialog holds nothing typed or the author dropped it. */
  const confirmLeaveDialog = () => guard.confirmLeave()

  const canSave = () => state.dialog.form.name.trim() !== '' && !state.dialog.saving

  async function saveDialog(): Promise<void> {
    const d = state.dialog
    if (!canSave()) return
    d.saving = true
    const opening = guard.opening()
    const sent = { ...d.form }
    const fields: NotebookFields = { name: d.form.name, description: d.form.description, color: d.form.color || undefined }
    const editing = d.editing
    try {
      if (editing) {
        const saved = await calls.updateCustomNotebook(editing.id, fields)
        const at = state.notebooks.findIndex((n) => n.id === editing.id)
        if (at >= 0) state.notebooks.splice(at, 1, saved)
        toast.success('已保存')
      } else {
        const created = await calls.createCustomNotebook(fields)
        state.notebooks = [created, ...state.notebooks.filter((n) => n.id !== created.id)]
        // Still open (typed into meanwhile), the dialog edits the notebook just made, never a second one.
        if (guard.opening() === opening && !d.editing) d.editing = created
        toast.success('已创建')
      }
    } catch (error) {
      d.saving = false
      toast.error(failureText('保存', error))
      return
    }
    d.saving = false
    // Text typed while the save ran stays in the dialog, unsaved.
    const f = d.form
    if (f.name === sent.name && f.description === sent.description && f.color === sent.color) guard.closeOwn(opening)
  }

  async function deleteNotebook(nb: CustomNotebook): Promise<void> {
    const yes = await dialogs.confirm({
      title: '移到回收站？',
      content: `「${nb.name}」（含 ${nb.notes_count ?? 0} 条笔记）将进入回收站，可在回收站恢复或彻底删除。`,
      positiveText: '移到回收站',
      negativeText: '取消',
    })
    if (!yes) return
    try {
      await calls.deleteCustomNotebook(nb.id)
    } catch (error) {
      toast.error(failureText('删除', error))
      return
    }
    state.notebooks = state.notebooks.filter((n) => n.id !== nb.id)
    toast.success('已移到回收站')
  }

  async function openBin(): Promise<void> {
    state.bin.show = true
    const seq = ++binSeq
    state.bin.loading = true
    try {
      const trash = await calls.listNotebookTrash()
      if (seq !== binSeq) return
      state.bin.notebooks = trash.notebooks
      state.bin.notes = trash.notes
    } catch (error) {
      if (seq === binSeq) toast.error(failureText('加载', error))
    } finally {
      if (seq === binSeq) state.bin.loading = false
    }
  }

  function dropFromBin(type: NotebookTrashType, id: number): void {
    if (type === 'notebook') state.bin.notebooks = state.bin.notebooks.filter((n) => n.id !== id)
    else state.bin.notes = state.bin.notes.filter((n) => n.id !== id)
  }

  async function restore(type: NotebookTrashType, id: number): Promise<void> {
    try {
      await calls.restoreNotebookTrashItem(type, id)
    } catch (error) {
      toast.error(failureText('恢复', error))
      return
    }
    dropFromBin(type, id)
    toast.success('已恢复')
    if (type === 'notebook') await loadNotebooks()
  }

  async function purge(type: NotebookTrashType, id: number): Promise<void> {
    const yes = await dialogs.confirm({
      title: '彻底删除？',
      content: '此操作不可恢复。',
      positiveText: '确认彻底删除',
      negativeText: '取消',
      danger: true,
    })
    if (!yes) return
    try {
      await calls.purgeNotebookTrashItem(type, id)
    } catch (error) {
      toast.error(failureText('删除', error))
      return
    }
    dropFromBin(type, id)
    toast.info('已彻底删除')
  }

  return { state, load, loadBooks, loadNotebooks, openCreate, openEdit, closeDialog, requestCloseDialog, confirmLeaveDialog, canSave, saveDialog, deleteNotebook, openBin, restore, purge }
}

export type NotebookHub = ReturnType<typeof createNotebookHub>
