import { afterEach, describe, expect, it } from 'vitest'
import * as chapters from '@/api/chapters'
import { envelope, fakeService } from './fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

const save = { name: '第一章', content: '正文', if_unchanged_since: '2026-01-02T03:04:05.678Z' }

describe('chapter save', () => {
  it('returns data for a 200 answer and raises the conflict for code 409 inside a 2xx answer', async () => {
    const conflict = { remote_name: '远端', remote_content: '别处改过', remote_words_count: 4, remote_updated_at: '2026-01-02T03:04:06.001Z' }
    let answer = envelope({ name: '第一章', words_count: 2, updated_at: '2026-01-02T03:04:07.000Z', book_words_count: 10 })
    svc = fakeService(() => answer)
    await expect(chapters.updateChapter(5, save)).resolves.toEqual(answer.body.data)
    expect(svc.sent[0]).toMatchObject({ method: 'PATCH', url: '/api/mobile/notebook/chapters/5', body: save })

    answer = envelope(conflict, 409, 'stale')
    const error = await chapters.updateChapter(5, save).catch((e: unknown) => e)
    expect(error).toBeInstanceOf(chapters.ChapterConflictError)
    expect((error as chapters.ChapterConflictError).message).toBe('远端已被修改')
    expect((error as chapters.ChapterConflictError).conflict).toEqual(conflict)
  })

  it.each([
    ['another envelope code', envelope({ updated_at: 'x' }, 500, '数据库繁忙'), '数据库繁忙', 500],
    ['code 404 for a chapter that is gone', envelope(null, 404, ''), '服务返回错误（404）', 404],
    ['a success without data', { body: { code: 200, message: 'ok' } }, '服务返回了无法识别的数据', undefined],
    ['a code that is text', envelope({ updated_at: 'x' }, '200' as unknown as number), '服务返回了无法识别的数据', undefined],
    ['data of the wrong type', envelope('已保存'), '服务返回了无法识别的数据', undefined],
    ['an empty body', { body: '' }, '服务返回了无法识别的数据', undefined],
  ])('does not report %s as saved', async (_name, answer, message, code) => {
    svc = fakeService(() => answer)
    const error = await chapters.updateChapter(5, save).catch((e: unknown) => e)
    expect(error).toBeInstanceOf(Error)
    expect(error).not.toHaveProperty('conflict')
    expect((error as Error).message).toBe(message)
    expect((error as { code?: unknown }).code).toBe(code)
  })

  it('takes a success without a version stamp as saved with none', async () => {
    svc = fakeService(() => envelope({ name: '第一章', words_count: 2 }))
    await expect(chapters.updateChapter(5, save)).resolves.toEqual({ name: '第一章', words_count: 2 })
  })

  it('accepts a target-only change without a new stamp, and an answer without code', async () => {
    svc = fakeService((req) => ((req.body as object) && 'target_words' in (req.body as object) ? envelope({ target_words: 3000 }) : { body: { data: { updated_at: 's' } } }))
    await expect(chapters.updateChapter(5, { target_words: 3000 })).resolves.toEqual({ target_words: 3000 })
    await expect(chapters.updateChapter(5, { name: 'a', content: 'b', force: true })).resolves.toEqual({ updated_at: 's' })
  })
})

describe('structure calls', () => {
  it('sends move_chapters_to only with a target (0 is a target)', async () => {
    svc = fakeService(() => envelope(null))
    await chapters.deleteVolume(11)
    await chapters.deleteVolume(11, 0)
    await chapters.deleteVolume(11, 12)
    expect(svc.sent.map((r) => [r.url, r.params])).toEqual([
      ['/api/mobile/notebook/volumes/11', undefined],
      ['/api/mobile/notebook/volumes/11', { move_chapters_to: 0 }],
      ['/api/mobile/notebook/volumes/11', { move_chapters_to: 12 }],
    ])
  })

  it('creates volumes and chapters with the bodies the editor sends', async () => {
    svc = fakeService(() => envelope({ id: 77 }))
    await chapters.createVolume(3)
    await chapters.createChapter(3)
    await chapters.createChapter(3, { volume_id: 0 })
    expect(svc.sent.map((r) => [r.url, r.body])).toEqual([
      ['/api/mobile/notebook/books/3/volumes', {}],
      ['/api/mobile/notebook/books/3/chapters', {}],
      ['/api/mobile/notebook/books/3/chapters', { volume_id: 0 }],
    ])
  })

  it('builds the reorder body in display order, the pseudo-volume included', async () => {
    svc = fakeService(() => envelope(null))
    const volumes = [
      { id: 12, chapters: [{ id: 5 }, { id: 4 }] },
      { id: 0, chapters: [] },
      { id: 11, chapters: [{ id: 9 }] },
    ] as unknown as chapters.Volume[]
    await chapters.reorderStructure(3, chapters.reorderBody(volumes))
    expect(svc.sent[0]!.body).toEqual({
      volumes: [
        { id: 12, order: 0, chapters: [{ id: 5, order: 0 }, { id: 4, order: 1 }] },
        { id: 0, order: 1, chapters: [] },
        { id: 11, order: 2, chapters: [{ id: 9, order: 0 }] },
      ],
    })
  })

  it.each([
    ['an empty body', { body: '' }],
    ['null', { body: null }],
    ['an array', { body: [envelope({ id: 5 }).body] }],
    ['data of the wrong type', envelope('第一章')],
    ['a chapter without text', envelope({ id: 5, name: 'a', updated_at: 's' })],
    ['another chapter than the one asked for', envelope({ id: 6, name: 'a', content: 'b' })],
    ['a code that is text', { body: { code: '200', data: { id: 5, name: 'a', content: 'b' } } }],
  ])('refuses %s as a chapter, and the structure likewise', async (_name, answer) => {
    svc = fakeService(() => answer)
    await expect(chapters.getChapter(5)).rejects.toThrow('服务返回了无法识别的数据')
    await expect(chapters.getBookStructure(5)).rejects.toThrow('服务返回了无法识别的数据')
  })

  it.each([
    ['a book without volumes', { book: { id: 5, name: '书' } }],
    ['a volume whose chapters are no list', { book: { id: 5, name: '书' }, volumes: [{ id: 0, name: '未分卷', chapters: {} }] }],
    ['a chapter entry without id', { book: { id: 5, name: '书' }, volumes: [{ id: 0, name: '未分卷', chapters: [{ name: 'x' }] }] }],
  ])('refuses a structure with %s', async (_name, data) => {
    svc = fakeService(() => envelope(data))
    await expect(chapters.getBookStructure(5)).rejects.toThrow('服务返回了无法识别的数据')
  })

  it('takes envelope code 404 as a missing chapter, with its code', async () => {
    svc = fakeService(() => envelope(null, 404, '章节不存在'))
    await expect(chapters.getChapter(5)).rejects.toMatchObject({ code: 404, message: '章节不存在' })
  })

  it('reads a chapter with an absent target as 0 and keeps its stamp as text', async () => {
    svc = fakeService(() => envelope({ id: 5, name: 'a', content: 'b', updated_at: '2026-01-02T03:04:05.678Z' }))
    await expect(chapters.getChapter(5)).resolves.toEqual({ id: 5, name: 'a', content: 'b', target_words: 0, updated_at: '2026-01-02T03:04:05.678Z' })
  })
})
