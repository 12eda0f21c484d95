import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Notification } from '@/api/notifications'
import { badgeText, createBell, placePanel, type BellApi, type BellDeps } from '@/notifications/bell'
import { openWebLink } from '@/links/externalOpen'
import { createRecordingToast } from '@/services/toast'
import { createUnreadCount } from '@/notifications/unreadCount'

const note = (id: number, extra: Partial<Notification> = {}): Notification => ({
  id, type: 'system', title: `n${id}`, read: false, created_at_relative: '刚刚', ...extra,
})

/** An api whose answers the test releases one by one. */
function controlledApi() {
  const pending: { kind: string; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  const call = (kind: string) => new Promise<any>((resolve, reject) => pending.push({ kind, resolve, reject }))
  const api: BellApi = {
    getUnreadNotificationCount: vi.fn(() => call('count')),
    listNotifications: vi.fn(() => call('list')),
    markNotificationRead: vi.fn(() => call('read')),
    markAllNotificationsRead: vi.fn(() => call('all')),
  }
  const take = (kind: string) => {
    const i = pending.findIndex((p) => p.kind === kind)
    if (i < 0) throw new Error(`no pending ${kind}`)
    return pending.splice(i, 1)[0]!
  }
  return { api, pending, take }
}

const flush = () => new Promise<void>((r) => queueMicrotask(r)).then(() => Promise.resolve())

function makeBell(api: BellApi, deps: Partial<Pick<BellDeps, 'followLink' | 'openWeb'>> = {}) {
  const followed: string[] = []
  const opened: string[] = []
  const warned: string[] = []
  const bell = createBell({
    api,
    count: createUnreadCount(),
    followLink: deps.followLink ?? (async (l) => (followed.push(l), true)),
    openWeb: deps.openWeb ?? (async (l) => (opened.push(l), true)),
    isWebLink: (l) => /^https?:\/\//i.test(l),
    warn: (text) => void warned.push(text),
  })
  return { bell, followed, opened, warned }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('bell placement and badge', () => {
  it.each([
    [{ left: 800, bottom: 40 }, 1000, { top: 46, left: 628 }],
    [{ left: 100, bottom: 40 }, 1000, { top: 46, left: 100 }],
    [{ left: 0, bottom: 0 }, 1000, { top: 6, left: 12 }],
    [{ left: 100, bottom: 40 }, 383, { top: 46, left: 12 }],
    [{ left: 300, bottom: 40 }, 200, { top: 46, left: 12 }],
  ])('places a panel under %j in a window %i wide at %j', (rect, width, expected) => {
    expect(placePanel(rect, width)).toEqual(expected)
  })

  it.each([
    [0, null],
    [-1, null],
    [1, '1'],
    [99, '99'],
    [100, '99+'],
  ])('shows %i as %j', (count, text) => {
    expect(badgeText(count)).toBe(text)
  })
})

describe('bell behaviour', () => {
  it('polls at mount and every minute, and not after unmount', async () => {
    const { api, take } = controlledApi()
    const { bell } = makeBell(api)
    bell.start()
    expect(api.getUnreadNotificationCount).toHaveBeenCalledTimes(1)
    take('count').resolve(4)
    await flush()
    expect(bell.unread.value).toBe(4)
    vi.advanceTimersByTime(59_999)
    expect(api.getUnreadNotificationCount).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1)
    expect(api.getUnreadNotificationCount).toHaveBeenCalledTimes(2)
    take('count').reject(new Error('offline'))
    await flush()
    expect(bell.unread.value).toBe(4)
    vi.advanceTimersByTime(60_000)
    const late = take('count')
    bell.stop()
    late.resolve(9)
    await flush()
    expect(bell.unread.value).toBe(4)
    vi.advanceTimersByTime(600_000)
    expect(api.getUnreadNotificationCount).toHaveBeenCalledTimes(3)
    expect(api.listNotifications).not.toHaveBeenCalled()
  })

  it('drops a count from a request older than the one shown', async () => {
    const { api, take } = controlledApi()
    const { bell } = makeBell(api)
    bell.start()
    take('count').resolve(7)
    await flush()
    // A poll goes out, then the author marks everything read before it answers.
    vi.advanceTimersByTime(60_000)
    const stalePoll = take('count')
    const all = bell.markAll()
    take('all').resolve(undefined)
    await all
    expect(bell.unread.value).toBe(0)
    stalePoll.resolve(7)
    await flush()
    expect(bell.unread.value).toBe(0)
    // A poll started afterwards applies again.
    vi.advanceTimersByTime(60_000)
    take('count').resolve(2)
    await flush()
    expect(bell.unread.value).toBe(2)
  })

  it('loads the list on every opening and takes the mark-read total unchanged', async () => {
    const { api, take } = controlledApi()
    const { bell, followed, opened } = makeBell(api)
    bell.start()
    take('count').resolve(30)
    await flush()
    bell.toggle()
    expect(bell.open.value).toBe(true)
    expect(bell.loading.value).toBe(true)
    expect(api.listNotifications).toHaveBeenCalledWith({ limit: 20 })
    const rows = [note(1, { link: 'roomDetail:3' }), note(2, { read: true, link: 'https://a.example' }), note(3)]
    take('list').resolve({ items: rows, unread_count: 25 })
    await flush()
    expect(bell.loading.value).toBe(false)
    expect(bell.unread.value).toBe(25)

    const click = bell.clickRow(bell.items.value[0]!)
    take('read').resolve(21)
    await click
    expect(bell.items.value[0]!.read).toBe(true)
    expect(bell.unread.value).toBe(21)
    expect(bell.open.value).toBe(false)
    expect(followed).toEqual(['roomDetail:3'])

    // A read row sends nothing and goes to its web address.
    bell.toggle()
    take('list').resolve({ items: rows, unread_count: 21 })
    await flush()
    await bell.clickRow(bell.items.value[1]!)
    expect(api.markNotificationRead).toHaveBeenCalledTimes(1)
    expect(opened).toEqual(['https://a.example'])

    // A failed mark-read keeps the row unread but still closes.
    bell.toggle()
    take('list').reject(new Error('x'))
    await flush()
    const failed = bell.clickRow(bell.items.value[2]!)
    take('read').reject(new Error('x'))
    await failed
    expect(bell.items.value[2]!.read).toBe(false)
    expect(bell.unread.value).toBe(21)
    expect(bell.open.value).toBe(false)
    expect(api.listNotifications).toHaveBeenCalledTimes(3)
  })

  it('keeps only the newest list: an older one answering after 全部已读 or a newer list shows nothing unread again', async () => {
    const { api, take } = controlledApi()
    const { bell } = makeBell(api)
    bell.start()
    take('count').resolve(2)
    await flush()
    bell.toggle()
    const old = take('list')
    bell.close()
    bell.toggle()
    take('list').resolve({ items: [note(1), note(2)], unread_count: 2 })
    await flush()
    const all = bell.markAll()
    take('all').resolve(undefined)
    await all
    old.resolve({ items: [note(1), note(2), note(3)], unread_count: 3 })
    await flush()
    expect(bell.items.value.map((n) => [n.id, n.read])).toEqual([[1, true], [2, true]])
    expect(bell.unread.value).toBe(0)
  })
})

describe('bell links that lead nowhere', () => {
  it.each<[string, string, Partial<Pick<BellDeps, 'followLink' | 'openWeb'>>]>([
    ['an unknown page', 'noSuchPage:3', { followLink: async () => false }],
    ['a navigation that throws', 'roomDetail:3', { followLink: () => Promise.reject(new Error('x')) }],
    ['a web link that is none', 'https://javascript:alert(1)', {}],
  ])('says so for %s', async (_n, link, deps) => {
    const { api } = controlledApi()
    const toast = createRecordingToast()
    const copied: string[] = []
    const { bell, warned } = makeBell(api, { openWeb: (l) => openWebLink(l, { toast, open: async () => undefined, copy: async (t) => void copied.push(t) }), ...deps })
    await bell.clickRow(note(1, { read: true, link }))
    expect(bell.open.value).toBe(false)
    expect(warned).toEqual(['链接无法跳转'])
    expect(copied).toEqual([])
    expect(toast.shown).toEqual([])
  })
})
