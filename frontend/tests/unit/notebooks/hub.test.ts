import { describe, expect, it, vi } from 'vitest'
import type { CustomNotebook, NotebookTrash } from '@/api/customNotebooks'
import { createNotebookHub, type HubCalls } from '@/notebooks/hub'
import { createRecordingToast } from '@/services/toast'
import { httpError } from '../editor-page/fakes'

const nb = (id: number, name = `本${id}`): CustomNotebook => ({ id, name, notes_count: 1, updated_at: '2031-05-01T00:00:00Z' })

function hubWith(overrides: Partial<HubCalls> = {}) {
  const calls: HubCalls = {
    listMyBooks: vi.fn(async () => []),
    listCustomNotebooks: vi.fn(async () => [nb(1), nb(2)]),
    createCustomNotebook: vi.fn(async (f) => ({ ...nb(3), name: f.name })),
    updateCustomNotebook: vi.fn(async (id, f) => ({ ...nb(id), name: f.name })),
    deleteCustomNotebook: vi.fn(async () => undefined),
    listNotebookTrash: vi.fn(async () => ({ notebooks: [], notes: [] })),
    restoreNotebookTrashItem: vi.fn(async () => undefined),
    purgeNotebookTrashItem: vi.fn(async () => undefined),
    ...overrides,
  }
  const toast = createRecordingToast()
  const confirm = vi.fn(async () => true)
  const hub = createNotebookHub({ calls, toast, dialogs: { confirm } })
  return { hub, calls, toast, confirm, s: hub.state }
}

