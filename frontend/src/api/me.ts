import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { dataOr, hasFields, listField, type FieldSpec } from './types'

/** The author's own profile as the profile call answers it. */
export interface ProfileUser {
  id: number
  name: string
  avatar: string | null
  handle: string | null
  signature: string | null
  introduction: string | null
  is_author: boolean
  /** Today's word target of the bookshelf; null = none set. */
  daily_word_goal: number | null
}

export interface ProfileStats {
  total_words: number
  books: number
  follows: number
  fans: number
}

export interface Profile {
  user: ProfileUser
  stats: ProfileStats
}

export type ProfileChanges = Partial<Pick<ProfileUser, 'name' | 'handle' | 'signature' | 'introduction' | 'daily_word_goal'>>

export interface ActivityDay {
  /** A local calendar date, "YYYY-MM-DD". */
  date: string
  words: number
}

export interface WritingActivity {
  total_words: number
  active_days: number
  current_streak: number
  max_streak: number
  best_day: { date?: string; words: number } | null
  /** One entry per calendar day, oldest first, without gaps. */
  series: ActivityDay[]
}

export const PROFILE_USER_SPEC: FieldSpec = {
  id: 'integer',
  name: 'string?',
  avatar: 'string?',
  handle: 'string?',
  signature: 'string?',
  introduction: 'string?',
  is_author: 'boolean?',
  daily_word_goal: 'number?',
}
const PROFILE_STATS_SPEC: FieldSpec = { total_words: 'number?', books: 'number?', follows: 'number?', fans: 'number?' }
const ACTIVITY_SPEC: FieldSpec = { total_words: 'number?', active_days: 'number?', current_streak: 'number?', max_streak: 'number?', best_day: 'object?', series: 'array?' }

export async function getMyProfile(): Promise<Profile | null> {
  const res = await http.get('/api/mobile/me/profile')
  const profile = dataOr<Profile | null>(res.data, null)
  if (profile && !(hasFields(profile, { user: 'object', stats: 'object?' }) && hasFields(profile.user, PROFILE_USER_SPEC) && hasFields(profile.stats ?? {}, PROFILE_STATS_SPEC))) {
    throw new MalformedAnswerError()
  }
  return profile
}

/** Sends only the fields given; answers the profile user after the change. */
export async function updateMyProfile(changes: ProfileChanges): Promise<ProfileUser | null> {
  const res = await http.patch('/api/mobile/me/profile', changes)
  return dataOr<{ user?: ProfileUser | null }>(res.data, {}).user ?? null
}

/** Uploads a new avatar as the one form field `avatar`; answers the new image address. */
export async function uploadAvatar(image: Blob): Promise<string | null> {
  const form = new FormData()
  form.append('avatar', image, image instanceof File ? image.name : 'avatar.png')
  const res = await http.post('/api/mobile/me/avatar', form)
  return dataOr<{ avatar?: string | null }>(res.data, {}).avatar ?? null
}

export async function getWritingActivity(days: number): Promise<WritingActivity | null> {
  const res = await http.get('/api/mobile/me/writing-activity', { params: { days } })
  const activity = dataOr<WritingActivity | null>(res.data, null)
  if (activity === null) return null
  if (!hasFields(activity, ACTIVITY_SPEC)) throw new MalformedAnswerError()
  if (activity.best_day && !hasFields(activity.best_day, { date: 'string?', words: 'number' })) throw new MalformedAnswerError()
  listField(activity.series, { date: 'string', words: 'number' })
  return activity
}
