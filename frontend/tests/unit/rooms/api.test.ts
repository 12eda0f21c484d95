import { afterEach, describe, expect, it } from 'vitest'
import * as rooms from '@/api/rooms'
import * as social from '@/api/social'
import { MalformedAnswerError } from '@/errors'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

const room = { id: 7, name: '夜航', room_code: '一二三四', status: 'waiting' }
const member = { id: 3, user_id: 1, name: '林墨' }

type Row = [name: string, call: () => Promise<unknown>, method: string, url: string, sent: unknown, data: unknown, result: unknown]

// Each row: the request it must make, then what it hands back from `data`.
const rows: Row[] = [
  ['listRooms', () => rooms.listRooms(), 'GET', '/api/mobile/rooms', undefined, { items: [room] }, [room]],
  ['createRoom leaves absent keys out', () => rooms.createRoom({ name: '', mode: 'relay', target_minutes: 30, theme: undefined }), 'POST', '/api/mobile/rooms', { name: '', mode: 'relay', target_minutes: 30 }, { room }, room],
  ['getRoom', () => rooms.getRoom(7), 'GET', '/api/mobile/rooms/7', undefined, { room, members: [member] }, { room, members: [member] }],
  ['findRoomByCode encodes the ideographs', () => rooms.findRoomByCode('一二三四'), 'GET', '/api/mobile/rooms/by-code/%E4%B8%80%E4%BA%8C%E4%B8%89%E5%9B%9B', undefined, { room }, room],
  ['joinRoom', () => rooms.joinRoom(7), 'POST', '/api/mobile/rooms/7/join', undefined, { room, me: member }, { room, me: member }],
  ['setRoomReady', () => rooms.setRoomReady(7, true), 'POST', '/api/mobile/rooms/7/ready', { ready: true }, { is_ready: true }, true],
  ['startRoom', () => rooms.startRoom(7), 'POST', '/api/mobile/rooms/7/start', undefined, { ok: 1 }, { ok: 1 }],
  ['scheduleRoomStart with a time', () => rooms.scheduleRoomStart(7, '2026-01-01T10:00:00.000Z'), 'POST', '/api/mobile/rooms/7/schedule', { at: '2026-01-01T10:00:00.000Z' }, { scheduled_start_at: '2026-01-01T10:00:00.000Z' }, '2026-01-01T10:00:00.000Z'],
  ['scheduleRoomStart with null cancels', () => rooms.scheduleRoomStart(7, null), 'POST', '/api/mobile/rooms/7/schedule', { at: null }, { scheduled_start_at: null }, null],
  ['leaveRoom', () => rooms.leaveRoom(7), 'DELETE', '/api/mobile/rooms/7/leave', undefined, { gone: true }, undefined],
  ['syncRoomWords with a sample', () => rooms.syncRoomWords(7, 12, '夜色'), 'POST', '/api/mobile/rooms/7/words', { words_current: 12, text_sample: '夜色' }, { words_current: 12, words_delta: 12, cheat_score: 0, cheat_status: 'clean' }, { words_current: 12, words_delta: 12, cheat_score: 0, cheat_status: 'clean' }],
  ['syncRoomWords without a sample', () => rooms.syncRoomWords(7, 12), 'POST', '/api/mobile/rooms/7/words', { words_current: 12 }, null, null],
  ['sendRoomCheer to one member', () => rooms.sendRoomCheer(7, '加油', 2), 'POST', '/api/mobile/rooms/7/cheer', { message: '加油', to_user_id: 2 }, null, undefined],
  ['sendRoomCheer to everyone', () => rooms.sendRoomCheer(7, '冲'), 'POST', '/api/mobile/rooms/7/cheer', { message: '冲' }, null, undefined],
  ['endRoom', () => rooms.endRoom(7), 'POST', '/api/mobile/rooms/7/end', undefined, null, undefined],
  ['tickRoomRelay', () => rooms.tickRoomRelay(7), 'POST', '/api/mobile/rooms/7/relay/tick', undefined, { current_user_id: 2, segment_index: 1, segment_ends_at: 't' }, { current_user_id: 2, segment_index: 1, segment_ends_at: 't' }],
  ['getRoomResult', () => rooms.getRoomResult(7), 'GET', '/api/mobile/rooms/7/result', undefined, { rankings: [], total_words: 0 }, { rankings: [], total_words: 0 }],
  ['listFriends', () => social.listFriends(), 'GET', '/api/mobile/social/friends', undefined, { friends: [{ id: 1, friend: { id: 9 } }], incoming: [{ id: 2 }], outgoing: [{ id: 3 }] }, { friends: [{ id: 1, friend: { id: 9 } }], incoming: [{ id: 2 }], outgoing: [{ id: 3 }] }],
  ['searchUsers', () => social.searchUsers('青柠'), 'GET', '/api/mobile/social/friends/search', undefined, { items: [{ id: 9 }] }, [{ id: 9 }]],
  ['listRecommendedUsers', () => social.listRecommendedUsers(), 'GET', '/api/mobile/social/friends/recommend', undefined, { items: [{ id: 9 }] }, [{ id: 9 }]],
  ['sendFriendRequest with a note', () => social.sendFriendRequest(9, '你好'), 'POST', '/api/mobile/social/friends', { friend_id: 9, note: '你好' }, { friendship: { id: 4 } }, { id: 4 }],
  ['sendFriendRequest without a note', () => social.sendFriendRequest(9), 'POST', '/api/mobile/social/friends', { friend_id: 9 }, { friendship: { id: 4 } }, { id: 4 }],
  ['acceptFriendRequest', () => social.acceptFriendRequest(4), 'POST', '/api/mobile/social/friends/4/accept', undefined, null, undefined],
  ['declineFriendRequest', () => social.declineFriendRequest(4), 'POST', '/api/mobile/social/friends/4/decline', undefined, null, undefined],
  ['listDirectConversations', () => social.listDirectConversations(), 'GET', '/api/mobile/social/conversations', undefined, { items: [{ id: 5 }] }, [{ id: 5 }]],
  ['openDirectConversation', () => social.openDirectConversation(9), 'POST', '/api/mobile/social/conversations', { user_id: 9 }, { conversation: { id: 5 } }, { id: 5 }],
  ['sendDirectMessage defaults to text', () => social.sendDirectMessage(5, '在吗'), 'POST', '/api/mobile/social/conversations/5/messages', { content: '在吗', type: 'text' }, { message: { id: 8 } }, { id: 8 }],
  ['markDirectConversationRead', () => social.markDirectConversationRead(5), 'PATCH', '/api/mobile/social/conversations/5/read', undefined, null, undefined],
]

