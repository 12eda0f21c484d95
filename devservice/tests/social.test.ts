import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(() => c.close())
beforeEach(() => c.reset())

describe('friends', () => {
  it('lists friends, incoming and outgoing requests, and answers requests by friendship id', async () => {
    let lists = (await c.call('GET', '/api/mobile/social/friends')).body.data
    expect(lists.friends.map((f: { friend: { name: string } }) => f.friend.name)).toEqual(['远山', '青柠'])
    expect(lists.incoming).toEqual([
      { id: 3, from: { name: '白露', avatar: '' }, note: '你好，想和你一起参加拼字房间' },
      { id: 4, from: { name: '岑溪', avatar: '' }, note: '' },
    ])
    expect(lists.outgoing).toHaveLength(1)

    expect((await c.call('POST', '/api/mobile/social/friends/3/accept')).status).toBe(200)
    expect((await c.call('POST', '/api/mobile/social/friends/3/accept')).status).toBe(422)
    expect((await c.call('POST', '/api/mobile/social/friends/4/decline')).status).toBe(200)
    // Friendship 5 is the user's own request: only its addressee may answer it.
    expect((await c.call('POST', '/api/mobile/social/friends/5/accept')).status).toBe(404)
    lists = (await c.call('GET', '/api/mobile/social/friends')).body.data
    expect(lists.friends.map((f: { friend: { name: string } }) => f.friend.name)).toEqual(['远山', '青柠', '白露'])
    expect(lists.incoming).toEqual([])
  })

  it('sends requests once, and again only after a decline', async () => {
    const first = await c.call('POST', '/api/mobile/social/friends', { friend_id: 36, note: '一起写' })
    expect(first.body.data.friendship).toMatchObject({ status: 'pending', friend: { id: 36, name: '秋池' } })
    expect((await c.call('POST', '/api/mobile/social/friends', { friend_id: 36 })).status).toBe(422)
    expect((await c.call('POST', '/api/mobile/social/friends', { friend_id: 33 })).status).toBe(422)
    expect((await c.call('POST', '/api/mobile/social/friends', { friend_id: 1 })).status).toBe(422)
    expect((await c.call('POST', '/api/mobile/social/friends', { friend_id: 4242 })).status).toBe(404)
    await c.call('POST', '/api/mobile/social/friends/4/decline')
    const asCenxi = c.service.state.issueToken(32)
    expect((await c.call('POST', '/api/mobile/social/friends', { friend_id: 1 }, { token: asCenxi })).status).toBe(200)
  })

  it.each([
    ['a nickname', '远', ['远山']],
    ['a handle', 'qing', ['青柠']],
    ['a phone number exactly', '13700000035', ['南风']],
    ['part of a phone number', '1370000', []],
    ['nothing', '  ', []],
  ])('finds users by %s', async (_name, q, names) => {
    const r = await c.call('GET', `/api/mobile/social/friends/search?q=${encodeURIComponent(q)}`)
    expect(r.body.data.items.map((u: { name: string }) => u.name)).toEqual(names)
  })

  it('recommends writers who are neither friends nor asked', async () => {
    const r = await c.call('GET', '/api/mobile/social/friends/recommend')
    expect(r.body.data.items.map((u: { name: string }) => u.name)).toEqual(['秋池'])
    expect(r.body.data.items[0]).toEqual({ id: 36, name: '秋池', avatar: '', is_author: true, signature: '', handle: 'qiuchi' })
  })
})

describe('direct messages', () => {
  it('opens one conversation per partner, pages messages newest page first, and counts unread', async () => {
    const opened = await c.call('POST', '/api/mobile/social/conversations', { user_id: 33 })
    expect(opened.body.data.conversation).toMatchObject({ id: 1, unread_count: 1, last_message_preview: '口令发你了' })
    const fresh = (await c.call('POST', '/api/mobile/social/conversations', { user_id: 34 })).body.data.conversation
    expect((await c.call('POST', '/api/mobile/social/conversations', { user_id: 34 })).body.data.conversation.id).toBe(fresh.id)
    expect(fresh).toMatchObject({ others: [{ id: 34, name: '青柠', handle: 'qingning' }], last_message_preview: null, last_message_at: null, unread_count: 0 })

    const asYuanshan = c.service.state.issueToken(33)
    for (let i = 1; i <= 22; i++) {
      await c.call('POST', '/api/mobile/social/conversations/1/messages', { content: `第${i}条` }, { token: asYuanshan })
    }
    const list = (await c.call('GET', '/api/mobile/social/conversations')).body.data.items
    expect(list[0]).toMatchObject({ id: 1, unread_count: 23, last_message_preview: '第22条' })

    const page1 = (await c.call('GET', '/api/mobile/social/conversations/1/messages')).body.data.items
    const page2 = (await c.call('GET', '/api/mobile/social/conversations/1/messages?page=2')).body.data.items
    expect(page1).toHaveLength(20)
    expect(page1[0].content).toBe('第3条')
    expect(page1[19]).toMatchObject({ content: '第22条', sender_id: 33, sender_name: '远山', type: 'text' })
    expect(page2.map((m: { content: string }) => m.content)).toEqual(['今晚一起开个房间冲一段？', '好呀，八点见', '口令发你了', '第1条', '第2条'])

    await c.call('PATCH', '/api/mobile/social/conversations/1/read')
    expect((await c.call('GET', '/api/mobile/social/conversations')).body.data.items[0].unread_count).toBe(0)
  })

  it.each([
    ['an empty message', 1, { content: '  ' }, 422],
    ['another type', 1, { content: '图', type: 'image' }, 422],
    ['a conversation of others', 'other', { content: '偷看' }, 403],
    ['an unknown conversation', 999, { content: '在吗' }, 404],
  ])('refuses %s', async (_name, id, body, status) => {
    let conversationId = id
    if (id === 'other') {
      const asBailu = c.service.state.issueToken(31)
      conversationId = (await c.call('POST', '/api/mobile/social/conversations', { user_id: 34 }, { token: asBailu })).body.data.conversation.id
    }
    expect((await c.call('POST', `/api/mobile/social/conversations/${conversationId}/messages`, body)).status).toBe(status)
  })
})
