import { afterEach, describe, expect, it } from 'vitest'
import { emptyCounts, importanceLevel, worldbuild } from '@/api/worldbuild'
import { characterChat } from '@/api/characterChat'
import { BUILTIN_API_BASE } from '@/config'
import { LOCAL_ERROR_TEXT } from '@/http'
import { MalformedAnswerError } from '@/errors'
import { envelope, fakeService } from '../books/fakeAdapter'
import { fakeStreamFetch, frame } from './streamFixture'

let svc: ReturnType<typeof fakeService> | null = null
let net: ReturnType<typeof fakeStreamFetch> | null = null
afterEach(() => {
  svc?.restore()
  net?.restore()
  svc = null
  net = null
  localStorage.clear()
})

describe('world-building calls', () => {
  it('lists settings of one type or all, with all seven counts', async () => {
    svc = fakeService(() => envelope({ items: [{ id: 1 }], counts: { character: 2, place: 1 } }))
    const all = await worldbuild.listSettings(4)
    await worldbuild.listSettings(4, 'place')
    expect(svc.sent.map((r) => [r.url, r.params])).toEqual([
      ['/api/mobile/worldbuild/books/4/settings', {}],
      ['/api/mobile/worldbuild/books/4/settings', { type: 'place' }],
    ])
    expect(all).toEqual({ items: [{ id: 1 }], counts: { ...emptyCounts(), character: 2, place: 1 } })
    expect(Object.keys(all.counts)).toEqual(['character', 'place', 'world', 'system', 'faction', 'item', 'timeline'])
  })

  it('reads a missing record as none, and refuses a list answer or a create without data', async () => {
    svc = fakeService(() => ({ body: { code: 200, message: 'ok' } }))
    const none: (() => Promise<unknown>)[] = [
      () => worldbuild.getSetting(1),
      () => worldbuild.updateSetting(1, { name: '雾港' }),
      () => worldbuild.restoreSetting(1),
      () => worldbuild.mergeEntityIntoSetting(1, 9),
    ]
    for (const call of none) await expect(call()).resolves.toBeNull()
    await expect(worldbuild.aiGenerateSettings(4, { type: 'character', count: 3 })).resolves.toEqual([])
    const lists: (() => Promise<unknown>)[] = [
      () => worldbuild.listSettings(4),
      () => worldbuild.listSettingOutlineRefs(1),
      () => worldbuild.listSettingMentions(1),
      () => worldbuild.listTrashedSettings(4),
      () => characterChat.listCharacterChatSessions({}),
      // A create hands back what it made: without it the record may still exist.
      () => worldbuild.createSetting(4, { type: 'place', name: '雾港' }),
    ]
    for (const call of lists) await expect(call()).rejects.toBeInstanceOf(MalformedAnswerError)
    svc.restore()
    svc = fakeService(() => envelope({}))
    await expect(worldbuild.listSettings(4)).resolves.toEqual({ items: [], counts: emptyCounts() })
    await expect(worldbuild.listSettingMentions(1)).resolves.toEqual({ items: [], total_chapters: 0, total_mentions: 0 })
  })

  it.each([
    ['data that is a list', []],
    ['no setting in data', {}],
    ['a setting without its id', { setting: { name: '雾港', type: 'place' } }],
    ['a setting that is text', { setting: '雾港' }],
  ])('refuses a create answered with %s', async (_name, data) => {
    svc = fakeService(() => envelope(data))
    const made = worldbuild.createSetting(4, { type: 'place', name: '雾港' })
    await expect(made).rejects.toBeInstanceOf(MalformedAnswerError)
    await expect(made).rejects.toThrow('服务返回了无法识别的数据')
  })

  it('sends only the fields that hold a value: an emptied summary is sent, null and undefined are not', async () => {
    svc = fakeService(() => envelope({ setting: { id: 1 } }))
    await worldbuild.createSetting(4, { type: 'character', name: '沈棠', summary: undefined, content: null, linked_entity_id: 1001 })
    await worldbuild.updateSetting(1, { summary: '', content: '', importance: undefined, aliases: [] })
    expect(svc.sent.map((r) => [r.method, r.url, r.body])).toEqual([
      ['POST', '/api/mobile/worldbuild/books/4/settings', { type: 'character', name: '沈棠', linked_entity_id: 1001 }],
      ['PATCH', '/api/mobile/worldbuild/settings/1', { summary: '', content: '', aliases: [] }],
    ])
  })

  it('uses the long time-outs for uploads, images and drafts, 30 s elsewhere', async () => {
    svc = fakeService(() => envelope({ reference_images: ['a'] }))
    await worldbuild.uploadSettingReference(1, new Blob(['x'], { type: 'image/png' }))
    await expect(worldbuild.deleteSettingReference(1, 1)).resolves.toEqual({ reference_images: ['a'] })
    await worldbuild.generateSettingImage(1, { style: 'anime', user_hint: '', count: 1, advanced: {}, apply_as_face: false })
    await characterChat.characterChatToChapter(5)
    await worldbuild.setSettingFace(1, 'https://x/1.svg')
    expect(svc.sent.map((r) => [r.method, r.url, r.timeout])).toEqual([
      ['POST', '/api/mobile/worldbuild/settings/1/reference-image', 60_000],
      ['DELETE', '/api/mobile/worldbuild/settings/1/reference-image', 30_000],
      ['POST', '/api/mobile/worldbuild/settings/1/generate-image', 180_000],
      ['POST', '/api/mobile/character-chat/sessions/5/to-chapter', 120_000],
      ['POST', '/api/mobile/worldbuild/settings/1/set-face', 30_000],
    ])
    expect(svc.sent[0]!.body).toBeInstanceOf(FormData)
    expect((svc.sent[0]!.body as FormData).get('image')).toBeInstanceOf(Blob)
    expect(svc.sent[1]!.params).toEqual({ index: 1 })
    expect(svc.sent[3]!.body).toEqual({})
  })

  it.each([
    [{ character_setting_id: 8 }, { character_setting_id: 8, archived: 0, limit: 20 }],
    [{ book_id: 1, archived: true, limit: 1 }, { book_id: 1, archived: 1, limit: 1 }],
  ])('lists chat sessions for %j with %j', async (filter, params) => {
    svc = fakeService(() => envelope({ items: [{ id: 3 }] }))
    await expect(characterChat.listCharacterChatSessions(filter)).resolves.toEqual([{ id: 3 }])
    expect(svc.sent[0]!.params).toEqual(params)
  })

  it('creates a session with a title only when given and reads one with its limit', async () => {
    svc = fakeService(() => envelope({ id: 3 }))
    await characterChat.createCharacterChatSession(8)
    await characterChat.createCharacterChatSession(8, '夜谈')
    await characterChat.getCharacterChatSession(3)
    expect(svc.sent.map((r) => [r.url, r.body ?? r.params])).toEqual([
      ['/api/mobile/character-chat/sessions', { character_setting_id: 8 }],
      ['/api/mobile/character-chat/sessions', { character_setting_id: 8, title: '夜谈' }],
      ['/api/mobile/character-chat/sessions/3', { limit: 50 }],
    ])
  })

  it.each([
    [8, 'high'],
    [7, 'mid'],
    [4, 'mid'],
    [3, 'low'],
    [null, 'mid'],
  ] as const)('importance %s reads %s', (n, level) => expect(importanceLevel(n)).toBe(level))
})

