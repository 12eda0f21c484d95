import { listMyBooks, type Book } from '@/api/books'
import { emptyCounts, worldbuild, type Setting, type SettingCounts, type SettingKind, type SettingMeta, type SettingOutlineRef } from '@/api/worldbuild'
import { answerLost, errorText, failureText } from '@/errors'
import type { DialogService } from '@/services/dialog'
import { runLoad } from '@/services/loadState'
import type { ToastService } from '@/services/toast'
import type { PageQuery } from './pageQuery'
import { createBody, emptyForm, formOf, updateBody, type SettingForm } from './settingForm'
import { settingCheck, unknownSettingText } from './settingCheck'
import { isSettingKind, typeLabel } from './settingTypes'

export interface WorldbuildState {
  bookId: number | null
  type: SettingKind
  items: Setting[]
  counts: SettingCounts
  loading: boolean
  /** `errorText` of a failed list for the shown book and type, shown with "重试"; '' otherwise. */
  failure: string
  books: Book[]
  booksLoading: boolean
  /** The same for the book picker's list. */
  booksFailure: string
  detail: { shown: boolean; record: Setting | null; image: string; refs: SettingOutlineRef[]; refsLoading: boolean }
  edit: { shown: boolean; id: number | null; title: string; form: SettingForm; original: Setting | null; saving: boolean }
  trash: { shown: boolean; loading: boolean; rows: Setting[]; busy: number[] }
}

export const emptyWorldbuildState = (): WorldbuildState => ({
  bookId: null,
  type: 'character',
  items: [],
  counts: emptyCounts(),
  loading: false,
  failure: '',
  books: [],
  booksLoading: false,
  booksFailure: '',
  detail: { shown: false, record: null, image: '', refs: [], refsLoading: false },
  edit: { shown: false, id: null, title: '', form: emptyForm(), original: null, saving: false },
  trash: { shown: false, loading: false, rows: [], busy: [] },
})

type Api = Pick<
  typeof worldbuild,
  'listSettings' | 'getSetting' | 'listSettingOutlineRefs' | 'createSetting' | 'updateSetting' | 'deleteSetting' | 'listTrashedSettings' | 'restoreSetting' | 'purgeSetting'
> & { listMyBooks: () => Promise<Book[]> }

export interface WorldbuildDeps {
  toast: ToastService
  dialogs: Pick<DialogService, 'confirm'>
  /** Drops the one-off ids from the route's query. */
  clearQueryIds: () => void
  api?: Partial<Api>
}

/** The image a record shows: its chosen face, else its cover, else none. */
export function shownImage(setting: Setting | null): string {
  const face = setting?.meta?.face
  return (typeof face === 'string' && face) || setting?.cover_url || ''
}

/**
 * The world-building page without its view. Every answer is checked against the request that is still
 * current (a list load, the form or detail of one record), so fast switches and a page that was left
 * change nothing.
 */
