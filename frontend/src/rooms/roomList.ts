import type { Room, RoomFields, RoomMode } from '@/api/rooms'

/** Genre words: the list's filter and the theme offered at creation, in this order. */
export const GENRE_WORDS = ['玄幻', '言情', '科幻', '都市', '历史', '武侠', '仙侠', '悬疑', '短篇', '散文', '日记', '其它'] as const
/** The filter that also takes rooms without a theme. */
export const OTHER_GENRE = '其它'

export const RELAY_SEGMENT_CHOICES = [3, 5, 8, 10] as const
export const TARGET_MINUTE_CHOICES = [30, 60, 90, 120] as const
export const TARGET_WORD_CHOICES = [0, 500, 1000, 2000, 3000] as const
export const ROOM_NAME_MAX = 60
export const MOOD_TEXT_MAX = 80

/** Rooms under a filter, in the service's order; an empty filter shows them all. */
export function filterRooms(rooms: readonly Room[], theme: string): Room[] {
  if (!theme) return [...rooms]
  if (theme === OTHER_GENRE) return rooms.filter((r) => !r.theme || r.theme === OTHER_GENRE)
  return rooms.filter((r) => r.theme === theme)
}

export function emptyListText(theme: string): string {
  return theme ? `还没有「${theme}」主题房间` : '当前还没有活跃房间'
}

export const ROOM_STATUS_LABELS: Record<string, string> = {
  waiting: '招人中',
  ready_check: '准备中',
  countdown: '倒计时',
  active: '拼字中',
  ended: '已结束',
}

/** A status the page does not know shows as it came. */
export const roomStatusLabel = (status: string): string => ROOM_STATUS_LABELS[status] ?? status

/** The card's line of facts, as its parts; the page puts "·" between them. */
export function roomMetaParts(room: Room): string[] {
  const parts = [`${room.members_count ?? 0}/${room.max_members} 人`, `${room.target_minutes ?? 60} 分钟`]
  if (room.target_words > 0) parts.push(`${room.target_words} 字目标`)
  return parts
}

export const minutesLabel = (n: number) => `${n} 分钟`
export const targetWordsLabel = (n: number) => (n === 0 ? '不限' : `${n} 字`)

export interface CreateRoomForm {
  name: string
  /** Empty for none. */
  theme: string
  mode: RoomMode
  relay_segment_minutes: number
  target_minutes: number
  target_words: number
  mood_text: string
}

export function newCreateRoomForm(): CreateRoomForm {
  return { name: '', theme: '', mode: 'solo', relay_segment_minutes: 5, target_minutes: 60, target_words: 1000, mood_text: '' }
}

export function roomNamePlaceholder(userName: string | null | undefined): string {
  return `留空将自动用「${userName || '我'}的拼字房间」`
}

export const relayHint = (segmentMinutes: number) => `每人 ${segmentMinutes} 分钟轮换写作；按 id 顺序循环到时长结束`

/** The creation body: the name always (trimmed, maybe empty), the rest only where it applies. */
export function createRoomFields(form: CreateRoomForm): RoomFields {
  const fields: RoomFields = {
    name: form.name.trim(),
    mode: form.mode,
    target_minutes: form.target_minutes,
    target_words: form.target_words,
  }
  if (form.theme) fields.theme = form.theme
  const mood = form.mood_text.trim()
  if (mood) fields.mood_text = mood
  if (form.mode === 'relay') fields.relay_segment_minutes = form.relay_segment_minutes
  return fields
}

export const CODE_CELL_COUNT = 4

/** A cell keeps only the last character typed or pasted into it, counted by code point. */
export function lastCharacter(value: string): string {
  const chars = Array.from(value)
  return chars.length ? chars[chars.length - 1] : ''
}

/** Every cell holds exactly one character. */
export function codeComplete(cells: readonly string[]): boolean {
  return cells.length === CODE_CELL_COUNT && cells.every((c) => Array.from(c).length === 1)
}

export const NO_SUCH_ROOM = '没找到这个房间'