describe('the character chat stream', () => {
  const read = async (pieces: string[]) => {
    net = fakeStreamFetch(() => ({ pieces }))
    const events: unknown[] = []
    const outcome = await characterChat.sendCharacterMessageStream(5, '你好', (e) => events.push(e))
    return { outcome, events }
  }

  it.each([
    ['one delta, then [DONE]', [frame({ type: 'delta', delta: '你' }), 'data: [DONE]\n\n'], [{ type: 'delta', delta: '你' }]],
    ['two data lines in one frame, in order', ['data: {"type":"delta","delta":"一"}\ndata:{"type":"delta","delta":"二"}\n\n'], [
      { type: 'delta', delta: '一' },
      { type: 'delta', delta: '二' },
    ]],
    ['a frame of null or of another non-object is skipped', ['data: null\n\n', 'data: [1]\n\n', frame({ type: 'delta', delta: '一' })], [{ type: 'delta', delta: '一' }]],
    ['an unfinished last frame is dropped', [frame({ type: 'delta', delta: '一' }), 'data: {"type":"done"}\n'], [{ type: 'delta', delta: '一' }]],
    ['[DONE] stops before later frames; other lines and bad JSON are skipped', [': ping\nevent: x\ndata: {bad\n\n', 'data: [DONE]\n\n', frame({ type: 'delta', delta: '晚' })], []],
  ])('%s', async (_name, pieces, events) => {
    const got = await read(pieces)
    expect(got.outcome).toEqual({ ok: true })
    expect(got.events).toEqual(events)
  })

  it('a stop inside a piece of two frames lets nothing of the second through', async () => {
    net = fakeStreamFetch(() => ({ pieces: [frame({ type: 'delta', delta: '一' }) + frame({ type: 'delta', delta: '二' })], stall: true }))
    const stop = new AbortController()
    const events: unknown[] = []
    const outcome = await characterChat.sendCharacterMessageStream(5, '你好', (e) => (events.push(e), stop.abort()), stop.signal)
    expect(events).toEqual([{ type: 'delta', delta: '一' }])
    expect(outcome).toMatchObject({ ok: false, kind: 'cancelled' })
  })

  it('posts with an empty bearer header when signed out, and fails with the answer message or the status', async () => {
    net = fakeStreamFetch(() => ({ status: 402, json: { message: '今日次数已用完' } }))
    await expect(characterChat.sendCharacterMessageStream(5, '嗨', () => {})).resolves.toEqual({ ok: false, kind: 'status', status: 402, error: '今日次数已用完' })
    expect(net.sent[0]!.url).toBe(`${BUILTIN_API_BASE}/api/mobile/character-chat/sessions/5/messages/stream`)
    expect(net.sent[0]!.headers.Authorization).toBe('')
    expect(net.sent[0]!.body).toEqual({ content: '嗨' })
    net.restore()
    net = fakeStreamFetch(() => ({ status: 500, pieces: ['<html>'] }))
    await expect(characterChat.sendCharacterMessageStream(5, '嗨', () => {})).resolves.toEqual({ ok: false, kind: 'status', status: 500, error: '服务返回错误（500）' })
    net.restore()
    net = fakeStreamFetch(() => ({ noBody: true }))
    await expect(characterChat.sendCharacterMessageStream(5, '嗨', () => {})).resolves.toEqual({ ok: false, kind: 'malformed', error: LOCAL_ERROR_TEXT.malformed })
  })
})
