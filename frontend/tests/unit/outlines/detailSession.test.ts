import { describe, expect, it, vi } from 'vitest'
import { AxiosError } from 'axios'
import { LOCAL_ERROR_TEXT } from '@/http'
import type { Outline } from '@/api/outline'
import { createRecordingToast } from '@/services/toast'
import type { DialogService } from '@/services/dialog'
import { createDetailSession, emptyDetailState, type DetailApi } from '@/outlines/detailSession'

const bound = (id: number, over: Partial<Outline> = {}): Outline => ({
  id,
  title: `大纲${id}`,
  status: 'done',
  book: { id: 7, name: '雾港灯塔' },
  characters: [],
  chapters: [
    { index: 1, title: '一', summary: '旧的梗概', key_events: ['事件'] },
    { index: 2, title: '二', summary: '', key_events: [] },
  ],
  background: {},
  ...over,
})

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

function setup(api: Partial<DetailApi>, answer = true) {
  const state = emptyDetailState()
  const toast = createRecordingToast()
  const asked: string[] = []
  const dialogs = { confirm: async (o: { title: string }) => (asked.push(o.title), answer) } as unknown as DialogService
  const opened: string[] = []
  const session = createDetailSession(state, {
    toast,
    dialogs,
    openEditor: (b) => opened.push(`editor:${b}`),
    openWorldbuild: (b, h) => opened.push(`worldbuild:${b}:${h ?? ''}`),
    copyText: async () => undefined,
    api: { listSettings: async () => ({ items: [] }), ...api },
  })
  return { state, toast, asked, opened, session }
}

