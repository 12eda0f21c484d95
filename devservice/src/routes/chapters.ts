import {
  addChapter,
  addVolume,
  bookOf,
  bookWords,
  chapterView,
  chaptersOfVolume,
  countChars,
  library,
  nextStamp,
  structureOf,
  touchBook,
  type ChapterRecord,
} from '../areas/library.js'
import { trashChapter } from '../areas/libraryTrash.js'
import { recordWords } from '../areas/writing.js'
import { matchCharacters } from '../areas/chapterAi.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import type { State } from '../state.js'

const BASE = '/api/mobile/notebook'

function ownChapter(state: State, userId: number, id: number | null): ChapterRecord | undefined {
  if (id === null) return undefined
  const chapter = library(state).chapters.find((c) => c.id === id)
  if (!chapter || !bookOf(state, userId, chapter.book_id)) return undefined
  return chapter
}

function ownVolume(state: State, userId: number, id: number | null) {
  if (id === null) return undefined
  const volume = library(state).volumes.find((v) => v.id === id)
  if (!volume || !bookOf(state, userId, volume.book_id)) return undefined
  return volume
}

/** The next "第N章" of a book, counting every chapter it holds. */
function nextChapterName(state: State, bookId: number): string {
  return `第${library(state).chapters.filter((c) => c.book_id === bookId).length + 1}章`
}

