import type { State } from '../state.js'
import { library } from './library.js'
import { authorTotalWords } from './writing.js'

export interface ProfileRecord {
  handle: string
  signature: string
  introduction: string
  daily_word_goal: number | null
  follows: number
  fans: number
}

/** Uploaded avatars by file name; served without the token, as covers are. */
export interface ProfileArea {
  byUser: Map<number, ProfileRecord>
  avatars: Map<string, { type: string; data: Buffer }>
}

const blank = (): ProfileRecord => ({ handle: '', signature: '', introduction: '', daily_word_goal: null, follows: 0, fans: 0 })

const profileArea = {
  name: 'profile',
  seed: (): ProfileArea => ({
    byUser: new Map([
      [
        1,
        {
          handle: 'linmo',
          signature: '在雾里点灯的人。',
          introduction: '悬疑与日常之间来回横跳，连载《雾港灯塔》。',
          daily_word_goal: 2000,
          follows: 12,
          fans: 348,
        },
      ],
    ]),
    avatars: new Map(),
  }),
}

export function profiles(state: State): ProfileArea {
  return state.area(profileArea)
}

export function profileOf(state: State, userId: number): ProfileRecord {
  const area = profiles(state)
  let record = area.byUser.get(userId)
  if (!record) area.byUser.set(userId, (record = blank()))
  return record
}

/** The profile user as the service answers it. */
export function profileUserView(state: State, userId: number) {
  const user = state.user(userId)!
  const p = profileOf(state, userId)
  return {
    id: user.id,
    name: user.name,
    avatar: user.avatar,
    handle: p.handle,
    signature: p.signature,
    introduction: p.introduction,
    is_author: user.is_author,
    daily_word_goal: p.daily_word_goal,
  }
}

/** Counters drawn from the library: words and books are the author's own shelf. */
export function profileStats(state: State, userId: number) {
  const p = profileOf(state, userId)
  return {
    total_words: authorTotalWords(state, userId),
    books: library(state).books.filter((b) => b.user_id === userId).length,
    follows: p.follows,
    fans: p.fans,
  }
}

type Checked<T> = { value: T } | { error: string }

const HANDLE = /^[A-Za-z][A-Za-z0-9_]{2,29}$/
const length = (s: string) => [...s].length

export interface ProfileChanges {
  name?: string
  handle?: string
  signature?: string
  introduction?: string
  daily_word_goal?: number | null
}

/** Checks every key that was sent before anything changes; keys that were not sent stay as they are. */
export function checkProfileChanges(state: State, userId: number, body: Record<string, unknown>): Checked<ProfileChanges> {
  const out: ProfileChanges = {}
  const sent = (key: string) => Object.prototype.hasOwnProperty.call(body, key) && body[key] !== undefined
  if (sent('name')) {
    if (typeof body.name !== 'string' || !body.name.trim()) return { error: '昵称不能为空' }
    if (length(body.name.trim()) > 30) return { error: '昵称最多 30 个字' }
    out.name = body.name.trim()
  }
  if (sent('handle')) {
    if (typeof body.handle !== 'string' || !HANDLE.test(body.handle.trim())) {
      return { error: 'handle 须以字母开头，由 3-30 位字母、数字或下划线组成' }
    }
    const handle = body.handle.trim()
    const taken = [...profiles(state).byUser.entries()].some(([id, p]) => id !== userId && p.handle.toLowerCase() === handle.toLowerCase())
    if (taken) return { error: '该 handle 已被占用' }
    out.handle = handle
  }
  for (const [key, max, label] of [
    ['signature', 200, '个性签名'],
    ['introduction', 1000, '简介'],
  ] as const) {
    if (!sent(key)) continue
    const v = body[key] === null ? '' : body[key]
    if (typeof v !== 'string') return { error: `${label}必须是文本` }
    if (length(v) > max) return { error: `${label}最多 ${max} 个字` }
    out[key] = v
  }
  if (sent('daily_word_goal')) {
    const g = body.daily_word_goal
    if (g !== null && (typeof g !== 'number' || !Number.isInteger(g) || g < 0 || g > 50_000)) {
      return { error: '每日目标须为 0-50000 之间的整数' }
    }
    out.daily_word_goal = g as number | null
  }
  return { value: out }
}

export function applyProfileChanges(state: State, userId: number, changes: ProfileChanges): void {
  const { name, ...rest } = changes
  if (name !== undefined) state.user(userId)!.name = name
  Object.assign(profileOf(state, userId), rest)
}
