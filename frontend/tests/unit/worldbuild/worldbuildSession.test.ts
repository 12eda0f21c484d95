import { AxiosError } from 'axios'
import { describe, expect, it } from 'vitest'
import { EnvelopeCodeError, MalformedAnswerError } from '@/errors'
import { emptyCounts, type Setting } from '@/api/worldbuild'
import { createRecordingToast } from '@/services/toast'
import { createWorldbuildSession, emptyWorldbuildState } from '@/worldbuild/worldbuildSession'

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}
const flush = () => new Promise((r) => setTimeout(r, 0))

const rec = (id: number, over: Partial<Setting> = {}): Setting => ({
  id,
  type: 'character',
  name: `人${id}`,
  aliases: [],
  summary: null,
  content: null,
  importance: 5,
  linked_entity_id: null,
  cover_url: '',
  meta: null,
  updated_at: '2026-01-02T00:00:00Z',
  ...over,
})
const counts = (over: Partial<ReturnType<typeof emptyCounts>> = {}) => ({ ...emptyCounts(), ...over })
const q = (over = {}) => ({ type: null, setting: null, highlight: null, ...over })

function setup(api: Record<string, unknown>, answer = true) {
  const state = emptyWorldbuildState()
  const toast = createRecordingToast()
  const calls: string[] = []
  let cleared = 0
  const session = createWorldbuildSession(state, {
    toast,
    dialogs: { confirm: async () => answer },
    clearQueryIds: () => void cleared++,
    api: {
      listSettings: async () => ({ items: [], counts: counts() }),
      getSetting: async () => null,
      listSettingOutlineRefs: async () => ({ items: [], total: 0 }),
      ...api,
    } as never,
  })
  return { state, toast, session, calls, cleared: () => cleared }
}

