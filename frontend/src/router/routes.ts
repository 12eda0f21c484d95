import type { RouteRecordRaw } from 'vue-router'

/** Pages inside the main layout. */
const layoutChildren: RouteRecordRaw[] = [
  { name: 'workspace', path: 'workspace', component: () => import('@/pages/WorkspacePage.vue') },
  { name: 'create', path: 'create', component: () => import('@/pages/CreateHubPage.vue') },
  { name: 'aiOpenBook', path: 'ai-open-book', component: () => import('@/pages/AiOpenBookPage.vue') },
  { name: 'outlineList', path: 'outline', component: () => import('@/pages/OutlineListPage.vue') },
  { name: 'outlineDetail', path: 'outline/:id', component: () => import('@/pages/OutlineDetailPage.vue'), props: true },
  { name: 'feedback', path: 'feedback', component: () => import('@/pages/FeedbackPage.vue') },
  { name: 'feedbackAdmin', path: 'admin/feedback', component: () => import('@/pages/FeedbackAdminPage.vue') },
  { name: 'editor', path: 'editor/:bookId/:chapterId?', component: () => import('@/pages/EditorPage.vue'), props: true },
  { name: 'notebook', path: 'notebook/:bookId?', component: () => import('@/pages/NotebookPage.vue'), props: true },
  { name: 'customNotebook', path: 'custom-notebook/:id', component: () => import('@/pages/CustomNotebookPage.vue'), props: true },
  { name: 'room', path: 'room', component: () => import('@/pages/RoomPage.vue') },
  { name: 'roomDetail', path: 'room/:id', component: () => import('@/pages/RoomDetailPage.vue'), props: true },
  { name: 'announcements', path: 'announcements', component: () => import('@/pages/AnnouncementsPage.vue') },
  { name: 'stats', path: 'stats', component: () => import('@/pages/StatsPage.vue') },
  { name: 'leaderboard', path: 'leaderboard', component: () => import('@/pages/LeaderboardPage.vue') },
  { name: 'profile', path: 'profile', component: () => import('@/pages/ProfilePage.vue') },
  { name: 'about', path: 'about', component: () => import('@/pages/AboutPage.vue') },
  { name: 'notifications', path: 'notifications', component: () => import('@/pages/NotificationsPage.vue') },
  { name: 'aiBot', path: 'ai-bot', component: () => import('@/pages/AiBotPage.vue') },
  { name: 'trash', path: 'trash', component: () => import('@/pages/TrashPage.vue') },
  { name: 'worldbuildHub', path: 'worldbuild', component: () => import('@/pages/WorldBuildPage.vue') },
  { name: 'worldbuild', path: 'worldbuild/:bookId', component: () => import('@/pages/WorldBuildPage.vue'), props: true },
  { name: 'friends', path: 'friends', component: () => import('@/pages/FriendsPage.vue') },
  { name: 'practice', path: 'practice', component: () => import('@/pages/PracticeHubPage.vue') },
  { name: 'practiceType', path: 'practice/types/:url', component: () => import('@/pages/PracticeTypePage.vue'), props: true },
  { name: 'practiceWrite', path: 'practice/write/:practiceId', component: () => import('@/pages/PracticeWritePage.vue'), props: true },
  { name: 'practiceTopic', path: 'practice/topics/:topicId', component: () => import('@/pages/TopicPage.vue'), props: true },
  { name: 'practiceMy', path: 'practice/my', component: () => import('@/pages/MyTopicsPage.vue') },
  { name: 'practiceChallenges', path: 'practice/challenges', component: () => import('@/pages/ChallengesPage.vue') },
]

/** The pages a notification's in-app link may open: only those inside the main layout. */
export const MAIN_LAYOUT_ROUTE_NAMES: ReadonlySet<string> = new Set(layoutChildren.map((r) => r.name as string))

export const routes: RouteRecordRaw[] = [
  { path: '/', redirect: '/workspace' },
  { name: 'login', path: '/login', component: () => import('@/pages/LoginPage.vue') },
  { name: 'overlay', path: '/overlay/:id', component: () => import('@/pages/OverlayWindow.vue'), props: true },
  { path: '/', component: () => import('@/components/layout/MainLayout.vue'), children: layoutChildren },
  // Unmatched, the window would stay empty; an address no page answers goes to the workspace instead, where the guard decides.
  { path: '/:unknown(.*)*', redirect: '/workspace' },
]

/** Every route name of the application. */
export const ROUTE_NAMES = [
  'login',
  'overlay',
  ...layoutChildren.map((r) => r.name as string),
] as const