export function createWorldbuildSession(state: WorldbuildState, deps: WorldbuildDeps) {
  const api: Api = { ...worldbuild, listMyBooks, ...deps.api }
  const { toast } = deps
  let listSeq = 0
  let formSeq = 0
  let detailSeq = 0
  let disposed = false
  let pending: Pick<PageQuery, 'setting' | 'highlight'> = { setting: null, highlight: null }
  const check = settingCheck(api)
  /** A create of the open form whose outcome stayed unknown, with the records from before it: a retry looks for it first. */
  let unsettled: { seq: number; bookId: number; type: SettingKind; name: string; before: Set<number> | null } | null = null

  /**
   * Creates the form's record once. A failure that may hide a made record (no answer, a 5xx, a garbled
   * answer) is checked against the book's records: the record found there is the success. Not found,
   * the author is warned and the form stays; its retry first looks again for the earlier try's record.
   * False when the outcome stayed unknown; a known failure throws.
   */
  async function createOnce(seq: number, bookId: number, type: SettingKind, form: SettingForm): Promise<boolean> {
    const body = createBody(type, form)
    const earlier = unsettled && unsettled.seq === seq && unsettled.bookId === bookId && unsettled.type === type ? unsettled : null
    if (earlier && (await check.madeSince(bookId, type, [earlier.name], earlier.before))[0]) {
      unsettled = null
      return true
    }
    const before = earlier ? earlier.before : await check.idsBefore(bookId, type)
    try {
      await api.createSetting(bookId, body)
    } catch (error) {
      if (!answerLost(error)) throw error
      if ((await check.madeSince(bookId, type, [body.name], before))[0]) {
        unsettled = null
        return true
      }
      unsettled = earlier ?? { seq, bookId, type, name: body.name, before }
      if (!disposed) toast.warning(unknownSettingText(error, body.name))
      return false
    }
    unsettled = null
    return true
  }

  async function loadBooks(): Promise<void> {
    const seq = ++listSeq
    state.booksLoading = true
    state.booksFailure = ''
    try {
      const books = await api.listMyBooks()
      if (seq === listSeq && !disposed) state.books = books
    } catch (error) {
      if (seq === listSeq && !disposed) state.booksFailure = errorText(error)
    } finally {
      if (seq === listSeq) state.booksLoading = false
    }
  }

  // The book and type whose list is shown: a failed reload of it (after a save, a restore, an
  // extraction) keeps it and says so; any other failed list is shown as the failure.
  let shownList: string | null = null
  async function loadList(): Promise<void> {
    const bookId = state.bookId
    if (bookId === null) return
    const seq = ++listSeq
    const current = () => seq === listSeq && !disposed
    const key = `${bookId}:${state.type}`
    const reload = shownList === key
    const outcome = await runLoad(
      state,
      async () => {
        const { items, counts } = await api.listSettings(bookId, state.type)
        if (!current()) return
        state.items = items
        state.counts = counts
        shownList = key
        await actOnQuery()
      },
      { current, keepShown: reload },
    )
    if (!outcome.ok && reload && current()) toast.error(failureText('加载', outcome.error))
  }

  /** The query's one-off ids, once a list is there; an id that matches nothing stays in the query. */
  async function actOnQuery(): Promise<void> {
    const { setting, highlight } = pending
    if (setting !== null) {
      const record = state.items.find((s) => s.id === setting)
      if (record) {
        pending = { ...pending, setting: null }
        openEdit(record)
        deps.clearQueryIds()
      }
    }
    if (highlight !== null) {
      const seq = listSeq
      let record = state.items.find((s) => s.id === highlight) ?? null
      if (!record) record = await api.getSetting(highlight).catch(() => null)
      if (seq !== listSeq || disposed || !record) return
      pending = { ...pending, highlight: null }
      openDetail(record)
      deps.clearQueryIds()
    }
  }

  return {
    /** The route gave a book (or none) and its query. */
    enter(bookId: number | null, query: PageQuery): Promise<void> {
      if (query.type) state.type = query.type
      pending = { setting: query.setting, highlight: query.highlight }
      if (bookId !== state.bookId) {
        state.items = []
        state.counts = emptyCounts()
      }
      state.bookId = bookId
      return bookId === null ? loadBooks() : loadList()
    },

    selectType(type: SettingKind): Promise<void> {
      if (type === state.type) return Promise.resolve()
      state.type = type
      return loadList()
    },

    loadList,
    loadBooks,

    openCreate(): void {
      formSeq++
      state.detail.shown = false
      Object.assign(state.edit, { shown: true, id: null, title: `新建${typeLabel(state.type)}`, form: emptyForm(), original: null, saving: false })
    },

    openEdit,

    async save(): Promise<void> {
      const edit = state.edit
      if (edit.saving || state.bookId === null) return
      if (!edit.form.name.trim()) {
        toast.warning('请填写名称')
        return
      }
      const seq = formSeq
      edit.saving = true
      try {
        if (edit.id !== null) await api.updateSetting(edit.id, updateBody(edit.original, edit.form))
        else if (!(await createOnce(seq, state.bookId, state.type, edit.form))) return
        if (disposed) return
        toast.success(edit.id !== null ? '已保存' : '已创建')
        if (seq === formSeq) edit.shown = false
        void loadList()
      } catch (error) {
        if (!disposed) toast.error(failureText('保存', error))
      } finally {
        edit.saving = false
      }
    },

    /** The card's trash button: asks first. */
    async confirmRemove(record: Setting): Promise<void> {
      const yes = await deps.dialogs.confirm({
        title: `把「${record.name}」移到回收站？`,
        content: '可在回收站内恢复或彻底删除。',
        positiveText: '移到回收站',
        negativeText: '取消',
      })
      if (yes && !disposed) await remove(record)
    },

    /** The form's "删除": moves at once, and the form closes either way. */
    async removeFromForm(): Promise<void> {
      const id = state.edit.id
      if (id === null) return
      const record = state.items.find((s) => s.id === id) ?? state.edit.original
      formSeq++
      state.edit.shown = false
      if (record) await remove(record)
    },

    /** The detail view's "移到回收站": the view closes before the move. */
    async removeFromDetail(): Promise<void> {
      const record = state.detail.record
      closeDetail()
      if (record) await remove(record)
    },

    openDetail,
    closeDetail,

    showDetailImage(url: string): void {
      state.detail.image = url
    },

    /** An image dialog made `face` the record's main image. */
    applyFace(id: number, face: string): void {
      for (const record of [...state.items, state.detail.record]) {
        if (record?.id !== id) continue
        record.meta = { ...(record.meta ?? {}), face }
        record.cover_url = face
      }
      if (state.detail.record?.id === id) state.detail.image = face
    },

    /** An image dialog added gallery images, references or recognised values to a record. */
    applyMeta(id: number, meta: Partial<SettingMeta>): void {
      for (const record of [...state.items, state.detail.record]) {
        if (record?.id === id) record.meta = { ...(record.meta ?? {}), ...meta }
      }
    },

    async openTrash(): Promise<void> {
      const bookId = state.bookId
      if (bookId === null) return
      Object.assign(state.trash, { shown: true, loading: true, rows: [], busy: [] })
      try {
        const rows = await api.listTrashedSettings(bookId)
        if (!disposed && state.bookId === bookId) state.trash.rows = rows
      } catch (error) {
        if (!disposed) toast.error(failureText('加载回收站', error))
      } finally {
        state.trash.loading = false
      }
    },

    async restore(row: Setting): Promise<void> {
      if (!claim(row.id)) return
      try {
        await api.restoreSetting(row.id)
        if (disposed) return
        state.trash.rows = state.trash.rows.filter((r) => r.id !== row.id)
        toast.success('已恢复')
        void loadList()
      } catch (error) {
        if (!disposed) toast.error(failureText('恢复', error))
      } finally {
        release(row.id)
      }
    },

    async purge(row: Setting): Promise<void> {
      if (state.trash.busy.includes(row.id)) return
      const yes = await deps.dialogs.confirm({ title: '彻底删除？', content: '该设定将永久消失，无法恢复。', positiveText: '彻底删除', negativeText: '取消', danger: true })
      if (!yes || disposed || !claim(row.id)) return
      try {
        await api.purgeSetting(row.id)
        if (disposed) return
        state.trash.rows = state.trash.rows.filter((r) => r.id !== row.id)
        toast.info('已彻底删除')
      } catch (error) {
        if (!disposed) toast.error(failureText('删除', error))
      } finally {
        release(row.id)
      }
    },

    dispose(): void {
      disposed = true
      listSeq++
      formSeq++
      detailSeq++
    },
  }

  function claim(id: number): boolean {
    if (state.trash.busy.includes(id)) return false
    state.trash.busy = [...state.trash.busy, id]
    return true
  }
  function release(id: number): void {
    state.trash.busy = state.trash.busy.filter((b) => b !== id)
  }

  function openEdit(record: Setting): void {
    const seq = ++formSeq
    closeDetail()
    const form = formOf(record)
    Object.assign(state.edit, { shown: true, id: record.id, title: '编辑设定', form, original: record, saving: false })
    const given = form.content
    void api.getSetting(record.id).then(
      (whole) => {
        // Only the same record's open form, and only while the author has not changed the field.
        if (disposed || seq !== formSeq || !state.edit.shown || !whole) return
        state.edit.original = whole
        if (state.edit.form.content === given) state.edit.form.content = whole.content ?? ''
      },
      () => undefined,
    )
  }

  function closeDetail(): void {
    detailSeq++
    state.detail.shown = false
  }

  async function openDetail(record: Setting): Promise<void> {
    const seq = ++detailSeq
    Object.assign(state.detail, { shown: true, record, image: shownImage(record), refs: [], refsLoading: false })
    const whole = await api.getSetting(record.id).catch(() => null)
    if (disposed || seq !== detailSeq) return
    if (whole) Object.assign(state.detail, { record: whole, image: shownImage(whole) })
    state.detail.refsLoading = true
    try {
      const refs = await api.listSettingOutlineRefs(record.id)
      if (!disposed && seq === detailSeq) state.detail.refs = refs.items ?? []
    } catch {
      // The section stays empty.
    } finally {
      if (seq === detailSeq) state.detail.refsLoading = false
    }
  }

  async function remove(record: Setting): Promise<void> {
    try {
      await api.deleteSetting(record.id)
      if (disposed) return
      const before = state.items.length
      state.items = state.items.filter((s) => s.id !== record.id)
      const type = isSettingKind(record.type) ? record.type : state.type
      if (state.items.length < before || type !== state.type) state.counts[type] = Math.max(0, state.counts[type] - 1)
      toast.success('已移到回收站')
    } catch (error) {
      if (!disposed) toast.error(failureText('删除', error))
    }
  }
}

export type WorldbuildSession = ReturnType<typeof createWorldbuildSession>
