import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import type { Component } from 'vue'
import { createRecordingToast } from '@/services/toast'
import { envelope, fakeService } from '../books/fakeAdapter'

const router = vi.hoisted(() => ({ push: vi.fn(), replace: vi.fn(), back: vi.fn() }))
const route = vi.hoisted(() => ({ params: {} as Record<string, string>, query: {} as Record<string, string>, name: '' }))
vi.mock('vue-router', async (orig) => ({ ...(await orig<object>()), useRouter: () => router, useRoute: () => route }))
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => createRecordingToast() }))
vi.mock('@/services/dialog', () => ({
  useDialogService: () => ({ confirm: async () => true, alert: async () => undefined, choose: async () => null, rich: async () => 'dismissed' }),
}))

import AnnouncementsPage from '@/pages/AnnouncementsPage.vue'
import ChallengesPage from '@/pages/ChallengesPage.vue'
import CreateHubPage from '@/pages/CreateHubPage.vue'
import FeedbackAdminPage from '@/pages/FeedbackAdminPage.vue'
import FeedbackPage from '@/pages/FeedbackPage.vue'
import LeaderboardPage from '@/pages/LeaderboardPage.vue'
import NotebookPage from '@/pages/NotebookPage.vue'
import MyTopicsPage from '@/pages/MyTopicsPage.vue'
import NotificationsPage from '@/pages/NotificationsPage.vue'
import OutlineListPage from '@/pages/OutlineListPage.vue'
import PracticeHubPage from '@/pages/PracticeHubPage.vue'
import PracticeTypePage from '@/pages/PracticeTypePage.vue'
import ProfilePage from '@/pages/ProfilePage.vue'
import RoomPage from '@/pages/RoomPage.vue'
import StatsPage from '@/pages/StatsPage.vue'
import TopicPage from '@/pages/TopicPage.vue'
import TrashPage from '@/pages/TrashPage.vue'
import WorkspacePage from '@/pages/WorkspacePage.vue'

const AUTHOR = { id: 1, name: '林墨', avatar: '', is_author: true, is_admin: false }
const BOOK = { id: 1, name: '雾港灯塔', words_count: 900, cover_image: '', updated_at: '2026-12-16T08:00:00Z' }

interface Row {
  page: Component
  /** The main load's request; it fails with a cut connection until the fault is lifted. */
  fails: string
  /** Answers by path; anything else gets an empty envelope. */
  answers: Record<string, unknown>
  /** Text of the loaded data. */
  shows: string
  /** What the page shows for an empty answer, never for a failed one. */
  empty: string[]
  query?: Record<string, string>
  props?: Record<string, unknown>
}