describe('world-building session', () => {
  it('shows a failed book or setting list as the failure; a failed reload of the shown list keeps it and says so', async () => {
    let down = true
    const offline = () => Promise.reject(new AxiosError('Network Error', 'ERR_NETWORK'))
    const t = setup({
      listMyBooks: () => (down ? offline() : Promise.resolve([])),
      listSettings: () => (down ? offline() : Promise.resolve({ items: [rec(1)], counts: counts({ character: 1 }) })),
    })
    await t.session.enter(null, q())
    expect(t.state).toMatchObject({ booksFailure: '网络连接失败，请检查网络', booksLoading: false })
    await t.session.enter(1, q())
    expect(t.state).toMatchObject({ failure: '网络连接失败，请检查网络', loading: false, items: [] })

    down = false
    await t.session.loadList()
    expect(t.state.failure).toBe('')
    down = true
    await t.session.loadList()
    expect(t.state).toMatchObject({ failure: '', items: [{ id: 1 }] })
    expect(t.toast.shown).toEqual([{ kind: 'error', text: '加载失败：网络连接失败，请检查网络' }])
    // Another type's list is not the one shown: its failure is the page's.
    await t.session.selectType('place')
    expect(t.state.failure).toBe('网络连接失败，请检查网络')
    expect(t.toast.shown).toHaveLength(1)
  })

  it('opens the edit form of the query record on its tab and clears the ids', async () => {
    const place = rec(42, { type: 'place', content: null })
    const t = setup({
      listSettings: async (_b: number, type: string) => ({ items: type === 'place' ? [place] : [], counts: counts({ place: 1 }) }),
      getSetting: async () => ({ ...place, content: '全文' }),
    })
    await t.session.enter(1, q({ type: 'place', setting: 42 }))
    await flush()
    expect(t.state.type).toBe('place')
    expect(t.state.edit).toMatchObject({ shown: true, id: 42, title: '编辑设定' })
    expect(t.state.edit.form.content).toBe('全文')
    expect(t.cleared()).toBe(1)
  })

  it('leaves the query alone when its id matches nothing', async () => {
    const t = setup({ listSettings: async () => ({ items: [rec(1)], counts: counts({ character: 1 }) }) })
    await t.session.enter(1, q({ setting: 99, highlight: 98 }))
    expect([t.state.edit.shown, t.state.detail.shown, t.cleared()]).toEqual([false, false, 0])
  })

  it('opens a highlighted record of another type while the list stays on its tab', async () => {
    const place = rec(5, { type: 'place', name: '灯塔' })
    const t = setup({
      listSettings: async () => ({ items: [rec(1)], counts: counts({ character: 1, place: 1 }) }),
      getSetting: async (id: number) => (id === 5 ? place : null),
    })
    await t.session.enter(1, q({ highlight: 5 }))
    await flush()
    expect(t.state.detail.record?.type).toBe('place')
    expect(t.state.items.map((s) => s.id)).toEqual([1])
    expect(t.cleared()).toBe(1)
  })

  it('fills the list and counts only from the newest load', async () => {
    const first = deferred<{ items: Setting[]; counts: ReturnType<typeof counts> }>()
    const t = setup({ listSettings: (_b: number, type: string) => (type === 'character' ? first.promise : Promise.resolve({ items: [rec(9, { type: 'item' })], counts: counts({ item: 1 }) })) })
    const slow = t.session.enter(1, q())
    await t.session.selectType('item')
    first.resolve({ items: [rec(1)], counts: counts({ character: 1 }) })
    await slow
    expect(t.state.items.map((s) => s.id)).toEqual([9])
    expect(t.state.counts.item).toBe(1)
    expect(t.state.counts.character).toBe(0)
  })

  it('fills late content only into the same record and an untouched field', async () => {
    const whole = deferred<Setting | null>()
    const t = setup({ getSetting: () => whole.promise })
    t.state.bookId = 1
    t.session.openEdit(rec(3, { content: null }))
    t.state.edit.form.content = '我刚打的字'
    whole.resolve(rec(3, { content: '服务上的全文' }))
    await flush()
    expect(t.state.edit.form.content).toBe('我刚打的字')

    const other = deferred<Setting | null>()
    const t2 = setup({ getSetting: (id: number) => (id === 3 ? other.promise : Promise.resolve(null)) })
    t2.session.openEdit(rec(3))
    t2.session.openEdit(rec(4))
    other.resolve(rec(3, { content: '三号的全文' }))
    await flush()
    expect(t2.state.edit.id).toBe(4)
    expect(t2.state.edit.form.content).toBe('')
  })

  it('warns on a blank name, saves once while a save runs, and keeps the form on failure', async () => {
    let creates = 0
    const answer = deferred<null>()
    const t = setup({ createSetting: () => (creates++, answer.promise) })
    t.state.bookId = 1
    t.session.openCreate()
    expect(t.state.edit.title).toBe('新建人物档案')
    await t.session.save()
    expect(t.toast.shown).toEqual([{ kind: 'warning', text: '请填写名称' }])
    t.state.edit.form.name = '沈棠'
    const saving = t.session.save()
    void t.session.save()
    answer.reject(new EnvelopeCodeError(422, '名称重复'))
    await saving
    expect(creates).toBe(1)
    expect(t.state.edit.shown).toBe(true)
    expect(t.toast.shown.at(-1)?.text).toBe('保存失败：名称重复')
  })

  // The service's records of the book, and a create that may be carried out although its answer says otherwise.
  const answered = (status: number) => new AxiosError('x', 'ERR_BAD_RESPONSE', undefined, undefined, { status, data: {} } as never)
  it.each([
    ['committed, answered 504', { commit: 'before', fail: answered(504) }, { creates: 1, retried: false }],
    ['committed, answered without its record', { commit: 'before', fail: new MalformedAnswerError() }, { creates: 1, retried: false }],
    ['answered 503, made nothing', { commit: 'never', fail: answered(503) }, { creates: 2, retried: true }],
    ['answered 504, committed after the check', { commit: 'later', fail: answered(504) }, { creates: 1, retried: true }],
  ] as const)('a create %s makes the one record, found before any retry', async (_name, how, expected) => {
    const held: Setting[] = [rec(1, { name: '沈棠' })]
    let creates = 0
    const make = () => held.push(rec(100 + held.length, { name: '沈棠' }))
    const t = setup({
      listSettings: async () => ({ items: [...held], counts: counts({ character: held.length }) }),
      createSetting: async () => {
        creates++
        if (creates > 1) return make(), held.at(-1)
        if (how.commit === 'before') make()
        if (how.commit === 'later') setTimeout(make, 0)
        throw how.fail
      },
    })
    await t.session.enter(1, q())
    t.session.openCreate()
    t.state.edit.form.name = '沈棠'
    await t.session.save()
    expect(t.state.edit.shown).toBe(expected.retried)
    if (expected.retried) {
      expect(t.toast.shown.at(-1)).toMatchObject({ kind: 'warning', text: expect.stringContaining('保存结果未知') })
      await flush()
      await t.session.save()
    }
    expect(t.toast.shown.at(-1)).toEqual({ kind: 'success', text: '已创建' })
    expect(t.state.edit.shown).toBe(false)
    expect(creates).toBe(expected.creates)
    // A same-named record that was there before is no proof of this create.
    expect(held.filter((s) => s.name === '沈棠')).toHaveLength(2)
  })

  it('moving the last record leaves an empty list and a count of 0', async () => {
    const t = setup({ listSettings: async () => ({ items: [rec(1)], counts: counts({ character: 1 }) }), deleteSetting: async () => undefined })
    await t.session.enter(1, q())
    await t.session.confirmRemove(t.state.items[0]!)
    expect([t.state.items.length, t.state.counts.character]).toEqual([0, 0])
    expect(t.toast.shown.at(-1)?.text).toBe('已移到回收站')
  })

  it('restores a row once and reloads the list and counts', async () => {
    let loads = 0
    let restores = 0
    const answer = deferred<null>()
    const t = setup({
      listSettings: async () => (loads++, { items: [], counts: counts({ place: loads }) }),
      listTrashedSettings: async () => [rec(7, { type: 'place' })],
      restoreSetting: () => (restores++, answer.promise),
    })
    await t.session.enter(1, q())
    await t.session.openTrash()
    const row = t.state.trash.rows[0]!
    const first = t.session.restore(row)
    void t.session.restore(row)
    answer.resolve(null)
    await first
    await flush()
    expect(restores).toBe(1)
    expect(t.state.trash.rows).toEqual([])
    expect(t.state.counts.place).toBe(2)
  })

  it('keeps the detail view on the record shown when an earlier answer arrives late', async () => {
    const late = deferred<Setting | null>()
    const t = setup({ getSetting: (id: number) => (id === 1 ? late.promise : Promise.resolve(rec(2, { name: '新' }))) })
    void t.session.openDetail(rec(1))
    await t.session.openDetail(rec(2))
    late.resolve(rec(1, { name: '旧' }))
    await flush()
    expect(t.state.detail.record?.name).toBe('新')
  })

  it('shows a new face on the card and in the detail view', () => {
    const t = setup({})
    t.state.items = [rec(1)]
    t.state.detail.record = t.state.items[0]!
    t.session.applyFace(1, 'http://x/face.png')
    expect([t.state.items[0]!.cover_url, t.state.items[0]!.meta?.face, t.state.detail.image]).toEqual(['http://x/face.png', 'http://x/face.png', 'http://x/face.png'])
  })
})
