import type { State } from '../state.js'

export interface NotificationRecord {
  id: number
  user_id: number
  type: string
  title: string
  body: string | null
  read: boolean
  link: string | null
  payload: Record<string, unknown> | null
  created_at: number
}

type Seed = Omit<NotificationRecord, 'id' | 'user_id' | 'created_at' | 'read'> & { minutesAgo: number; read?: boolean }

const MINUTE = 60_000

const seedRows = (): Seed[] => [
  {
    type: 'mention',
    title: '青柠在话题里回复了你',
    body: '关于“第一章节奏”的讨论有了新回复',
    link: null,
    payload: {
      user_name: '青柠',
      user_avatar: '',
      topic_title: '开篇三章怎么留住读者',
      reply_content: '同意你说的，第一章就该让主角出场。\n第二段的钩子也很关键。',
      topic_link: 'http://quillora.test/topics/12?from=app',
      url: 'https://quillora.example/ignored-when-topic-link',
    },
    minutesAgo: 3,
  },
  {
    type: 'mention',
    title: '南风提交了大纲',
    body: null,
    link: null,
    payload: { user_name: '南风', outline_title: '雾港来信', content: '请帮我看看第三卷的转折。', outline_link: 'https://quillora.example/outlines/5' },
    minutesAgo: 8,
  },
  {
    type: 'mention',
    title: '有人在评论里提到了你',
    body: null,
    link: null,
    payload: { user_name: '', content: '', url: 'quillora.example/comments/88' },
    minutesAgo: 15,
  },
  {
    type: 'friend_request',
    title: '白露请求添加你为好友',
    body: '你好，想和你一起参加拼字房间',
    link: 'friends',
    payload: { from_user_id: 31 },
    minutesAgo: 22,
  },
  { type: 'friend_request', title: '岑溪请求添加你为好友', body: null, link: null, payload: { from_user_id: 32 }, minutesAgo: 40 },
  { type: 'friend_accepted', title: '远山通过了你的好友请求', body: '现在可以开始聊天了', link: 'friends', payload: null, minutesAgo: 55 },
  {
    type: 'announcement',
    title: '春季征文开始报名',
    body: '奖金池 10 万元，投稿截止 4 月 30 日。',
    link: 'announcements?x=1&y',
    payload: { url: 'https://quillora.example/events/spring' },
    minutesAgo: 70,
  },
  { type: 'announcement', title: '圈内快报已更新', body: '本周有 5 条新的投稿活动', link: null, payload: null, minutesAgo: 90 },
  { type: 'system', title: '拼字房间 #1 即将开始', body: '点击进入房间准备', link: 'roomDetail:1', payload: null, minutesAgo: 120 },
  { type: 'system', title: '小窗提醒', body: '拼字小窗已经准备好', link: 'overlay:7', payload: null, minutesAgo: 150 },
  { type: 'system', title: '作者后台活动页', body: '活动详情请在网页上查看', link: 'https://quillora.example/activity?ref=notice', payload: null, minutesAgo: 180 },
  { type: 'system', title: '测试环境里的活动', body: '这条链接指向本机测试地址', link: 'http://127.0.0.1:8003/events/7?from=app#top', payload: null, minutesAgo: 200 },
  {
    type: 'system',
    title: '安全提醒：请勿泄露验证码',
    body: '任何人向你索要验证码都请不要给出。\n客服不会向你索要密码。',
    link: null,
    payload: null,
    minutesAgo: 240,
  },
  { type: 'system', title: '版本更新说明', body: '新版修复了若干问题。', link: null, payload: null, minutesAgo: 60 * 26 },
  { type: 'promo', title: '一条新类型的消息', body: '本周写满一万字即可领取纪念书签', link: 'noSuchPage:1', payload: null, minutesAgo: 60 * 30 },
]

/** The hostile set's row in place of the demo's safety notice: markup that must stay text. */
const HOSTILE_NOTICE: Pick<Seed, 'title' | 'body'> = {
  title: '安全提醒 <b>请勿</b> 泄露验证码',
  body: '正文里的标记只是文字：<img src=x onerror="window.__notePwned=1">\n第二行保留换行。',
}

function fixtureRows(state: State): Seed[] {
  const rows = seedRows()
  if (state.fixtures !== 'hostile') return rows
  return rows.map((row) => (row.title.startsWith('安全提醒') ? { ...row, ...HOSTILE_NOTICE } : row))
}

/** Older read-and-unread filler, so the user's unread total exceeds what a list of 20 shows. */
function filler(): Seed[] {
  return Array.from({ length: 18 }, (_v, i) => ({
    type: 'system',
    title: `每日写作提醒 ${i + 1}`,
    body: '今天也写一点吧。',
    link: null,
    payload: null,
    read: i % 3 === 2,
    minutesAgo: 60 * 24 * (2 + i),
  }))
}

export interface NotificationStore {
  rows: NotificationRecord[]
}

export const notificationsArea = {
  name: 'notifications',
  seed(state: State): NotificationStore {
    const now = state.clock.now()
    const rows: NotificationRecord[] = []
    let id = 1
    for (const seed of [...fixtureRows(state), ...filler()]) {
      const { minutesAgo, read, ...fields } = seed
      rows.push({ ...fields, id: id++, user_id: 1, read: read ?? false, created_at: now - minutesAgo * MINUTE })
    }
    // The reviewer has a short list of its own.
    rows.push({ id: id++, user_id: 2, type: 'system', title: '有 3 条新反馈待审核', body: null, read: false, link: 'feedbackAdmin', payload: null, created_at: now - 5 * MINUTE })
    rows.push({ id: id++, user_id: 2, type: 'system', title: '审核规范已更新', body: null, read: true, link: null, payload: null, created_at: now - 60 * MINUTE })
    return { rows }
  },
}

export function notificationStore(state: State): NotificationStore {
  return state.area(notificationsArea)
}

export function rowsOf(state: State, userId: number): NotificationRecord[] {
  return notificationStore(state)
    .rows.filter((r) => r.user_id === userId)
    .sort((a, b) => b.created_at - a.created_at || b.id - a.id)
}

export function unreadCount(state: State, userId: number): number {
  return notificationStore(state).rows.filter((r) => r.user_id === userId && !r.read).length
}

/** The service's wording of how long ago something happened. */
export function relativeTime(now: number, at: number): string {
  const minutes = Math.floor(Math.max(0, now - at) / MINUTE)
  if (minutes < 1) return '刚刚'
  if (minutes < 60) return `${minutes} 分钟前`
  const hours = Math.floor(minutes / 60)
  if (hours < 24) return `${hours} 小时前`
  const days = Math.floor(hours / 24)
  if (days < 30) return `${days} 天前`
  return new Date(at).toISOString().slice(0, 10)
}

export function notificationView(state: State, r: NotificationRecord) {
  const { user_id: _u, created_at, ...rest } = r
  return { ...rest, created_at_relative: relativeTime(state.clock.now(), created_at) }
}

export function addNotification(state: State, userId: number, fields: Partial<Omit<NotificationRecord, 'id' | 'user_id' | 'created_at'>>): NotificationRecord {
  const row: NotificationRecord = {
    id: state.nextId('notification'),
    user_id: userId,
    type: fields.type ?? 'system',
    title: fields.title ?? '新消息',
    body: fields.body ?? null,
    read: fields.read ?? false,
    link: fields.link ?? null,
    payload: fields.payload ?? null,
    created_at: state.clock.now(),
  }
  notificationStore(state).rows.push(row)
  return row
}
