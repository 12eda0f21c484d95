import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'
import { readWire } from './streamSupport.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(async () => {
  c.reset()
  await c.call('POST', '/__control/streams', { path: '**/chat', chunkDelayMs: 0 })
})

const C = '/api/mobile/ai-bot/conversations'
const M = '/api/mobile/ai-bot/memories'
const events = (text: string) => text.split('\n\n').filter(Boolean).map((f) => JSON.parse(f.replace(/^data: /, '')))
const replyOf = (evs: { delta?: string }[]) => evs.map((e) => e.delta ?? '').join('')

describe('companion conversations', () => {
  it('find-or-create answers the same conversation per context and makes one for a new context', async () => {
    const ask = (body: object) => c.call('POST', `${C}/find-or-create`, body).then((r) => r.body.data.conversation)
    const world = await ask({ context_type: 'world_build', context_id: 1, default_title: '设定' })
    expect(world).toMatchObject({ id: 702, context_type: 'world_build', context_id: 1 })
    const fresh = await ask({ context_type: 'world_build', context_id: 2, default_title: '《青石巷的春天》设定' })
    expect(fresh).toMatchObject({ title: '《青石巷的春天》设定', last_message_at: null })
    expect((await ask({ context_type: 'world_build', context_id: 2, default_title: '别的' })).id).toBe(fresh.id)
  })

  it('lists latest message first and empty ones last; messages oldest first', async () => {
    const items = (await c.call('GET', C)).body.data.items
    expect(items[0].id).toBe(701)
    expect(items.at(-1).last_message_at).toBeNull()
    const messages = (await c.call('GET', `${C}/701/messages`)).body.data.items
    expect(messages.map((m: { role: string }) => m.role)).toEqual(['system', 'user', 'assistant'])
  })

  it('renames with 1 to 100 characters, deletes, and hides another user’s', async () => {
    expect((await c.call('PATCH', `${C}/702`, { title: '  新名  ' })).body.data.conversation.title).toBe('新名')
    for (const title of ['   ', 'x'.repeat(101)]) expect((await c.call('PATCH', `${C}/702`, { title })).status).toBe(422)
    const other = c.service.state.issueToken(2)
    expect((await c.call('DELETE', `${C}/702`, undefined, { token: other })).status).toBe(404)
    expect((await c.call('DELETE', `${C}/702`)).status).toBe(200)
    expect((await c.call('GET', `${C}/702/messages`)).status).toBe(404)
  })
})

describe('companion chat', () => {
  it('streams delta frames then done; the question is stored first, the reply at done, the title from the first message', async () => {
    const made = (await c.call('POST', C)).body.data.conversation
    const wire = await readWire(c, `${C}/${made.id}/chat`, { message: '主角为什么总在深夜去码头看灯塔的光', attachments: [{ type: 'book', id: 1 }] })
    expect(wire.text).not.toContain('[DONE]')
    const evs = events(wire.text)
    expect(evs.slice(0, -1).every((e) => typeof e.delta === 'string' && [...e.delta].length >= 1 && [...e.delta].length <= 8)).toBe(true)
    const reply = replyOf(evs)
    expect(reply).toContain('作品《雾港灯塔》')
    expect(reply).toContain('**Tuli**')
    expect(reply).toContain('- ')
    expect(evs.at(-1)).toMatchObject({ done: true, conversation: { title: '主角为什么总在深夜去码头看灯塔的' } })
    const stored = (await c.call('GET', `${C}/${made.id}/messages`)).body.data.items
    expect(stored.map((m: { role: string; content: string }) => [m.role, m.content])).toEqual([
      ['user', '主角为什么总在深夜去码头看灯塔的光'],
      ['assistant', reply],
    ])
    expect(evs.at(-1).message_id).toBe(stored[1].id)
  })

  it('an error after pieces stores the question only; refusals answer before the stream', async () => {
    await c.call('DELETE', '/__control/streams')
    await c.call('POST', '/__control/streams', { path: '**/chat', chunkDelayMs: 0, errorAfter: 2, errorMessage: '模型忙' })
    const evs = events((await readWire(c, `${C}/706/chat`, { message: '你好', attachments: [] })).text)
    expect(evs.at(-1)).toEqual({ error: '模型忙' })
    expect((await c.call('GET', `${C}/706/messages`)).body.data.items.map((m: { role: string }) => m.role)).toEqual(['user'])
    expect((await c.call('GET', `${C}/706/messages`)).body.data.conversation.title).toBe('新对话')
    for (const [id, body, status] of [
      [999, { message: '你好' }, 404],
      [706, { message: '  ' }, 422],
      [706, { message: '你好', attachments: [{ type: 'poem', id: 1 }] }, 422],
    ] as const) expect((await c.call('POST', `${C}/${id}/chat`, body)).status).toBe(status)
  })

  it('a hostile question gets a reply with active HTML', async () => {
    const reply = replyOf(events((await readWire(c, `${C}/706/chat`, { message: '【测试：HTML】', attachments: [] })).text))
    for (const bit of ['<script>', 'onerror=', 'javascript:', '<iframe']) expect(reply).toContain(bit)
  })
})

describe('companion references, memories and archive', () => {
  it('references group books, chapters, notes and quick notes', async () => {
    const data = (await c.call('GET', '/api/mobile/ai-bot/references')).body.data
    expect(data.books[0]).toMatchObject({ id: 1, name: '雾港灯塔' })
    expect(data.chapters[0].sub).toBe('《雾港灯塔》')
    expect(data.custom_notes[0]).toMatchObject({ sub: '素材本' })
    expect(Array.isArray(data.quick_notes)).toBe(true)
  })

  it('memories keep at most 10 and refuse blank or long ones with a message', async () => {
    for (const content of ['', 'x'.repeat(201)]) {
      const r = await c.call('POST', M, { content })
      expect(r.status).toBe(422)
      expect(r.body.message).toBeTruthy()
    }
    for (let i = 2; i <= 10; i++) expect((await c.call('POST', M, { content: `记忆${i}` })).status).toBe(200)
    const eleventh = await c.call('POST', M, { content: '第十一条' })
    expect(eleventh.status).toBe(422)
    expect(eleventh.body.message).toContain('10')
    const { items, limit } = (await c.call('GET', M)).body.data
    expect([items.length, limit]).toEqual([10, 10])
    expect((await c.call('DELETE', `${M}/${items[0].id}`)).status).toBe(200)
    expect((await c.call('GET', M)).body.data.items).toHaveLength(9)
  })

  it('archive writes a note into "Tuli 对话", made once; an empty conversation is refused', async () => {
    const first = (await c.call('POST', `${C}/702/archive`)).body.data.note
    expect(first.notebook_name).toBe('Tuli 对话')
    const second = (await c.call('POST', `${C}/701/archive`)).body.data.note
    expect(second.notebook_id).toBe(first.notebook_id)
    const notes = (await c.call('GET', `/api/mobile/custom-notebooks/${first.notebook_id}/notes`)).body.data
    expect(JSON.stringify(notes)).toContain('《雾港灯塔》设定')
    expect((await c.call('POST', `${C}/706/archive`)).status).toBe(422)
  })
})