describe('outline detail session', () => {
  it.each(['abc', '0', '-3', '1.5', undefined])('shows a load failure for the id %j without calling the service', async (id) => {
    const getOutline = vi.fn()
    const { state, session } = setup({ getOutline })
    await session.open(id)
    expect(state.loadError).toMatch(/^加载失败：/)
    expect(getOutline).not.toHaveBeenCalled()
  })

  it('keeps only the answer for the outline still shown', async () => {
    const first = deferred<Outline>()
    const { state, session } = setup({ getOutline: (id) => (id === 1 ? first.promise : Promise.resolve(bound(2))) })
    const loading = session.open('1')
    await session.open('2')
    first.resolve(bound(1))
    await loading
    expect(state.outline?.id).toBe(2)

    const failing = setup({ getOutline: () => Promise.reject(new AxiosError('Network Error', 'ERR_NETWORK')) })
    await failing.session.open('5')
    expect(failing.state.loadError).toBe(`加载失败：${LOCAL_ERROR_TEXT.network}`)
  })

  it('saves a beat by its list position, merges the answer and counts the citations', async () => {
    const updateOutlineChapter = vi.fn(async () => ({ chapter: { summary: '新 @[沈棠](setting:3) ' }, mentions: [{ id: 3, name: '沈棠' }] }))
    const { state, toast, session } = setup({ getOutline: async () => bound(1), updateOutlineChapter, listSettings: async () => ({ items: [{ id: 3, type: 'character', name: '沈棠' }] }) })
    await session.open('1')
    await session.startEdit(0)
    state.edit.summary = '新\n'
    await session.openPicker()
    session.pick(state.picker.records[0]!)
    expect(state.edit.summary).toBe('新 @[沈棠](setting:3) ')
    await session.saveEdit()
    expect(updateOutlineChapter).toHaveBeenCalledWith(1, 0, { summary: '新 @[沈棠](setting:3) ', key_events: ['事件'] })
    expect(state.outline!.chapters[0]).toMatchObject({ index: 1, summary: '新 @[沈棠](setting:3) ' })
    expect(toast.shown.at(-1)).toEqual({ kind: 'success', text: '已保存（1 个设定引用）' })
    expect(state.edit.position).toBeNull()
  })

  it('keeps the beat in editing after a failed save', async () => {
    const { state, toast, session } = setup({ getOutline: async () => bound(1), updateOutlineChapter: () => Promise.reject(new AxiosError('timeout of 30000ms exceeded', 'ETIMEDOUT')) })
    await session.open('1')
    await session.startEdit(1)
    state.edit.summary = '草稿'
    await session.saveEdit()
    expect(toast.shown).toEqual([{ kind: 'error', text: `保存失败：${LOCAL_ERROR_TEXT.timeout}` }])
    expect(state).toMatchObject({ saving: false, edit: { position: 1, summary: '草稿' } })
  })

  it.each([
    [true, 1, ''],
    [false, 0, '改了'],
  ])('asks before another beat drops an unsaved edit (answer %s)', async (answer, position, summary) => {
    const { state, asked, session } = setup({ getOutline: async () => bound(1) }, answer)
    await session.open('1')
    await session.startEdit(0)
    await session.startEdit(1)
    expect(asked).toEqual([])
    await session.startEdit(0)
    state.edit.summary = '改了'
    await session.startEdit(1)
    expect(asked).toEqual(['放弃未保存的修改？'])
    expect(state.edit).toMatchObject({ position, summary: answer ? '' : '改了' })
    expect(state.edit.summary).toBe(summary)
  })

  it('does nothing of the editing kind for an unbound outline: no edit, inert chips, no import', async () => {
    const importOutlineToWorldbuild = vi.fn()
    const { state, opened, session } = setup({ getOutline: async () => bound(1, { book: null }), importOutlineToWorldbuild })
    await session.open('1')
    await session.startEdit(0)
    session.openCitation(3)
    await session.runImport()
    expect(state.edit.position).toBeNull()
    expect(opened).toEqual([])
    expect(importOutlineToWorldbuild).not.toHaveBeenCalled()
  })

  it('imports, shows the message and reloads; a late reload for another outline is dropped', async () => {
    let loads = 0
    const late = deferred<{ message: string }>()
    const { state, toast, session } = setup({
      getOutline: async (id) => (loads++, bound(Number(id), { imported_counts: { characters: loads, backgrounds: 0 } })),
      importOutlineToWorldbuild: () => late.promise,
    })
    await session.open('1')
    const importing = session.runImport()
    expect(state.importing).toBe(true)
    late.resolve({ message: '已导入 2 个人物' })
    await importing
    expect(toast.shown).toEqual([{ kind: 'success', text: '已导入 2 个人物' }])
    expect(state.outline!.imported_counts).toEqual({ characters: 2, backgrounds: 0 })
    expect(state.importing).toBe(false)

    const again = deferred<{ message: string }>()
    const other = setup({ getOutline: async (id) => bound(Number(id)), importOutlineToWorldbuild: () => again.promise })
    await other.session.open('1')
    const running = other.session.runImport()
    await other.session.open('2')
    again.resolve({ message: '已导入' })
    await running
    expect(other.toast.shown).toEqual([])
    expect(other.state.outline!.id).toBe(2)
  })

  it('binds with the texts of each choice and says when the book list failed to load', async () => {
    let fail = true
    const { state, toast, opened, session } = setup({
      getOutline: async () => bound(1, { book: null }),
      listMyBooks: async () => {
        if (fail) throw new AxiosError('Network Error', 'ERR_NETWORK')
        return [{ id: 3, name: '剑起云州' }] as never
      },
      bindOutlineBook: async (_id, choice) =>
        choice.mode === 'create' ? { created: true, book_id: 9, book_name: '大纲1' } : { created: false, book_id: 3, book_name: '剑起云州' },
    })
    await session.open('1')
    session.openBind()
    await vi.waitFor(() => expect(state.bind.loading).toBe(false))
    expect(state.bind.loadError).toBe(`加载失败：${LOCAL_ERROR_TEXT.network}`)
    fail = false
    await session.loadBooks()
    expect(state.bind).toMatchObject({ loadError: '', books: [{ id: 3 }] })
    await session.bind({ mode: 'existing', book_id: 3 })
    await session.bind({ mode: 'create' })
    expect(toast.shown.map((t) => t.text)).toEqual(['已绑定到《剑起云州》', '已创建《大纲1》'])
    expect(opened).toEqual(['editor:3', 'editor:9'])
    expect(state.bind.shown).toBe(false)
  })

  it.each([
    ['no answer, and the book was made', new AxiosError('Network Error', 'ERR_NETWORK'), true, ['已创建《雾港灯塔》'], ['editor:7']],
    ['a 502, and the book was made', new AxiosError('Bad Gateway', 'ERR_BAD_RESPONSE', undefined, undefined, { status: 502, data: {} } as never), true, ['已创建《雾港灯塔》'], ['editor:7']],
    ['no answer, and nothing was made', new AxiosError('Network Error', 'ERR_NETWORK'), false, [`开书失败：${LOCAL_ERROR_TEXT.network}`], []],
    ['an answered refusal, never looked up', new AxiosError('422', 'ERR_BAD_REQUEST', undefined, undefined, { status: 422, data: { message: '额度不足' } } as never), true, ['开书失败：额度不足'], []],
  ])('a create with %s: the outline is read again before anything is said', async (_, error, made, texts, editors) => {
    let reads = 0
    const { state, toast, opened, session } = setup({
      getOutline: async () => (reads++ === 0 || !made ? bound(1, { book: null }) : bound(1)),
      bindOutlineBook: () => Promise.reject(error),
      listMyBooks: async () => [],
    })
    await session.open('1')
    session.openBind()
    await session.bind({ mode: 'create' })
    expect(toast.shown.map((t) => t.text)).toEqual(texts)
    expect(opened).toEqual(editors)
    expect(state.bind.shown).toBe(editors.length === 0)
  })

  it('text typed into a beat during its save stays in the open box, unsaved', async () => {
    const answer = deferred<{ chapter: { summary: string }; mentions: never[] }>()
    const { state, asked, session } = setup({ getOutline: async () => bound(1), updateOutlineChapter: () => answer.promise })
    await session.open('1')
    await session.startEdit(0)
    state.edit.summary = '存下的'
    const saving = session.saveEdit()
    state.edit.summary = '存下的，和后来打的'
    answer.resolve({ chapter: { summary: '存下的' }, mentions: [] })
    await saving
    expect(state.edit).toMatchObject({ position: 0, summary: '存下的，和后来打的' })
    expect(state.outline!.chapters[0]!.summary).toBe('存下的')
    expect(await session.confirmDiscard()).toBe(true)
    expect(asked).toEqual(['放弃未保存的修改？'])
  })

  it('loads the picker once unless the first answer was empty, and drops a late list', async () => {
    const listSettings = vi.fn(async () => ({ items: listSettings.mock.calls.length > 1 ? [{ id: 1, type: 'place', name: '灯塔' }] : [] }))
    const { state, session } = setup({ getOutline: async () => bound(1), listSettings })
    await session.open('1')
    await session.startEdit(0)
    await session.openPicker()
    await session.openPicker()
    await session.openPicker()
    expect(listSettings).toHaveBeenCalledTimes(2)
    expect(state.picker.records).toHaveLength(1)

    const late = deferred<{ items: never[] }>()
    const other = setup({ getOutline: async (id) => bound(Number(id)), listSettings: () => late.promise })
    await other.session.open('1')
    await other.session.startEdit(0)
    const picking = other.session.openPicker()
    await other.session.open('2')
    late.resolve({ items: [{ id: 5, type: 'item', name: '信' }] as never[] })
    await picking
    expect(other.state.picker.records).toEqual([])
  })
})
