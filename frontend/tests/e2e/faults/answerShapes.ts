import type { Page, Route } from 'playwright-core'

/** Answers every request whose path is `path` (and method, GET by default) with `body` as JSON, in front of the app. */
export async function answerWith(page: Page, path: string, body: unknown, method = 'GET'): Promise<void> {
  await page.route(
    (url) => url.pathname === path,
    async (route: Route) => {
      if (route.request().method() !== method) return route.fallback()
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body) })
    },
  )
}

export const many = <T>(n: number, make: (i: number) => T): T[] => Array.from({ length: n }, (_, i) => make(i + 1))

/** One list page: where it is, the call its list comes from, and that call's answer with `n` records. */
export interface ListPage {
  name: string
  hash: string
  path: string
  data: (n: number) => unknown
}

const text = (i: number) => `第${i}条`

export const LIST_PAGES: ListPage[] = [
  { name: 'workspace', hash: '#/workspace', path: '/api/mobile/notebook/my/books', data: (n) => ({ items: many(n, (id) => ({ id, name: text(id), words_count: id })) }) },
  { name: 'trash', hash: '#/trash', path: '/api/mobile/trash', data: (n) => ({ books: many(n, (id) => ({ id, name: text(id), deleted_at: '2026-12-16T00:00:00.000Z' })) }) },
  {
    name: 'notifications',
    hash: '#/notifications',
    path: '/api/mobile/notifications',
    data: (n) => ({ items: many(n, (id) => ({ id, type: 'system', title: text(id), read: false, created_at_relative: '刚刚' })), unread_count: n }),
  },
  { name: 'feedback', hash: '#/feedback', path: '/api/mobile/feedback', data: (n) => ({ items: many(n, (id) => ({ id, type: 'bug', title: text(id), status: 'pending', created_at: '2026-12-16T00:00:00.000Z' })) }) },
  { name: 'outline list', hash: '#/outline', path: '/api/mobile/outline/my', data: (n) => ({ items: many(n, (id) => ({ id, title: text(id), status: 'done', chapters_count: 3, created_at: '2026-12-16T00:00:00.000Z' })) }) },
  { name: 'announcements', hash: '#/announcements', path: '/api/mobile/industry/announcements', data: (n) => ({ items: many(n, (id) => ({ id, title: text(id), is_expired: false, click_count: 1 })) }) },
  { name: 'leaderboard', hash: '#/leaderboard', path: '/api/mobile/leaderboard/writers', data: (n) => ({ items: many(n, (id) => ({ user_id: id, rank: id, name: text(id), books_count: 1, total_words: 100 })), my_rank: null }) },
  { name: 'notebook hub', hash: '#/notebook?tab=custom', path: '/api/mobile/custom-notebooks', data: (n) => ({ items: many(n, (id) => ({ id, name: text(id), notes_count: 0, updated_at: '2026-12-16T00:00:00.000Z' })) }) },
  { name: 'custom notebook', hash: '#/custom-notebook/1', path: '/api/mobile/custom-notebooks/1/notes', data: (n) => ({ notebook: { id: 1, name: '随笔' }, items: many(n, (id) => ({ id, notebook_id: 1, title: text(id), words_count: 1, updated_at: '2026-12-16T00:00:00.000Z' })) }) },
  { name: 'practice hub', hash: '#/practice', path: '/api/mobile/practices/types', data: (n) => ({ items: many(n, (id) => ({ id, url: `t${id}`, name: text(id), description: '', difficulty: 1, banner: `/missing/${id}.png`, is_recommend: false, need_level: 0 })) }) },
  { name: 'challenges', hash: '#/practice/challenges', path: '/api/mobile/practices/challenges', data: (n) => ({ items: many(n, (id) => ({ id, name: text(id), participants_count: 1, topics_count: 1 })) }) },
  { name: 'my works', hash: '#/practice/my', path: '/api/mobile/practices/my/topics', data: (n) => ({ items: many(n, (id) => ({ id, title: text(id), body: '正文', liked: false, collected: false, created_at: '2026-12-16T00:00:00.000Z' })), total: n }) },
  { name: 'room list', hash: '#/room', path: '/api/mobile/rooms', data: (n) => ({ items: many(n, (id) => ({ id, name: text(id), room_code: '一二三四', status: 'waiting', mode: 'solo', host_id: 1, max_members: 8, target_words: 0 })) }) },
  { name: 'friends', hash: '#/friends', path: '/api/mobile/social/friends', data: (n) => ({ friends: many(n, (id) => ({ id, friend: { id: id + 100, name: text(id), avatar: '' } })), incoming: [], outgoing: [] }) },
  { name: 'world-building', hash: '#/worldbuild/1', path: '/api/mobile/worldbuild/books/1/settings', data: (n) => ({ items: many(n, (id) => ({ id, type: 'character', name: text(id), importance: 5 })), counts: { character: n } }) },
]
