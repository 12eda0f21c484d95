import { afterEach, describe, expect, it } from 'vitest'
import * as outline from '@/api/outline'
import { MalformedAnswerError } from '@/errors'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('outline wrappers', () => {
  it('fills the catalogue with empty defaults when data is missing, and refuses a list without data', async () => {
    svc = fakeService(() => ({ body: { code: 200, message: 'ok' } }))
    await expect(outline.getOutlineRecipes()).resolves.toEqual({ characters: [], archetypes: [], genres: [] })
    await expect(outline.listMyOutlines()).rejects.toBeInstanceOf(MalformedAnswerError)
    expect(svc.sent[1]).toMatchObject({ url: '/api/mobile/outline/my', params: { per_page: 20 } })
    svc.restore()
    svc = fakeService(() => envelope({}))
    await expect(outline.listMyOutlines(50)).resolves.toEqual({ items: [], pagination: { current_page: 1, total: 0, last_page: 1 } })
    expect(svc.sent[0]!.params).toEqual({ per_page: 50 })
  })

  it('sends each call to its path with its body, the beat by list position, and the long time-out for generation', async () => {
    svc = fakeService(() => envelope({ id: 4, status: 'done', chapter: { summary: 's' }, mentions: [{ id: 1, name: '甲' }] }))
    const request: outline.OutlineRequest = {
      archetype_ids: ['a'],
      character_ids: [],
      main_line: '主线',
      extra: { title_hint: '书', channel: 3, target_words: 0, mode: 'event' },
    }
    await outline.generateOutline(request)
    await outline.getOutline(4)
    await expect(outline.updateOutlineChapter(4, 0, { summary: 's', key_events: ['e'] })).resolves.toEqual({
      chapter: { summary: 's' },
      mentions: [{ id: 1, name: '甲' }],
    })
    await outline.bindOutlineBook(4, { mode: 'existing', book_id: 3 })
    await outline.importOutlineToWorldbuild(4)
    expect(svc.sent.map((r) => `${r.method} ${r.url}`)).toEqual([
      'POST /api/mobile/outline/generate',
      'GET /api/mobile/outline/4',
      'PATCH /api/mobile/outline/4/chapters/0',
      'POST /api/mobile/outline/4/bind-book',
      'POST /api/mobile/outline/4/import-to-worldbuild',
    ])
    expect(svc.sent[0]).toMatchObject({ body: request, timeout: 240_000 })
    expect(svc.sent[1]!.timeout).toBe(30_000)
    expect(svc.sent[2]!.body).toEqual({ summary: 's', key_events: ['e'] })
    expect(svc.sent[3]!.body).toEqual({ mode: 'existing', book_id: 3 })
    expect(svc.sent[4]!.body).toEqual({ types: ['character', 'background'] })
  })

  it('lets the client error through with the service message', async () => {
    svc = fakeService(() => ({ status: 422, body: { code: 422, message: '请先把大纲绑定到作品', data: null } }))
    await expect(outline.importOutlineToWorldbuild(2, ['character'])).rejects.toMatchObject({ response: { status: 422 } })
    expect(svc.sent[0]!.body).toEqual({ types: ['character'] })
  })
})
