import { setTimeout as sleep } from 'node:timers/promises'
import { addChapter, bookOf, newBook } from '../areas/library.js'
import { generateFromRequest } from '../areas/outlineGenerator.js'
import { bookSettings, importOutline, type ImportType } from '../areas/outlineImport.js'
import { ARCHETYPES, CHARACTER_TYPES, GENRES, genreLabel } from '../areas/outlineRecipes.js'
import { backgroundEntries, citedIds, outlineOf, outlines, type OutlineRecord } from '../areas/outlines.js'
import { fail, intParam, isWholeNumber, ok, type HandlerResult, type RequestContext, type Router } from '../router.js'
import type { State } from '../state.js'

const BASE = '/api/mobile/outline'
const MAX_PER_PAGE = 100
const MAX_TITLE = 30
const MAX_MAIN_LINE = 200
const MAX_SUMMARY = 2000
const CHANNELS = [1, 2, 3]
const TARGETS = [0, 100000, 300000, 1000000]
const STATUSES = ['done', 'pending', 'failed'] as const

const chars = (s: string) => [...s].length

const boundBook = (state: State, o: OutlineRecord) => (o.book_id === null ? undefined : bookOf(state, o.user_id, o.book_id))

function outlineView(state: State, o: OutlineRecord) {
  const book = boundBook(state, o)
  return {
    id: o.id,
    title: o.title,
    logline: o.logline,
    main_line: o.main_line,
    status: o.status,
    genre: genreLabel(o.genre),
    book: book ? { id: book.id, name: book.name } : null,
    characters: structuredClone(o.characters),
    chapters: structuredClone(o.chapters),
    background: structuredClone(o.background),
    ...(o.imported ? { imported_counts: { characters: o.imported.characters.length, backgrounds: o.imported.backgrounds.length } } : {}),
    created_at: o.created_at,
  }
}

function summaryView(state: State, o: OutlineRecord) {
  const book = boundBook(state, o)
  return {
    id: o.id,
    title: o.title,
    status: o.status,
    logline: o.logline,
    main_line: o.main_line,
    ...(book ? { book_name: book.name } : {}),
    genre: genreLabel(o.genre),
    chapters_count: o.chapters.length,
    created_at: o.created_at,
  }
}

type Checked<T> = { value: T } | { error: string }

const idList = (value: unknown): value is string[] => Array.isArray(value) && value.every((v) => typeof v === 'string')

/** The service's checks of a generation request, in the order it reports them. */
function checkGeneration(state: State, userId: number, body: Record<string, any>): Checked<Parameters<typeof generateFromRequest>[0] & { bookId: number | null; channel: number; target: number }> {
  const extra = body.extra
  if (!extra || typeof extra !== 'object') return { error: '缺少作品信息' }
  const mode = extra.mode
  if (mode !== 'character' && mode !== 'event') return { error: '请选择开书思路' }
  const title = typeof extra.title_hint === 'string' ? extra.title_hint.trim() : ''
  if (extra.title_hint !== undefined && typeof extra.title_hint !== 'string') return { error: '作品名须为文本' }
  if (chars(title) > MAX_TITLE) return { error: `作品名最多 ${MAX_TITLE} 个字` }
  if (!CHANNELS.includes(extra.channel)) return { error: '频道不正确' }
  if (!TARGETS.includes(extra.target_words)) return { error: '字数目标不正确' }
  const genre = body.genre ?? ''
  if (typeof genre !== 'string' || (genre && !GENRES.some((g) => g.id === genre))) return { error: '未知的题材' }
  if (!idList(body.archetype_ids) || body.archetype_ids.length < 1 || body.archetype_ids.length > 3) return { error: '请选择 1-3 个故事原型' }
  if (body.archetype_ids.some((id: string) => !ARCHETYPES.some((a) => a.id === id))) return { error: '未知的故事原型' }
  const characterIds = body.character_ids ?? []
  if (!idList(characterIds)) return { error: '人物构型不正确' }
  if (characterIds.some((id) => !CHARACTER_TYPES.some((c) => c.id === id))) return { error: '未知的人物构型' }
  if (mode === 'character' && (characterIds.length < 1 || characterIds.length > 3)) return { error: '请选择 1-3 个人物构型' }
  const mainLine = typeof body.main_line === 'string' ? body.main_line.trim() : ''
  if (mode === 'event' && (chars(mainLine) < 1 || chars(mainLine) > MAX_MAIN_LINE)) return { error: `请用 1-${MAX_MAIN_LINE} 字写清主线` }
  let bookId: number | null = null
  if (body.book_id !== undefined && body.book_id !== null) {
    if (!isWholeNumber(body.book_id) || !bookOf(state, userId, body.book_id)) return { error: '作品不存在' }
    bookId = body.book_id
  }
  const citable = bookId === null ? null : (bookSettings(state, userId, bookId)[0] ?? null)
  return {
    value: {
      title,
      mode,
      genre,
      mainLine: mode === 'event' ? mainLine : '',
      characterIds: mode === 'character' ? [...characterIds] : [],
      archetypeIds: [...body.archetype_ids],
      citable: citable && { id: citable.id, name: citable.name },
      hostile: state.fixtures === 'hostile',
      bookId,
      channel: extra.channel,
      target: extra.target_words,
    },
  }
}