describe('notebook hub', () => {
  it('creates at the front and edits in place, closing and emptying the dialog', async () => {
    const t = hubWith()
    await t.hub.load()
    t.hub.openCreate()
    t.s.dialog.form.name = '  '
    expect(t.hub.canSave()).toBe(false)
    await t.hub.saveDialog()
    expect(t.calls.createCustomNotebook).not.toHaveBeenCalled()
    t.s.dialog.form.name = ' 灵感簿 '
    t.s.dialog.form.color = '#4CAF50'
    await t.hub.saveDialog()
    expect(t.calls.createCustomNotebook).toHaveBeenCalledWith({ name: ' 灵感簿 ', description: '', color: '#4CAF50' })
    expect(t.s.notebooks.map((n) => n.id)).toEqual([3, 1, 2])
    expect(t.s.dialog).toMatchObject({ show: false, editing: null, form: { name: '', description: '', color: '' } })

    t.hub.openEdit({ ...nb(2), description: '旧', color: '#A23B33' })
    expect(t.s.dialog.form).toEqual({ name: '本2', description: '旧', color: '#A23B33' })
    t.s.dialog.form.name = '改名'
    await t.hub.saveDialog()
    expect(t.s.notebooks.map((n) => n.name)).toEqual([' 灵感簿 ', '本1', '改名'])
    expect(t.toast.shown.map((m) => m.text)).toEqual(['已创建', '已保存'])
  })

  it('a failed save keeps the dialog open with its values', async () => {
    const t = hubWith({ createCustomNotebook: vi.fn(async () => Promise.reject(httpError(422, '名称太长'))) })
    t.hub.openCreate()
    t.s.dialog.form.name = '灵感'
    await t.hub.saveDialog()
    expect(t.s.dialog).toMatchObject({ show: true, saving: false, form: { name: '灵感' } })
    expect(t.toast.shown).toEqual([{ kind: 'error', text: '保存失败：名称太长' }])
  })

  it('a late save closes only its own opening: a dialog opened after it keeps its text', async () => {
    let answer: (v: CustomNotebook) => void = () => {}
    const t = hubWith({ createCustomNotebook: vi.fn(() => new Promise<CustomNotebook>((r) => (answer = r))) })
    t.hub.openCreate()
    t.s.dialog.form.name = '灵感簿'
    const saving = t.hub.saveDialog()
    t.hub.closeDialog()
    t.hub.openEdit(nb(2))
    t.s.dialog.form.description = '第二个对话框里写的'
    answer(nb(3, '灵感簿'))
    await saving
    expect(t.s.dialog).toMatchObject({ show: true, editing: { id: 2 }, form: { name: '本2', description: '第二个对话框里写的' } })
  })

  it('text typed during a create stays open, unsaved, and the next save edits the notebook made', async () => {
    let answer: (v: CustomNotebook) => void = () => {}
    const t = hubWith({ createCustomNotebook: vi.fn(() => new Promise<CustomNotebook>((r) => (answer = r))) })
    t.hub.openCreate()
    t.s.dialog.form.name = '灵感'
    const saving = t.hub.saveDialog()
    t.s.dialog.form.name = '灵感簿'
    answer(nb(3, '灵感'))
    await saving
    expect(t.s.dialog).toMatchObject({ show: true, saving: false, form: { name: '灵感簿' } })
    await t.hub.saveDialog()
    expect(t.calls.createCustomNotebook).toHaveBeenCalledTimes(1)
    expect(t.calls.updateCustomNotebook).toHaveBeenCalledWith(3, expect.objectContaining({ name: '灵感簿' }))
    expect(t.s.dialog.show).toBe(false)
  })

  it('a mask or Esc close asks only when the form holds typed text', async () => {
    const t = hubWith()
    t.hub.openCreate()
    expect(await t.hub.requestCloseDialog()).toBe(true)
    expect(t.confirm).not.toHaveBeenCalled()
    t.hub.openCreate()
    t.s.dialog.form.name = '读书笔记'
    t.confirm.mockResolvedValueOnce(false)
    expect(await t.hub.requestCloseDialog()).toBe(false)
    expect(t.s.dialog).toMatchObject({ show: true, form: { name: '读书笔记' } })
    expect(t.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: '放弃未保存的修改？' }))
    // Leaving the page asks the same; "放弃" lets it go and closes the dialog.
    t.confirm.mockResolvedValueOnce(true)
    expect(await t.hub.confirmLeaveDialog()).toBe(true)
    expect(t.s.dialog.show).toBe(false)
  })

  it('restoring a notebook fetches the list again, restoring a note does not', async () => {
    const t = hubWith({ listNotebookTrash: vi.fn(async () => ({ notebooks: [nb(5)], notes: [{ id: 9, title: '', words_count: 0 }] })) })
    await t.hub.load()
    await t.hub.openBin()
    await t.hub.restore('note', 9)
    expect(t.calls.listCustomNotebooks).toHaveBeenCalledTimes(1)
    await t.hub.restore('notebook', 5)
    expect(t.calls.listCustomNotebooks).toHaveBeenCalledTimes(2)
    expect(t.s.bin.notebooks).toEqual([])
    expect(t.s.bin.notes).toEqual([])
  })

  it('an older recycle-bin answer never replaces a newer one', async () => {
    const answers: ((value: NotebookTrash) => void)[] = []
    const t = hubWith({ listNotebookTrash: vi.fn(() => new Promise<NotebookTrash>((resolve) => answers.push(resolve))) })
    const first = t.hub.openBin()
    const second = t.hub.openBin()
    answers[1]!({ notebooks: [nb(2, '新')], notes: [] })
    await second
    answers[0]!({ notebooks: [nb(1, '旧')], notes: [] })
    await first
    expect(t.s.bin.notebooks.map((n) => n.name)).toEqual(['新'])
    expect(t.s.bin.loading).toBe(false)
  })

  it('purging asks in an error dialog first; a refusal sends nothing', async () => {
    const t = hubWith()
    t.confirm.mockResolvedValueOnce(false)
    await t.hub.purge('note', 9)
    expect(t.calls.purgeNotebookTrashItem).not.toHaveBeenCalled()
    expect(t.confirm).toHaveBeenCalledWith(expect.objectContaining({ title: '彻底删除？', positiveText: '确认彻底删除', danger: true }))
    await t.hub.purge('note', 9)
    expect(t.toast.shown).toEqual([{ kind: 'info', text: '已彻底删除' }])
  })
})
