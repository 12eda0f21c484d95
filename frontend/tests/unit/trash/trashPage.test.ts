import { describe, expect, it } from 'vitest'
import { reactive } from 'vue'
import { AxiosError } from 'axios'
import { emptyTrash, type TrashItem, type TrashLists, type TrashType } from '@/api/trash'
import { createRecordingToast } from '@/services/toast'
import type { DialogService } from '@/services/dialog'
import { createTrashSession, daysLeft, emptyTrashState, isUrgent, purgeQuestion, retentionText } from '@/trash/page'

const NOW = Date.parse('2026-03-20T12:00:00.000Z')
const HOUR = 3600_000
const DAY = 24 * HOUR
const ago = (ms: number) => new Date(NOW - ms).toISOString()

describe('days left and retention', () => {
  it.each([
    ['1 hour', ago(HOUR), 15, '还剩 15 天自动清理', false],
    ['12 days', ago(12 * DAY), 3, '还剩 3 天自动清理', false],
    ['13 days', ago(13 * DAY), 2, '还剩 2 天自动清理', true],
    ['14 days 1 hour', ago(14 * DAY + HOUR), 1, '还剩 1 天自动清理', true],
    ['exactly 15 days', ago(15 * DAY), 0, '即将清理', true],
    ['15.5 days', ago(15.5 * DAY), 0, '即将清理', true],
    ['no time', undefined, 15, '还剩 15 天自动清理', false],
    ['an unreadable time', 'gestern', 15, '还剩 15 天自动清理', false],
  ])('deleted %s ago', (_label, deletedAt, days, text, urgent) => {
    const n = daysLeft(deletedAt, NOW)
    expect([n, retentionText(n), isUrgent(n)]).toEqual([days, text, urgent])
  })

  it('asks the purge question of the tab', () => {
    expect(purgeQuestion('book', '雾港')).toEqual({ title: '彻底删除作品「雾港」？', content: '此作品及其所有章节将永久消失，无法恢复。' })
    expect(purgeQuestion('notebook', '素材')).toEqual({ title: '彻底删除笔记本「素材」？', content: '此笔记本及其所有笔记将永久消失。' })
    expect(purgeQuestion('setting', '铜哨')).toEqual({ title: '彻底删除？', content: '此操作不可恢复。' })
  })
})

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

const failure = (message: string) =>
  new AxiosError('HTTP 422', 'ERR_BAD_RESPONSE', undefined, {}, { data: { code: 422, message }, status: 422, statusText: '', headers: {}, config: {} as never })

function setup(overrides: { confirm?: boolean } = {}) {
  const calls: string[] = []
  const lists: ReturnType<typeof deferred<TrashLists>>[] = []
  const actions: ReturnType<typeof deferred<void>>[] = []
  const api = {
    listTrash: () => {
      calls.push('list')
      const d = deferred<TrashLists>()
      lists.push(d)
      return d.promise
    },
    restoreTrashItem: (type: TrashType, id: number) => {
      calls.push(`restore ${type} ${id}`)
      const d = deferred<void>()
      actions.push(d)
      return d.promise
    },
    purgeTrashItem: (type: TrashType, id: number) => {
      calls.push(`purge ${type} ${id}`)
      const d = deferred<void>()
      actions.push(d)
      return d.promise
    },
  }
  const questions: string[] = []
  const dialogs: DialogService = {
    confirm: async (o) => (questions.push(`${o.title}|${o.positiveText}|${o.danger}`), overrides.confirm ?? true),
    alert: async () => undefined,
    choose: async () => null,
    rich: async () => "dismissed" as const,
  }
  const toast = createRecordingToast()
  const state = reactive(emptyTrashState())
  const session = createTrashSession(state, { toast, dialogs, api })
  return { state, session, calls, lists, actions, toast, questions }
}

const item: TrashItem = { id: 202, name: '第二章', deleted_at: ago(DAY) }
const withBook = (name: string): TrashLists => ({ ...emptyTrash(), books: [{ id: 1, name, deleted_at: ago(HOUR) }] })
const tick = () => new Promise((r) => setTimeout(r, 0))

describe('trash session', () => {
  it('keeps the newest reload when an older answer comes last', async () => {
    const t = setup()
    const first = t.session.load()
    const second = t.session.load()
    t.lists[1]!.resolve(withBook('新'))
    await second
    expect(t.state.loading).toBe(false)
    t.lists[0]!.resolve(withBook('旧'))
    await first
    expect(t.state.lists.books[0]!.name).toBe('新')
  })

  it('shows a failed first load as the failure; a failed reload keeps the lists and says so', async () => {
    const t = setup()
    const first = t.session.load()
    t.lists[0]!.reject(failure('服务忙'))
    await first
    expect(t.state).toMatchObject({ failure: '服务忙', loading: false })
    expect(t.toast.shown).toEqual([])

    const retry = t.session.load()
    t.lists[1]!.resolve(withBook('留着'))
    await retry
    expect(t.state.failure).toBe('')
    const reload = t.session.load()
    t.lists[2]!.reject(failure('服务忙'))
    await reload
    expect(t.state).toMatchObject({ failure: '', loading: false })
    expect(t.state.lists.books[0]!.name).toBe('留着')
    expect(t.toast.shown).toEqual([{ kind: 'error', text: '加载失败：服务忙' }])
  })

  it('restores once per click run, then reloads; a refusal shows the service message and reloads nothing', async () => {
    const t = setup()
    const p = t.session.restore('chapter', item)
    void t.session.restore('chapter', item)
    expect(t.session.isBusy('chapter', item)).toBe(true)
    t.actions[0]!.resolve()
    await tick()
    t.lists[0]!.resolve(emptyTrash())
    await p
    expect(t.calls).toEqual(['restore chapter 202', 'list'])
    expect(t.toast.shown).toEqual([{ kind: 'success', text: '已恢复' }])
    expect(t.session.isBusy('chapter', item)).toBe(false)

    const refused = t.session.restore('chapter', item)
    t.actions[1]!.reject(failure('所属作品已删除，请先恢复作品'))
    await refused
    expect(t.calls).toHaveLength(3)
    expect(t.toast.shown[1]).toEqual({ kind: 'error', text: '恢复失败：所属作品已删除，请先恢复作品' })
  })

  it('purges only after the confirmation, with the tab key, and shows the outcome', async () => {
    const declined = setup({ confirm: false })
    await declined.session.purge('book', { id: 3, name: '剑起云州', deleted_at: ago(HOUR) })
    expect(declined.calls).toEqual([])
    expect(declined.questions).toEqual(['彻底删除作品「剑起云州」？|彻底删除|true'])

    const t = setup()
    const p = t.session.purge('notebook', item)
    void t.session.purge('notebook', item)
    await tick()
    t.actions[0]!.resolve()
    await tick()
    t.lists[0]!.resolve(emptyTrash())
    await p
    expect(t.calls).toEqual(['purge notebook 202', 'list'])
    expect(t.toast.shown).toEqual([{ kind: 'info', text: '已彻底删除' }])

    const failed = t.session.purge('note', item)
    await tick()
    t.actions[1]!.reject(new AxiosError('Network Error', 'ERR_NETWORK'))
    await failed
    expect(t.toast.shown[1]!.text).toMatch(/^删除失败：/)
    expect(t.calls).toHaveLength(3)
  })
})