function ownOutline(ctx: RequestContext): OutlineRecord | HandlerResult {
  return outlineOf(ctx.state, ctx.userId!, intParam(ctx.params.id)) ?? fail(404, '大纲不存在')
}

const isResult = (v: unknown): v is HandlerResult => !!v && typeof v === 'object' && 'status' in v && 'body' in v

/** The settings a summary cites that are live records of the outline's book. */
function mentionsOf(state: State, o: OutlineRecord, summary: string) {
  if (o.book_id === null) return []
  const records = bookSettings(state, o.user_id, o.book_id)
  return citedIds(summary)
    .map((id) => records.find((s) => s.id === id))
    .filter((s) => s !== undefined)
    .map((s) => ({ id: s.id, name: s.name, type: s.type }))
}

/** AI outlines: the catalogue, generation, the author's list, beat edits, binding and import. */
export function registerOutlines(api: Router, control: Router): void {
  api.get(`${BASE}/recipes`, () => ok({ characters: CHARACTER_TYPES, archetypes: ARCHETYPES, genres: GENRES }))

  api.post(`${BASE}/generate`, async ({ state, userId, body }) => {
    const checked = checkGeneration(state, userId!, body ?? {})
    if ('error' in checked) return fail(422, checked.error)
    const { generation } = outlines(state)
    const behaviour = { ...generation }
    const input = checked.value
    const made = generateFromRequest(input)
    const record: OutlineRecord = {
      id: state.nextId('outline', 100),
      user_id: userId!,
      title: input.title,
      logline: behaviour.status === 'done' ? made.logline : '',
      main_line: input.mainLine,
      status: behaviour.status,
      book_id: input.bookId,
      genre: input.genre,
      mode: input.mode,
      channel: input.channel,
      target_words: input.target,
      characters: behaviour.status === 'done' ? made.characters : [],
      chapters: behaviour.status === 'done' ? made.chapters : [],
      background: behaviour.status === 'done' ? made.background : {},
      imported: null,
      roots: [],
      created_at: state.clock.iso(),
    }
    // The outline exists from the moment it was asked for; the answer comes when it is written.
    outlines(state).outlines.push(record)
    if (behaviour.delayMs > 0) await sleep(behaviour.delayMs)
    return ok(outlineView(state, record), '大纲已生成')
  })

  api.get(`${BASE}/my`, ({ state, userId, query }) => {
    const perPage = query.has('per_page') ? intParam(query.get('per_page')) : 20
    const page = query.has('page') ? intParam(query.get('page')) : 1
    if (!perPage || perPage > MAX_PER_PAGE) return fail(422, `per_page 须为 1-${MAX_PER_PAGE} 之间的整数`)
    if (!page) return fail(422, 'page 须为正整数')
    const rows = outlines(state)
      .outlines.filter((o) => o.user_id === userId)
      .sort((a, b) => b.created_at.localeCompare(a.created_at) || b.id - a.id)
    const total = rows.length
    return ok({
      items: rows.slice((page - 1) * perPage, page * perPage).map((o) => summaryView(state, o)),
      pagination: { current_page: page, total, last_page: Math.max(1, Math.ceil(total / perPage)) },
    })
  })

  api.get(`${BASE}/:id`, (ctx) => {
    const o = ownOutline(ctx)
    return isResult(o) ? o : ok(outlineView(ctx.state, o))
  })

  api.patch(`${BASE}/:id/chapters/:position`, (ctx) => {
    const o = ownOutline(ctx)
    if (isResult(o)) return o
    const position = intParam(ctx.params.position)
    const beat = position === null ? undefined : o.chapters[position]
    if (!beat) return fail(404, '章节不存在')
    const { summary, key_events } = ctx.body ?? {}
    if (summary !== undefined && (typeof summary !== 'string' || chars(summary) > MAX_SUMMARY)) return fail(422, `梗概须为 ${MAX_SUMMARY} 字以内的文本`)
    if (key_events !== undefined && !idList(key_events)) return fail(422, '关键事件须为文本列表')
    if (summary !== undefined) beat.summary = summary
    if (key_events !== undefined) beat.key_events = [...key_events]
    return ok({ chapter: structuredClone(beat), mentions: mentionsOf(ctx.state, o, beat.summary) }, '已保存')
  })

  api.post(`${BASE}/:id/bind-book`, (ctx) => {
    const o = ownOutline(ctx)
    if (isResult(o)) return o
    const { state, userId, body } = ctx
    if (body?.mode === 'create') {
      // A create resent after its answer was lost finds the outline bound: it makes no second book.
      const bound = boundBook(state, o)
      if (bound) return ok({ created: false, book_id: bound.id, book_name: bound.name }, '已绑定')
      const name = [...(o.title.trim() || '未命名大纲')].slice(0, MAX_TITLE).join('')
      const book = newBook(state, userId!, { name, one_liner: [...o.logline].slice(0, 60).join(''), type: o.channel, target_words: o.target_words })
      addChapter(state, book, { volume_id: 0, name: o.chapters[0]?.title ? `第一章 ${o.chapters[0].title}` : '第一章' })
      o.book_id = book.id
      return ok({ created: true, book_id: book.id, book_name: book.name }, '已创建')
    }
    if (body?.mode === 'existing') {
      const book = isWholeNumber(body.book_id) ? bookOf(state, userId!, body.book_id) : undefined
      if (!book) return fail(422, '作品不存在')
      o.book_id = book.id
      return ok({ created: false, book_id: book.id, book_name: book.name }, '已绑定')
    }
    return fail(422, 'mode 须为 create 或 existing')
  })

  api.post(`${BASE}/:id/import-to-worldbuild`, (ctx) => {
    const o = ownOutline(ctx)
    if (isResult(o)) return o
    if (!boundBook(ctx.state, o)) return fail(422, '请先把大纲绑定到作品')
    const types = ctx.body?.types ?? ['character', 'background']
    if (!idList(types) || !types.length || types.some((t) => t !== 'character' && t !== 'background')) {
      return fail(422, 'types 须为 character / background')
    }
    const message = importOutline(ctx.state, o, types as ImportType[])
    const counts = { characters: o.imported!.characters.length, backgrounds: o.imported!.backgrounds.length }
    return ok({ message, imported_counts: counts, totals: { characters: o.characters.length, backgrounds: backgroundEntries(o.background).length } }, message)
  })

  control.post('/__control/outlines', ({ state, body }) => {
    const generation = outlines(state).generation
    if (body?.status !== undefined) {
      if (!STATUSES.includes(body.status)) return { status: 400, body: { error: 'status must be done, pending or failed' } }
      generation.status = body.status
    }
    if (body?.delayMs !== undefined) {
      if (!isWholeNumber(body.delayMs) || body.delayMs < 0) return { status: 400, body: { error: 'delayMs must be a whole number' } }
      generation.delayMs = body.delayMs
    }
    return { status: 200, body: { ok: true, generation } }
  })
}