const rows: Record<string, Row> = {
  书架: {
    page: WorkspacePage,
    fails: '/api/mobile/notebook/my/books',
    answers: { '/api/mobile/notebook/my/books': { items: [BOOK] } },
    shows: '雾港灯塔',
    empty: ['开始你的第一部作品', '0作品', '0 部'],
  },
  码字统计: {
    page: StatsPage,
    fails: '/api/mobile/me/writing-activity',
    answers: {
      '/api/mobile/notebook/my/books': { items: [BOOK] },
      '/api/mobile/me/writing-activity': { total_words: 900, active_days: 1, series: [{ date: '2026-12-16', words: 900 }] },
    },
    shows: '雾港灯塔',
    empty: ['累计码字数', '暂无写作记录', '还没有作品'],
  },
  练笔: {
    page: PracticeHubPage,
    fails: '/api/mobile/practices/types',
    answers: { '/api/mobile/practices/types': { items: [{ id: 3, name: '五感描写', url: 'senses', description: '', difficulty: 1, need_level: 1 }] } },
    shows: '五感描写',
    empty: ['全部题型'],
  },
  拼字房间: {
    page: RoomPage,
    fails: '/api/mobile/rooms',
    answers: { '/api/mobile/rooms': { items: [{ id: 1, name: '晨光房', status: 'waiting', room_code: '晨光万字' }] } },
    shows: '晨光房',
    empty: ['当前还没有活跃房间'],
  },
  圈内快报: {
    page: AnnouncementsPage,
    fails: '/api/mobile/industry/announcements',
    answers: { '/api/mobile/industry/announcements': { items: [{ id: 5, title: '墨云阅读夏日短篇赛', tags: [] }] } },
    shows: '墨云阅读夏日短篇赛',
    empty: ['当前没有公告'],
  },
  排行榜: {
    page: LeaderboardPage,
    fails: '/api/mobile/leaderboard/writers',
    answers: { '/api/mobile/leaderboard/writers': { items: [{ user_id: 4, rank: 1, name: '白露', books_count: 2, total_words: 5000, is_me: false }], my_rank: null } },
    shows: '白露',
    empty: ['排行榜暂时还没数据'],
  },
  消息: {
    page: NotificationsPage,
    fails: '/api/mobile/notifications',
    answers: { '/api/mobile/notifications': { items: [{ id: 8, type: 'system', title: '欢迎来到墨笺', read: false, created_at_relative: '刚刚' }], unread_count: 1 } },
    shows: '欢迎来到墨笺',
    empty: ['暂无消息'],
  },
  我的: {
    page: ProfilePage,
    fails: '/api/mobile/me/profile',
    answers: { '/api/mobile/me/profile': { user: { id: 1, name: '林墨' }, stats: { total_words: 900, books: 1 } } },
    shows: '林墨',
    empty: ['码字总数', '还没填写签名'],
  },
  反馈与建议: {
    page: FeedbackPage,
    fails: '/api/mobile/feedback',
    answers: { '/api/mobile/feedback': { items: [{ id: 2, type: 'bug', title: '导出少了一章', status: 'pending', created_at: '2026-12-16T08:00:00Z' }] } },
    shows: '导出少了一章',
    empty: ['还没有提交过反馈'],
  },
  我的练习: {
    page: MyTopicsPage,
    fails: '/api/mobile/practices/my/topics',
    answers: { '/api/mobile/practices/my/topics': { items: [{ id: 6, title: '雨夜来客' }], total: 1 } },
    shows: '雨夜来客',
    empty: ['还没提交作品', '0 篇作品'],
  },
  挑战赛: {
    page: ChallengesPage,
    fails: '/api/mobile/practices/challenges',
    answers: { '/api/mobile/practices/challenges': { items: [{ id: 7, name: '全站写作马拉松' }] } },
    shows: '全站写作马拉松',
    empty: ['当前没有 进行中 的挑战'],
  },
  回收站: {
    page: TrashPage,
    fails: '/api/mobile/trash',
    answers: { '/api/mobile/trash': { books: [{ id: 9, name: '旧稿', deleted_at: '2026-12-16T08:00:00Z' }] } },
    shows: '旧稿',
    empty: ['没有已删除的'],
  },
  开始创作: {
    page: CreateHubPage,
    fails: '/api/mobile/notebook/my/books',
    answers: {
      '/api/mobile/notebook/my/books': { items: [BOOK] },
      '/api/mobile/notebook/books/1/structure': { book: BOOK, volumes: [{ id: 1, name: '卷一', chapters: [{ id: 11, name: '潮声', updated_at: '2026-12-16T08:00:00Z' }] }] },
    },
    shows: '潮声',
    empty: ['还没有作品'],
  },
  我的大纲: {
    page: OutlineListPage,
    fails: '/api/mobile/outline/my',
    answers: { '/api/mobile/outline/my': { items: [{ id: 3, title: '潮汐之城', status: 'draft' }] } },
    shows: '潮汐之城',
    empty: ['还没有 AI 大纲'],
  },
  笔记本: {
    page: NotebookPage,
    fails: '/api/mobile/notebook/my/books',
    answers: { '/api/mobile/notebook/my/books': { items: [BOOK] } },
    shows: '雾港灯塔',
    empty: ['还没有书'],
  },
  自定义笔记本: {
    page: NotebookPage,
    query: { tab: 'custom' },
    fails: '/api/mobile/custom-notebooks',
    answers: { '/api/mobile/custom-notebooks': { items: [{ id: 4, name: '灵感簿', notes_count: 0 }] } },
    shows: '灵感簿',
    empty: ['还没有自定义笔记本'],
  },
  反馈审核: {
    page: FeedbackAdminPage,
    fails: '/api/mobile/admin/feedback',
    answers: { '/api/mobile/admin/feedback': { items: [{ id: 2, type: 'bug', title: '导出少了一章', status: 'pending', created_at: '2026-12-16T08:00:00Z' }] } },
    shows: '导出少了一章',
    empty: ['没有匹配的工单'],
  },
  练笔题型: {
    page: PracticeTypePage,
    props: { url: 'senses' },
    fails: '/api/mobile/practices/types/senses/active',
    answers: { '/api/mobile/practices/types/senses/active': { practice_info: { name: '五感描写', description: '' }, practice: { id: 5, title: '雨中车站' } } },
    shows: '雨中车站',
    empty: ['作品广场', '还没有作品，第一个写完的就是榜首'],
  },
  练笔作品: {
    page: TopicPage,
    props: { topicId: '6' },
    fails: '/api/mobile/practices/topics/6',
    answers: { '/api/mobile/practices/topics/6': { topic: { id: 6, title: '雨夜来客', body: '<p>门外有人。</p>' } } },
    shows: '雨夜来客',
    empty: ['作品不存在或已删除'],
  },
}

let down = true
let svc: ReturnType<typeof fakeService> | undefined

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('quillora_token', 't-ok')
  localStorage.setItem('quillora_user', JSON.stringify(AUTHOR))
  setActivePinia(createPinia())
  down = true
})
afterEach(() => svc?.restore())

const dialogStubs = { BookWizard: true, ImportWizard: true, BookSettingsDialog: true, GoalDialog: true, CreateRoomDialog: true, JoinRoomDialog: true }

describe('a failed main load', () => {
  it.each(Object.entries(rows))('%s: shows the failure with "重试", then the data once the service answers', async (_name, row) => {
    svc = fakeService((req) => {
      if (req.url === '/api/v1/user') return { body: AUTHOR }
      if (req.url === row.fails && down) return new Error('offline')
      return envelope(row.answers[req.url] ?? null)
    })
    route.query = row.query ?? {}
    const w = mount(row.page, { props: row.props, global: { stubs: dialogStubs } })
    await flushPromises()
    expect(w.find('.load-failure-text').text()).toBe('加载失败：网络连接失败，请检查网络')
    const shown = w.text().replace(/\s+/g, '')
    for (const text of row.empty) expect(shown).not.toContain(text.replace(/\s+/g, ''))
    expect(shown).not.toContain(row.shows)

    down = false
    await w.find('.load-failure-retry').trigger('click')
    await flushPromises()
    expect(w.find('.load-failure').exists()).toBe(false)
    expect(w.text()).toContain(row.shows)
    w.unmount()
  })
})