describe('rooms and social requests', () => {
  it.each(rows)('%s', async (_name, call, method, url, sent, data, result) => {
    svc = fakeService(() => envelope(data))
    await expect(call()).resolves.toEqual(result)
    expect(svc.sent).toHaveLength(1)
    expect(svc.sent[0]).toMatchObject({ method, url })
    expect(svc.sent[0]!.body).toEqual(sent)
  })

  it('sends the page and the search text as query values, page 1 by default', async () => {
    svc = fakeService(() => envelope({ items: [] }))
    await social.listDirectMessages(5)
    await social.listDirectMessages(5, 3)
    await social.searchUsers('13800138000')
    expect(svc.sent.map((r) => [r.url, r.params])).toEqual([
      ['/api/mobile/social/conversations/5/messages', { page: 1 }],
      ['/api/mobile/social/conversations/5/messages', { page: 3 }],
      ['/api/mobile/social/friends/search', { q: '13800138000' }],
    ])
  })
})

describe('defaults for answers without data or the named field', () => {
  it.each([
    ['listRooms without items', () => rooms.listRooms(), { code: 200, data: {} }, []],
    ['getRoom without members', () => rooms.getRoom(7), { code: 200, data: { room } }, { room, members: [] }],
    ['findRoomByCode without a room', () => rooms.findRoomByCode('一二三四'), { code: 200, data: {} }, null],
    ['createRoom without a room', () => rooms.createRoom({}), { code: 200, data: null }, null],
    ['setRoomReady without data', () => rooms.setRoomReady(7, true), { code: 200 }, null],
    ['setRoomReady without is_ready', () => rooms.setRoomReady(7, true), { code: 200, data: {} }, null],
    ['setRoomReady with is_ready false', () => rooms.setRoomReady(7, true), { code: 200, data: { is_ready: false } }, false],
    ['listFriends with a list missing', () => social.listFriends(), { code: 200, data: { friends: [{ id: 1, friend: { id: 9 } }] } }, { friends: [{ id: 1, friend: { id: 9 } }], incoming: [], outgoing: [] }],
    ['openDirectConversation without one', () => social.openDirectConversation(9), { code: 200, data: {} }, null],
  ])('%s', async (_name, call, body, result) => {
    svc = fakeService(() => ({ body }))
    await expect(call()).resolves.toEqual(result)
  })
})

describe('list answers that cannot be read are failures, not empty lists', () => {
  it.each([
    ['listRooms without data', () => rooms.listRooms(), { code: 200 }],
    ['listRooms with a bare list', () => rooms.listRooms(), [{ id: 1 }]],
    ['getRoom with members of the wrong type', () => rooms.getRoom(7), { code: 200, data: { room, members: [{ id: 1, user_id: 'x' }] } }],
    ['listFriends without data', () => social.listFriends(), { code: 200 }],
    ['listFriends with a list of the wrong type', () => social.listFriends(), { code: 200, data: { friends: [], incoming: 'x' } }],
    ['listDirectMessages without data', () => social.listDirectMessages(5), { code: 200 }],
    ['listDirectMessages with text for a message', () => social.listDirectMessages(5), { code: 200, data: { items: ['在吗'] } }],
  ])('%s', async (_name, call, body) => {
    svc = fakeService(() => ({ body }))
    await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
  })
})

describe('failures reach the caller with the answer attached', () => {
  it.each([
    ['an HTTP error', { status: 422, body: { code: 422, message: '目标时长不合法', data: null } }, 422],
    ['a network failure', new Error('offline'), undefined],
  ])('%s', async (_name, reply, status) => {
    svc = fakeService(() => reply)
    const error = (await rooms.createRoom({ target_minutes: 999 }).catch((e: unknown) => e)) as { response?: { status: number; data: { message: string } } }
    expect(error).toBeInstanceOf(Error)
    expect(error.response?.status).toBe(status)
    if (status) expect(error.response?.data.message).toBe('目标时长不合法')
  })
})
