import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import type { Notification } from '@/api/notifications'
import { createRecordingToast } from '@/services/toast'

const pageApi = vi.hoisted(() => ({
  listNotifications: vi.fn(),
  markNotificationRead: vi.fn(),
  markAllNotificationsRead: vi.fn(),
  deleteNotification: vi.fn(),
  getUnreadNotificationCount: vi.fn(),
}))
vi.mock('@/api/notifications', () => pageApi)
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => createRecordingToast() }))
vi.mock('@/services/dialog', () => ({ useDialogService: () => ({ confirm: async () => true }) }))
vi.mock('vue-router', () => ({ useRouter: () => ({ push: vi.fn() }) }))

import { createBell, type BellApi } from '@/notifications/bell'
import { unreadCount } from '@/notifications/unreadCount'
import NotificationsPage from '@/pages/NotificationsPage.vue'

const note = (id: number): Notification => ({ id, type: 'system', title: `n${id}`, read: false, created_at_relative: '刚刚' })

/** A promise the test settles when it likes. */
function later<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)))
  return { promise, resolve, reject }
}

/** The header's bell on the shared count, its polls answered by the test. */
function headerBell() {
  const polls: ReturnType<typeof later<number>>[] = []
  const api: BellApi = {
    getUnreadNotificationCount: () => {
      const p = later<number>()
      polls.push(p)
      return p.promise
    },
    listNotifications: async () => ({ items: [], unread_count: 0 }),
    markNotificationRead: async () => 0,
    markAllNotificationsRead: async () => undefined,
  }
  const bell = createBell({ api, count: unreadCount, followLink: async () => true, openWeb: async () => true, isWebLink: () => false, warn: () => undefined })
  return { bell, polls }
}

let stop: (() => void) | null = null
beforeEach(() => {
  for (const f of Object.values(pageApi)) f.mockReset()
})
afterEach(() => {
  stop?.()
  stop = null
})

describe('one unread count for the bell and the notifications page', () => {
  it('"全部已读" on the page empties the badge at once; a poll sent before it cannot bring 27 back, the next one sets it', async () => {
    const { bell, polls } = headerBell()
    stop = bell.stop
    bell.start()
    polls[0]!.resolve(27)
    pageApi.listNotifications.mockResolvedValue({ items: [note(1), note(2)], unread_count: 27 })
    const page = mount(NotificationsPage)
    await flushPromises()
    expect(bell.unread.value).toBe(27)

    void bell.poll()
    const readAll = later<void>()
    pageApi.markAllNotificationsRead.mockReturnValue(readAll.promise)
    await page.find('.mark-all').trigger('click')
    readAll.resolve()
    await flushPromises()
    expect(bell.unread.value).toBe(0)
    expect(page.find('.mark-all').exists()).toBe(false)

    polls[1]!.resolve(27)
    await flushPromises()
    expect(bell.unread.value).toBe(0)

    void bell.poll()
    polls[2]!.resolve(3)
    await flushPromises()
    expect(bell.unread.value).toBe(3)
    expect(page.find('.mark-all').exists()).toBe(true)
    page.unmount()
  })

  it('a failed "全部已读" leaves the badge as it was', async () => {
    const { bell, polls } = headerBell()
    stop = bell.stop
    bell.start()
    polls[0]!.resolve(27)
    pageApi.listNotifications.mockResolvedValue({ items: [note(1)], unread_count: 27 })
    pageApi.markAllNotificationsRead.mockRejectedValue(new Error('offline'))
    const page = mount(NotificationsPage)
    await flushPromises()
    await page.find('.mark-all').trigger('click')
    await flushPromises()
    expect(bell.unread.value).toBe(27)
    expect(page.findAll('.item.unread')).toHaveLength(1)
    page.unmount()
  })

  it('opening a row takes the service total, or one off when the request fails; a list answer older than a poll is dropped', async () => {
    const { bell, polls } = headerBell()
    stop = bell.stop
    bell.start()
    polls[0]!.resolve(27)
    await flushPromises()

    const list = later<{ items: Notification[]; unread_count: number }>()
    pageApi.listNotifications.mockReturnValue(list.promise)
    const page = mount(NotificationsPage)
    void bell.poll()
    polls[1]!.resolve(30)
    await flushPromises()
    list.resolve({ items: [note(1), note(2)], unread_count: 29 })
    await flushPromises()
    expect(bell.unread.value).toBe(30)

    pageApi.markNotificationRead.mockResolvedValueOnce(24).mockRejectedValueOnce(new Error('offline'))
    await page.find('.item[data-id="1"]').trigger('click')
    await flushPromises()
    expect(bell.unread.value).toBe(24)
    await page.find('.item[data-id="2"]').trigger('click')
    await flushPromises()
    expect(bell.unread.value).toBe(23)
    expect(page.findAll('.item.unread')).toHaveLength(0)
    page.unmount()
  })
})
