import type { Component } from 'vue'
import {
  BarChartOutline,
  ChatbubblesOutline,
  CreateOutline,
  HammerOutline,
  InformationCircleOutline,
  LibraryOutline,
  PencilOutline,
  PeopleCircleOutline,
  PeopleOutline,
  PersonOutline,
  ShieldCheckmarkOutline,
  SparklesOutline,
  TrashOutline,
  TrophyOutline,
} from '@vicons/ionicons5'

export interface NavEntry {
  name: string
  label: string
  icon: Component
  match: readonly string[]
  adminOnly?: boolean
}

export const NAV_ENTRIES: readonly NavEntry[] = [
  { name: 'workspace', label: '书架', icon: LibraryOutline, match: ['workspace'] },
  { name: 'create', label: '创作', icon: CreateOutline, match: ['create', 'editor'] },
  { name: 'outlineList', label: 'AI 大纲', icon: SparklesOutline, match: ['outlineList', 'outlineDetail', 'aiOpenBook'] },
  { name: 'notebook', label: '笔记本', icon: PersonOutline, match: ['notebook', 'customNotebook'] },
  { name: 'worldbuildHub', label: 'Forgeloom', icon: HammerOutline, match: ['worldbuildHub', 'worldbuild'] },
  {
    name: 'practice',
    label: '练笔',
    icon: PencilOutline,
    match: ['practice', 'practiceType', 'practiceWrite', 'practiceTopic', 'practiceMy', 'practiceChallenges'],
  },
  { name: 'room', label: '拼字房间', icon: PeopleOutline, match: ['room', 'roomDetail'] },
  { name: 'aiBot', label: 'Tuli', icon: SparklesOutline, match: ['aiBot'] },
  { name: 'friends', label: '好友', icon: PeopleCircleOutline, match: ['friends'] },
  { name: 'announcements', label: '圈内快报', icon: ChatbubblesOutline, match: ['announcements'] },
  { name: 'stats', label: '码字统计', icon: BarChartOutline, match: ['stats'] },
  { name: 'leaderboard', label: '排行榜', icon: TrophyOutline, match: ['leaderboard'] },
  { name: 'profile', label: '我的', icon: PersonOutline, match: ['profile'] },
  { name: 'feedback', label: '反馈', icon: ChatbubblesOutline, match: ['feedback'] },
  { name: 'feedbackAdmin', label: '反馈审核', icon: ShieldCheckmarkOutline, match: ['feedbackAdmin'], adminOnly: true },
  { name: 'trash', label: '回收站', icon: TrashOutline, match: ['trash'] },
  { name: 'about', label: '关于', icon: InformationCircleOutline, match: ['about'] },
]

export function visibleEntries(isAdmin: boolean): NavEntry[] {
  return NAV_ENTRIES.filter((e) => !e.adminOnly || isAdmin)
}

export function isEntryActive(entry: NavEntry, routeName: unknown): boolean {
  return typeof routeName === 'string' && entry.match.includes(routeName)
}
