import { bookOf, library } from '../areas/library.js'
import { notebooks, type QuickNoteRecord } from '../areas/notebooks.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import type { State } from '../state.js'

const NOTES = '/api/mobile/notes'
const MAX_QUICK_NOTE = 2000
const MAX_PER_PAGE = 100

function quickNoteView(n: QuickNoteRecord) {
  return { id: n.id, content: n.content, book_id: n.book_id, ...(n.source ? { source: n.source } : {}), pinned_at: n.pinned_at, created_at: n.created_at }
}

/** Pinned notes first (latest pin first), then the newest. */
function byPinThenNewest(a: QuickNoteRecord, b: QuickNoteRecord): number {
  if (a.pinned_at && b.pinned_at) return b.pinned_at.localeCompare(a.pinned_at)
  if (a.pinned_at || b.pinned_at) return a.pinned_at ? -1 : 1
  return b.created_at.localeCompare(a.created_at) || b.id - a.id
}

/** Quick notes and the names a scan found in a book. */
export function registerNotes(api: Router): void {
  api.get(NOTES, ({ state, userId, query }) => {
    const bookRaw = query.get('book_id')
    const bookId = bookRaw === null ? null : intParam(bookRaw)
    if (bookRaw !== null && bookId === null) return fail(422, 'book_id 须为作品 id')
    const perPage = query.has('per_page') ? intParam(query.get('per_page')) : 30
    const page = query.has('page') ? intParam(query.get('page')) : 1
    if (!perPage || perPage > MAX_PER_PAGE) return fail(422, `per_page 须为 1-${MAX_PER_PAGE} 之间的整数`)
    if (!page) return fail(422, 'page 须为正整数')
    const source = query.get('source')
    const rows = notebooks(state)
      .quickNotes.filter((n) => n.user_id === userId && (bookId === null || n.book_id === bookId) && (source === null || n.source === source))
      .sort(byPinThenNewest)
    const total = rows.length
    return ok({
      items: rows.slice((page - 1) * perPage, page * perPage).map(quickNoteView),
      pagination: { current_page: page, total, last_page: Math.max(1, Math.ceil(total / perPage)) },
    })
  })

  api.post(NOTES, ({ state, userId, body }) => {
    const content = typeof body?.content === 'string' ? body.content.trim() : ''
    if (!content) return fail(422, '闪念内容不能为空')
    if ([...content].length > MAX_QUICK_NOTE) return fail(422, `闪念不能超过 ${MAX_QUICK_NOTE} 字`)
    const bookId = body.book_id ?? null
    if (bookId !== null && !(isWholeNumber(bookId) && bookOf(state, userId!, bookId))) return fail(422, '作品不存在')
    if (body.source !== undefined && typeof body.source !== 'string') return fail(422, 'source 须为文本')
    const note: QuickNoteRecord = {
      id: state.nextId('quickNote', 3000),
      user_id: userId!,
      content,
      book_id: bookId,
      ...(body.source ? { source: body.source as string } : {}),
      pinned_at: null,
      created_at: state.clock.iso(),
    }
    notebooks(state).quickNotes.push(note)
    return ok(quickNoteView(note), '已保存')
  })

  api.delete(`${NOTES}/:id`, ({ state, userId, params }) => {
    const area = notebooks(state)
    const note = ownQuickNote(state, userId!, intParam(params.id))
    if (!note) return fail(404, '闪念不存在')
    // Quick notes skip the trash: deleting one is final.
    area.quickNotes = area.quickNotes.filter((n) => n !== note)
    return ok(null, '已删除')
  })

  api.patch(`${NOTES}/:id/pin`, ({ state, userId, params }) => {
    const note = ownQuickNote(state, userId!, intParam(params.id))
    if (!note) return fail(404, '闪念不存在')
    note.pinned_at = note.pinned_at ? null : state.clock.iso()
    return ok(quickNoteView(note), note.pinned_at ? '已置顶' : '已取消置顶')
  })

  api.get('/api/mobile/notebook/books/:bookId/entities', ({ state, userId, params, query }) => {
    const book = bookOf(state, userId!, intParam(params.bookId))
    if (!book) return fail(404, '作品不存在')
    if (!book.scan_requested_at) return ok({ items: [] })
    const type = query.get('type')
    return ok({ items: entitiesOf(state, book.id).filter((e) => !type || e.type === type) })
  })
}

function ownQuickNote(state: State, userId: number, id: number | null): QuickNoteRecord | undefined {
  return notebooks(state).quickNotes.find((n) => n.id === id && n.user_id === userId)
}

const ENTITY_TYPES = ['character', 'place', 'item'] as const
const FUNCTION_CHARS = new Set('的了是在一不我他她你这那着和也就都而与之有人个上来到说们里时要没去把被会过还又')
const MAX_ENTITIES = 12

/**
 * What the fake scan finds: the two-character names repeated most often across the chapters, in
 * reading order, so the same chapters always give the same entities.
 */
export function entitiesOf(state: State, bookId: number) {
  const lib = library(state)
  const book = lib.books.find((b) => b.id === bookId)
  const order = book ? book.volume_order : [0]
  const chapters = lib.chapters
    .filter((c) => c.book_id === bookId)
    .sort((a, b) => order.indexOf(a.volume_id) - order.indexOf(b.volume_id) || a.order - b.order)
  const seen = new Map<string, { count: number; first: number; at: number }>()
  let position = 0
  chapters.forEach((chapter, index) => {
    const text = chapter.content.replace(/<[^>]*>/g, '')
    const chars = [...text]
    for (let i = 0; i + 1 < chars.length; i++) {
      const pair = chars[i]! + chars[i + 1]!
      if (!/^[\u4e00-\u9fff]{2}$/u.test(pair) || FUNCTION_CHARS.has(chars[i]!) || FUNCTION_CHARS.has(chars[i + 1]!)) continue
      const hit = seen.get(pair)
      if (hit) hit.count++
      else seen.set(pair, { count: 1, first: index + 1, at: position++ })
    }
  })
  return [...seen.entries()]
    .filter(([, v]) => v.count >= 2)
    .sort((a, b) => b[1].count - a[1].count || a[1].at - b[1].at)
    .slice(0, MAX_ENTITIES)
    .map(([name, v], i) => ({
      id: bookId * 1000 + i + 1,
      type: ENTITY_TYPES[i % ENTITY_TYPES.length]!,
      name,
      aliases: [],
      description: `第 ${v.first} 章首次出现，共提及 ${v.count} 次`,
      importance: Math.min(5, Math.ceil(v.count / 2)),
      first_chapter_index: v.first,
      mention_count: v.count,
    }))
}
