import { afterEach, describe, expect, it } from 'vitest'
import * as notifications from '@/api/notifications'
import { getAnnouncement, listAnnouncements } from '@/api/industry'
import { getWritersRanking } from '@/api/leaderboard'
import { MalformedAnswerError } from '@/errors'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('notification, announcement and ranking wrappers', () => {
  it('read absent members as their defaults, and refuse a list answer without data', async () => {
    svc = fakeService(() => envelope({}))
    await expect(notifications.listNotifications({ limit: 20 })).resolves.toEqual({ items: [], unread_count: 0 })
    await expect(listAnnouncements()).resolves.toEqual([])
    await expect(getWritersRanking()).resolves.toEqual({ items: [], my_rank: null })
    svc.restore()
    svc = fakeService(() => envelope(null))
    await expect(notifications.getUnreadNotificationCount()).resolves.toBe(0)
    await expect(notifications.markNotificationRead(4)).resolves.toBe(0)
    await expect(getAnnouncement(3)).resolves.toBeNull()
    for (const list of [() => notifications.listNotifications({ limit: 20 }), () => listAnnouncements(), () => getWritersRanking()]) {
      await expect(list()).rejects.toBeInstanceOf(MalformedAnswerError)
    }
  })

  it('send the documented requests, with page size 10 by default', async () => {
    svc = fakeService(() => envelope({ id: 5 }))
    await notifications.listNotifications({ limit: 100 })
    await notifications.markNotificationRead(7)
    await notifications.markAllNotificationsRead()
    await notifications.deleteNotification(9)
    await listAnnouncements()
    await listAnnouncements(30)
    await getAnnouncement(5)
    await getWritersRanking()
    expect(svc.sent.map((r) => [r.method, r.url, r.params])).toEqual([
      ['GET', '/api/mobile/notifications', { limit: 100 }],
      ['POST', '/api/mobile/notifications/7/read', undefined],
      ['POST', '/api/mobile/notifications/read-all', undefined],
      ['DELETE', '/api/mobile/notifications/9', undefined],
      ['GET', '/api/mobile/industry/announcements', { per_page: 10 }],
      ['GET', '/api/mobile/industry/announcements', { per_page: 30 }],
      ['GET', '/api/mobile/industry/announcements/5', undefined],
      ['GET', '/api/mobile/leaderboard/writers', undefined],
    ])
  })

  it('hand over the service numbers unchanged and let failures through', async () => {
    svc = fakeService((req) => {
      if (req.url.endsWith('/read')) return envelope({ unread_count: 41 })
      if (req.url.endsWith('unread-count')) return envelope({ count: 120 })
      if (req.url.includes('leaderboard')) return envelope({ items: [{ user_id: 1, rank: 2 }], my_rank: 2 })
      return { status: 500, body: { code: 500, message: '服务忙' } }
    })
    await expect(notifications.markNotificationRead(1)).resolves.toBe(41)
    await expect(notifications.getUnreadNotificationCount()).resolves.toBe(120)
    await expect(getWritersRanking()).resolves.toMatchObject({ my_rank: 2 })
    await expect(notifications.listNotifications({ limit: 20 })).rejects.toMatchObject({ response: { status: 500 } })
  })
})
