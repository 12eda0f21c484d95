import { describe, expect, it } from 'vitest'
import type { Notification } from '@/api/notifications'
import type { IndustryAnnouncement } from '@/api/industry'
import { actionLabel, actionOf, emptyText, tabCounts } from '@/notifications/page'
import { typeLabel } from '@/notifications/types'
import { createAnnouncementBrowser, deadlineView, searchAddressFor, sourceAddressOf } from '@/industry/announcements'
import { myRankText, placeLabel, rowClasses } from '@/industry/ranking'

const n = (type: string, extra: Partial<Notification> = {}): Notification => ({
  id: 1, type, title: 't', read: false, created_at_relative: '刚刚', ...extra,
})

describe('notification actions', () => {
  it.each([
    ['mention with topic and url', n('mention', { payload: { topic_link: 'https://s/t', url: 'https://s/u' } }), '阅读原文', { kind: 'external', address: 'https://s/t' }],
    ['mention with an outline', n('mention', { payload: { outline_link: 'https://s/o' } }), '查看大纲', { kind: 'external', address: 'https://s/o' }],
    ['mention with only url', n('mention', { payload: { url: 'x.example' } }), '', { kind: 'external', address: 'x.example' }],
    ['friend request', n('friend_request', { payload: { from_user_id: 3 } }), '去处理', { kind: 'route', name: 'friends' }],
    ['friend accepted with a link', n('friend_accepted', { link: 'friends' }), '查看好友', { kind: 'link', link: 'friends' }],
    ['announcement with a payload url', n('announcement', { payload: { url: 'https://s/a' } }), '查看公告', { kind: 'external', address: 'https://s/a' }],
    ['announcement without anything', n('announcement'), '查看公告', { kind: 'route', name: 'announcements' }],
    ['system with an in-app link', n('system', { link: 'roomDetail:3' }), '跳转处理', { kind: 'link', link: 'roomDetail:3' }],
    ['system with a web link', n('system', { link: 'HTTPS://s/x' }), '跳转处理', { kind: 'external', address: 'HTTPS://s/x' }],
    ['system with nothing', n('system'), '', { kind: 'none' }],
    ['unknown type with a link', n('promo', { link: 'noSuchPage' }), '跳转处理', { kind: 'link', link: 'noSuchPage' }],
    ['empty payload strings', n('mention', { payload: { topic_link: '', outline_link: '', url: '' } }), '', { kind: 'none' }],
  ])('%s', (_name, note, label, action) => {
    expect(actionLabel(note)).toBe(label)
    expect(actionOf(note)).toEqual(action)
  })

  it('counts tabs by type, read or not, and names the empty filter', () => {
    const list = [
      n('friend_request', { read: true }), n('friend_request', { read: true }), n('friend_request'),
      n('system'), n('system', { read: true }), n('promo'),
    ]
    expect(tabCounts(list)).toEqual({ all: 6, friend_request: 3, friend_accepted: 0, announcement: 0, mention: 0, system: 2 })
    expect(emptyText('announcement')).toBe('没有「公告」类消息')
    expect(emptyText('all')).toBe('暂无消息')
    expect(typeLabel('promo')).toBe('其他')
    expect(typeLabel('mention')).toBe('@ 提到我')
  })
})

const ann = (id: number, extra: Partial<IndustryAnnouncement> = {}): IndustryAnnouncement => ({
  id, title: `公告${id}`, is_expired: false, click_count: 0, ...extra,
})

describe('announcements', () => {
  it.each([
    [{ link: 'https://a/1', source_url: 'https://a/2' }, 'https://a/1'],
    [{ link: null, source_url: 'http://a/2' }, 'http://a/2'],
    [{ link: "javascript:alert('x')", source_url: null }, null],
    [{ link: 'javascript:x', source_url: 'https://a/2' }, 'https://a/2'],
    [{ link: 'a.example/x', source_url: '' }, null],
    [{}, null],
  ])('takes the source address of %j as %j', (a, expected) => {
    expect(sourceAddressOf(a)).toBe(expected)
  })

  it('searches for the encoded title, never for an empty one, and words the deadline', () => {
    expect(searchAddressFor(' 春季 征文&奖 ', 'https://s.example/s?wd=')).toBe('https://s.example/s?wd=%E6%98%A5%E5%AD%A3%20%E5%BE%81%E6%96%87%26%E5%A5%96')
    expect(searchAddressFor('  ', 'https://s.example/s?wd=')).toBeNull()
    expect(deadlineView({ deadline_text: '10 月 31 日截止', is_expired: true })).toEqual({ text: '已截止', expired: true })
    expect(deadlineView({ deadline_text: '还剩 2 天', is_expired: false })).toEqual({ text: '还剩 2 天', expired: false })
    expect(deadlineView({ deadline_text: null, is_expired: true })).toBeNull()
  })

  it('fills the dialog only for the opening still shown, and copies the view count to the list', async () => {
    const answers = new Map<number, (a: IndustryAnnouncement) => void>()
    const errors: unknown[] = []
    const b = createAnnouncementBrowser(
      { getAnnouncement: (id) => new Promise((resolve) => answers.set(id, resolve)) },
      (e) => errors.push(e),
    )
    b.list.value = [ann(1), ann(2, { click_count: 4 })]
    const first = b.openCard(b.list.value[0]!)
    const second = b.openCard(b.list.value[1]!)
    answers.get(1)!(ann(1, { click_count: 1, content: '<p>一</p>' }))
    await first
    expect(b.selected.value?.id).toBe(2)
    expect(b.detailLoading.value).toBe(true)
    expect(b.list.value[0]!.click_count).toBe(1)

    b.close()
    answers.get(2)!(ann(2, { click_count: 5, content: '<p>二</p>' }))
    await second
    expect(b.selected.value).toBeNull()
    expect(b.detailLoading.value).toBe(false)
    expect(b.list.value[1]!.click_count).toBe(5)

    const failing = createAnnouncementBrowser({ getAnnouncement: () => Promise.reject(new Error('x')) }, (e) => errors.push(e))
    const card = ann(3)
    await failing.openCard(card)
    expect(failing.selected.value).toStrictEqual(card)
    expect(failing.detailLoading.value).toBe(false)
    expect(errors).toHaveLength(1)
  })
})

describe('ranking rows', () => {
  it.each([
    [{ rank: 1, is_me: false }, '🥇', ['place-1']],
    [{ rank: 2, is_me: true }, '🥈', ['is-me', 'place-2']],
    [{ rank: 3, is_me: false }, '🥉', ['place-3']],
    [{ rank: 4, is_me: true }, '#4', ['is-me']],
    [{ rank: 12, is_me: false }, '#12', []],
  ])('%j', (row, label, classes) => {
    expect(placeLabel(row.rank)).toBe(label)
    expect(rowClasses(row)).toEqual(classes)
  })

  it.each([[2, '2'], [0, null], [null, null], [undefined, null]])('shows the own place %j as %j', (rank, text) => {
    expect(myRankText(rank)).toBe(text)
  })
})
