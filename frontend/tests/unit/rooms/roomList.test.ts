import { describe, expect, it } from 'vitest'
import type { Room, RoomMode } from '@/api/rooms'
import {
  codeComplete,
  createRoomFields,
  emptyListText,
  filterRooms,
  lastCharacter,
  newCreateRoomForm,
  roomMetaParts,
  roomNamePlaceholder,
  roomStatusLabel,
} from '@/rooms/roomList'

const room = (id: number, extra: Partial<Room> = {}): Room => ({
  id,
  name: `房间${id}`,
  mode: 'solo',
  status: 'waiting',
  room_code: '晨光万字',
  host_id: 1,
  max_members: 8,
  target_words: 0,
  started_at: null,
  scheduled_start_at: null,
  ...extra,
})

describe('room list filter', () => {
  const rooms = [room(1, { theme: '玄幻' }), room(2, { theme: null }), room(3, { theme: '其它' }), room(4), room(5, { theme: '' }), room(6, { theme: '玄幻' })]
  it.each([
    ['', [1, 2, 3, 4, 5, 6]],
    ['其它', [2, 3, 4, 5]],
    ['玄幻', [1, 6]],
    ['言情', []],
  ])('filter %s keeps the service order', (theme, ids) => {
    expect(filterRooms(rooms, theme).map((r) => r.id)).toEqual(ids)
  })
  it('names the filter in the empty state', () => {
    expect(emptyListText('悬疑')).toBe('还没有「悬疑」主题房间')
    expect(emptyListText('')).toBe('当前还没有活跃房间')
  })
})

describe('room card', () => {
  it.each([
    [{}, ['0/8 人', '60 分钟']],
    [{ members_count: 3, target_minutes: 30, target_words: 1000 }, ['3/8 人', '30 分钟', '1000 字目标']],
  ] as [Partial<Room>, string[]][])('meta of %o', (extra, parts) => {
    expect(roomMetaParts(room(1, extra))).toEqual(parts)
  })
  it.each([
    ['waiting', '招人中'],
    ['ready_check', '准备中'],
    ['countdown', '倒计时'],
    ['active', '拼字中'],
    ['ended', '已结束'],
    ['paused', 'paused'],
  ])('status %s reads %s', (status, label) => {
    expect(roomStatusLabel(status)).toBe(label)
  })
})

describe('create form', () => {
  it('sends a trimmed name even when empty and leaves out what does not apply', () => {
    const form = { ...newCreateRoomForm(), name: '   ', mood_text: '  ' }
    expect(createRoomFields(form)).toEqual({ name: '', mode: 'solo', target_minutes: 60, target_words: 1000 })
  })
  it('sends the segment only for relay, also after switching back to solo', () => {
    const form = { ...newCreateRoomForm(), name: ' 夜 ', theme: '悬疑', mood_text: ' 冲 ', mode: 'relay' as RoomMode, relay_segment_minutes: 8 }
    expect(createRoomFields(form)).toEqual({ name: '夜', theme: '悬疑', mood_text: '冲', mode: 'relay', relay_segment_minutes: 8, target_minutes: 60, target_words: 1000 })
    form.mode = 'solo'
    expect(createRoomFields(form)).not.toHaveProperty('relay_segment_minutes')
  })
  it('falls back to "我" in the name placeholder', () => {
    expect(roomNamePlaceholder('白露')).toBe('留空将自动用「白露的拼字房间」')
    expect(roomNamePlaceholder(null)).toBe('留空将自动用「我的拼字房间」')
  })
})

describe('code cells', () => {
  it.each([
    ['', ''],
    ['晨', '晨'],
    ['晨光', '光'],
    ['a𠀋', '𠀋'],
  ])('a cell holding %j keeps %j', (value, kept) => {
    expect(lastCharacter(value)).toBe(kept)
  })
  it.each([
    [['晨', '光', '万', '字'], true],
    [['晨', '光', '万', ''], false],
    [['晨', '光', '万', '字字'], false],
    [['晨', '光', '万', '𠀋'], true],
  ])('%j complete: %s', (cells, complete) => {
    expect(codeComplete(cells)).toBe(complete)
  })
})