export function registerChapters(api: Router): void {
  api.get(`${BASE}/books/:bookId/structure`, ({ state, userId, params }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    return ok(structureOf(library(state), book))
  })

  api.post(`${BASE}/books/:bookId/volumes`, ({ state, userId, params, body }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    let name = typeof body?.name === 'string' ? body.name.trim() : ''
    if ([...name].length > 50) return fail(422, '卷名最多 50 个字')
    if (!name) name = `第${library(state).volumes.filter((v) => v.book_id === book.id).length + 1}卷`
    const volume = addVolume(state, book, name)
    touchBook(state, book)
    return ok({ id: volume.id, name: volume.name, chapters: [] })
  })

  api.patch(`${BASE}/volumes/:volumeId`, ({ state, userId, params, body }) => {
    const id = intParam(params.volumeId)
    if (id === 0) return fail(422, '未分卷不能改名')
    const volume = ownVolume(state, userId!, id)
    if (!volume) return fail(404, '分卷不存在')
    const name = typeof body?.name === 'string' ? body.name.trim() : ''
    if (!name) return fail(422, '请填写卷名')
    if ([...name].length > 50) return fail(422, '卷名最多 50 个字')
    volume.name = name
    return ok({ id: volume.id, name: volume.name })
  })

  api.delete(`${BASE}/volumes/:volumeId`, ({ state, userId, params, query }) => {
    const id = intParam(params.volumeId)
    if (id === 0) return fail(422, '未分卷不能删除')
    const volume = ownVolume(state, userId!, id)
    if (!volume) return fail(404, '分卷不存在')
    const book = bookOf(state, userId!, volume.book_id)!
    const lib = library(state)
    const chapters = chaptersOfVolume(lib, book.id, volume.id)
    const rawTarget = query.get('move_chapters_to')
    if (rawTarget !== null) {
      const target = intParam(rawTarget)
      const valid = target === 0 || (target !== null && target !== volume.id && lib.volumes.some((v) => v.id === target && v.book_id === book.id))
      if (!valid) return fail(422, '目标分卷不存在')
      const tail = chaptersOfVolume(lib, book.id, target!)
      let order = tail.length ? tail[tail.length - 1]!.order + 1 : 0
      for (const c of chapters) {
        c.volume_id = target!
        c.order = order++
      }
    } else {
      // Without a target the chapters go to the trash one by one, restorable into the unassigned volume.
      for (const c of chapters) trashChapter(state, userId!, c)
    }
    lib.volumes = lib.volumes.filter((v) => v !== volume)
    book.volume_order = book.volume_order.filter((v) => v !== volume.id)
    touchBook(state, book)
    return ok(null, '分卷已删除')
  })

  api.post(`${BASE}/books/:bookId/reorder`, ({ state, userId, params, body }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    const lib = library(state)
    if (!Array.isArray(body?.volumes)) return fail(422, 'volumes 必须是列表')
    const own = new Set([0, ...lib.volumes.filter((v) => v.book_id === book.id).map((v) => v.id)])
    const chapterIds = new Set(lib.chapters.filter((c) => c.book_id === book.id).map((c) => c.id))
    const seenVolumes = new Set<number>()
    const seenChapters = new Set<number>()
    type Entry = { id: number; order: number; chapters: { id: number; order: number }[] }
    const entries: Entry[] = []
    for (const v of body.volumes as unknown[]) {
      const e = v as Partial<Entry>
      if (!isWholeNumber(e?.id) || !own.has(e.id!) || seenVolumes.has(e.id!)) return fail(422, `分卷 ${String(e?.id)} 不属于这本作品`)
      seenVolumes.add(e.id!)
      const list = Array.isArray(e.chapters) ? e.chapters : []
      for (const c of list) {
        if (!isWholeNumber(c?.id) || !chapterIds.has(c.id) || seenChapters.has(c.id)) return fail(422, `章节 ${String(c?.id)} 不属于这本作品`)
        seenChapters.add(c.id)
      }
      entries.push({ id: e.id!, order: isWholeNumber(e.order) ? e.order! : entries.length, chapters: list })
    }
    entries.sort((a, b) => a.order - b.order)
    // Volumes left out keep their place after the listed ones.
    book.volume_order = [...entries.map((e) => e.id), ...book.volume_order.filter((id) => !seenVolumes.has(id))]
    for (const e of entries) {
      const ordered = [...e.chapters].sort((a, b) => (isWholeNumber(a.order) ? a.order : 0) - (isWholeNumber(b.order) ? b.order : 0))
      ordered.forEach((c, i) => {
        const chapter = lib.chapters.find((x) => x.id === c.id)!
        chapter.volume_id = e.id
        chapter.order = i
      })
    }
    touchBook(state, book)
    return ok(null, '顺序已保存')
  })

  api.post(`${BASE}/books/:bookId/chapters`, ({ state, userId, params, body }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    const volumeId = body?.volume_id === undefined || body?.volume_id === null ? 0 : body.volume_id
    if (!isWholeNumber(volumeId) || (volumeId !== 0 && !library(state).volumes.some((v) => v.id === volumeId && v.book_id === book.id))) {
      return fail(422, '分卷不存在')
    }
    const name = typeof body?.name === 'string' && body.name.trim() ? body.name.trim() : nextChapterName(state, book.id)
    const chapter = addChapter(state, book, { volume_id: volumeId, name })
    touchBook(state, book)
    return ok(chapterView(chapter), '章节已创建')
  })

  api.get(`${BASE}/chapters/:chapterId`, ({ state, userId, params }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    return ok(chapterView(chapter))
  })

  api.patch(`${BASE}/chapters/:chapterId`, ({ state, userId, params, body }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const b = (body ?? {}) as Record<string, unknown>
    const changesText = 'name' in b || 'content' in b
    if ('target_words' in b) {
      const t = b.target_words
      if (t !== null && (!isWholeNumber(t) || t < 0)) return fail(422, '目标字数不正确')
    }
    if ('content' in b && typeof b.content !== 'string') return fail(422, 'content 必须是文本')
    if ('name' in b && typeof b.name !== 'string') return fail(422, 'name 必须是文本')
    if ('if_unchanged_since' in b && typeof b.if_unchanged_since !== 'string') return fail(422, 'if_unchanged_since 必须是文本')

    if (changesText && b.force !== true && typeof b.if_unchanged_since === 'string' && b.if_unchanged_since !== chapter.updated_at) {
      // The stamp is compared as the exact text handed out, milliseconds and zone included.
      return {
        status: 200,
        body: {
          code: 409,
          message: '远端已被修改',
          data: {
            remote_name: chapter.name,
            remote_content: chapter.content,
            remote_words_count: chapter.words_count,
            remote_updated_at: chapter.updated_at,
          },
        },
      }
    }

    const book = bookOf(state, userId!, chapter.book_id)!
    if ('target_words' in b) chapter.target_words = (b.target_words as number | null) ?? 0
    if (changesText) {
      if ('name' in b) chapter.name = (b.name as string).trim() || '未命名章节'
      if ('content' in b) {
        const before = chapter.words_count
        chapter.content = b.content as string
        chapter.words_count = countChars(chapter.content)
        recordWords(state, userId!, chapter.words_count - before)
        matchCharacters(state, userId!, chapter)
      }
      chapter.updated_at = nextStamp(state, chapter.updated_at)
      touchBook(state, book)
    }
    return ok(
      {
        id: chapter.id,
        name: chapter.name,
        words_count: chapter.words_count,
        target_words: chapter.target_words,
        updated_at: chapter.updated_at,
        book_words_count: bookWords(library(state), book.id),
      },
      changesText ? '已保存' : '目标已更新',
    )
  })

  api.delete(`${BASE}/chapters/:chapterId`, ({ state, userId, params }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    trashChapter(state, userId!, chapter)
    touchBook(state, bookOf(state, userId!, chapter.book_id)!)
    return ok(null, '已移入回收站')
  })
}
