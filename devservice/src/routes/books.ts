import {
  addVolume,
  bookOf,
  bookView,
  library,
  touchBook,
  newBook,
  type BookRecord,
  type RevenueConfigRecord,
} from '../areas/library.js'
import { trashBook } from '../areas/libraryTrash.js'
import { countsOf, settingsOfBook } from '../areas/worldSettings.js'
import { parseMultipart } from '../multipart.js'
import { fail, intParam, isWholeNumber, ok, type HandlerResult, type RequestContext, type Router } from '../router.js'
import type { State } from '../state.js'

const BASE = '/api/mobile/notebook'
const MAX_COVER_BYTES = 5 * 1024 * 1024
const AI_COVER_QUOTA = 5

type Checked<T> = { value: T } | { error: string }


/** Validates the editable book fields present in a body; unknown keys are ignored. */
export function checkBookFields(body: Record<string, unknown>, creating: boolean): Checked<Partial<BookRecord>> {
  const out: Partial<BookRecord> = {}
  const has = (key: string) => body[key] !== undefined
  if (has('name') || creating) {
    if (typeof body.name !== 'string' || !body.name.trim()) return { error: '请填写作品名称' }
    if ([...body.name.trim()].length > 30) return { error: '作品名称最多 30 个字' }
    out.name = body.name.trim()
  }
  for (const [key, max] of [
    ['one_liner', 60],
    ['intro', 500],
  ] as const) {
    if (has(key) && body[key] !== null) {
      if (typeof body[key] !== 'string') return { error: `${key} 必须是文本` }
      if ([...(body[key] as string)].length > max) return { error: key === 'intro' ? '简介最多 500 个字' : '一句话简介最多 60 个字' }
      out[key] = body[key] as string
    }
  }
  if (has('type')) {
    if (!isWholeNumber(body.type) || ![1, 2, 3].includes(body.type)) return { error: '频道不正确' }
    out.type = body.type
  }
  if (has('category_id') && body.category_id !== null) {
    if (!isWholeNumber(body.category_id) || body.category_id < 0 || body.category_id > 18) return { error: '分类不正确' }
    out.category_id = body.category_id
  }
  if (has('serial_status')) {
    if (!isWholeNumber(body.serial_status) || ![0, 1, 2].includes(body.serial_status)) return { error: '连载状态不正确' }
    out.serial_status = body.serial_status
  }
  if (has('target_words') && body.target_words !== null) {
    if (!isWholeNumber(body.target_words) || body.target_words < 0) return { error: '目标字数不正确' }
    out.target_words = body.target_words
  }
  if (has('keywords') && body.keywords !== null) {
    if (!Array.isArray(body.keywords) || body.keywords.some((k) => typeof k !== 'string')) return { error: '标签不正确' }
    const keywords = (body.keywords as string[]).map((k) => k.trim()).filter(Boolean)
    if (keywords.length > 5) return { error: '标签最多 5 个' }
    out.keywords = keywords
  }
  if (has('cover_image')) {
    if (typeof body.cover_image !== 'string') return { error: '封面地址不正确' }
    out.cover_image = body.cover_image
  }
  return { value: out }
}

function ownBook(ctx: RequestContext): BookRecord | HandlerResult {
  const book = bookOf(ctx.state, ctx.userId!, intParam(ctx.params.bookId))
  return book ?? fail(404, '作品不存在')
}

const isResult = (v: unknown): v is HandlerResult => !!v && typeof v === 'object' && 'status' in v && 'body' in v

function checkRevenue(body: unknown): Checked<RevenueConfigRecord> {
  const b = (body ?? {}) as Record<string, unknown>
  if (!['flat', 'share', 'mixed'].includes(b.mode as string)) return { error: '计费模式不正确' }
  const num = (key: string): number | null => {
    const v = b[key]
    if (v === undefined || v === null || v === '') return 0
    return typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null
  }
  const keys = ['flat_price_per_kword', 'share_price_per_kword', 'share_avg_subs', 'share_split_percent', 'mixed_flat_words'] as const
  const out: Record<string, number> = {}
  for (const key of keys) {
    const v = num(key)
    if (v === null) return { error: `${key} 必须是非负数` }
    out[key] = v
  }
  if (out.share_split_percent! > 100) return { error: '分成比例不能超过 100%' }
  return { value: { mode: b.mode as RevenueConfigRecord['mode'], ...(out as Omit<RevenueConfigRecord, 'mode'>) } }
}

function coverSvg(name: string, style: string, seed: number): Buffer {
  const palettes: Record<string, [string, string]> = {
    ink: ['#2b2b2b', '#8c8c8c'],
    warm: ['#a23b33', '#f2c6a0'],
    fresh: ['#2f6f62', '#cfe8d8'],
  }
  const [a, b] = palettes[style] ?? palettes[['ink', 'warm', 'fresh'][seed % 3]!]!
  const title = name.replace(/[<>&"']/g, '')
  return Buffer.from(
    `<svg xmlns="http://www.w3.org/2000/svg" width="600" height="800" viewBox="0 0 600 800">` +
      `<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="${a}"/><stop offset="1" stop-color="${b}"/></linearGradient></defs>` +
      `<rect width="600" height="800" fill="url(#g)"/>` +
      `<circle cx="${420 - (seed % 5) * 30}" cy="${220 + (seed % 7) * 20}" r="120" fill="#ffffff" opacity="0.18"/>` +
      `<text x="300" y="520" font-size="64" text-anchor="middle" fill="#fff" font-family="serif" font-weight="800">${title}</text>` +
      `</svg>`,
    'utf8',
  )
}

function storeCover(state: State, origin: string, type: string, data: Buffer, ext: string): string {
  const file = `c${state.nextId('cover', 0)}${ext}`
  library(state).covers.set(file, { type, data })
  return `${origin}${BASE}/covers/${file}`
}

const IMAGE_TYPES: Record<string, string> = { 'image/png': '.png', 'image/jpeg': '.jpg', 'image/webp': '.webp', 'image/gif': '.gif' }

export function registerBooks(api: Router): void {
  api.get(`${BASE}/my/books`, ({ state, userId }) => {
    const lib = library(state)
    const items = lib.books
      .filter((b) => b.user_id === userId)
      .sort((a, b) => (a.updated_at < b.updated_at ? 1 : -1))
      .map((b) => bookView(lib, b, countsOf(settingsOfBook(state, b.id))))
    return ok({ items })
  })

  api.post(`${BASE}/books`, ({ state, userId, body }) => {
    const checked = checkBookFields(body ?? {}, true)
    if ('error' in checked) return fail(422, checked.error)
    const book = newBook(state, userId!, {
      ...checked.value,
      name: checked.value.name!,
      station: typeof body.station === 'string' ? body.station : '',
    })
    addVolume(state, book, '第一卷')
    return ok(bookView(library(state), book, countsOf(settingsOfBook(state, book.id))), '作品已创建')
  })

  api.patch(`${BASE}/books/:bookId`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    const checked = checkBookFields(ctx.body ?? {}, false)
    if ('error' in checked) return fail(422, checked.error)
    Object.assign(book, checked.value)
    touchBook(ctx.state, book)
    return ok(bookView(library(ctx.state), book, countsOf(settingsOfBook(ctx.state, book.id))))
  })

  api.delete(`${BASE}/books/:bookId`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    trashBook(ctx.state, book)
    return ok(null, '已移入回收站')
  })

  api.post(`${BASE}/books/:bookId/cover`, async (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    const form = await parseMultipart(ctx)
    if (!form) return fail(400, '请以 multipart/form-data 上传封面')
    const image = form.files.find((f) => f.field === 'image')
    if (!image || !image.data.length) return fail(422, '请选择封面图片')
    const ext = IMAGE_TYPES[image.mimeType]
    if (!ext) return fail(422, '封面只支持 PNG、JPG、WebP 或 GIF 图片')
    if (image.data.length > MAX_COVER_BYTES) return fail(422, '封面图片不能超过 5 MB')
    book.cover_image = storeCover(ctx.state, ctx.origin, image.mimeType, image.data, ext)
    touchBook(ctx.state, book)
    return ok({ cover_image: book.cover_image }, '封面已更新')
  })

  api.post(`${BASE}/books/:bookId/cover/generate`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    if (book.ai_covers_generated >= AI_COVER_QUOTA) return fail(402, `今日 AI 封面次数已用完（每本 ${AI_COVER_QUOTA} 次）`)
    book.ai_covers_generated++
    const style = typeof ctx.body?.style === 'string' ? ctx.body.style : ''
    const url = storeCover(ctx.state, ctx.origin, 'image/svg+xml', coverSvg(book.name, style, book.ai_covers_generated), '.svg')
    if (ctx.body?.apply === true) {
      book.cover_image = url
      touchBook(ctx.state, book)
    }
    return ok({ image_url: url, applied: ctx.body?.apply === true, remaining: AI_COVER_QUOTA - book.ai_covers_generated })
  })

  // Image elements load covers without the bearer token.
  api.get(
    `${BASE}/covers/:file`,
    ({ state, params }) => {
      const cover = library(state).covers.get(params.file ?? '')
      if (!cover) return fail(404, '图片不存在')
      return { status: 200, raw: cover.data, headers: { 'Content-Type': cover.type, 'Cache-Control': 'no-store' } }
    },
    { public: true },
  )

  api.get(`${BASE}/books/:bookId/revenue-config`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    return ok({ config: book.revenue_config })
  })

  api.put(`${BASE}/books/:bookId/revenue-config`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    const checked = checkRevenue(ctx.body)
    if ('error' in checked) return fail(422, checked.error)
    book.revenue_config = checked.value
    return ok({ config: book.revenue_config }, '已保存')
  })

  api.post(`${BASE}/books/:bookId/scan`, (ctx) => {
    const book = ownBook(ctx)
    if (isResult(book)) return book
    if (book.scan_requested_at && ctx.body?.force !== true) return ok({ queued: false }, '扫描已在进行或已完成')
    book.scan_requested_at = ctx.state.clock.iso()
    return ok({ queued: true }, '扫描已开始')
  })

  api.get('/api/mobile/daily/quote', ({ state }) => {
    const day = Math.floor(state.clock.now() / 86_400_000)
    return ok(QUOTES[day % QUOTES.length])
  })

  api.get('/api/mobile/daily/challenge', ({ state }) => {
    const day = Math.floor(state.clock.now() / 86_400_000)
    return ok(CHALLENGES[day % CHALLENGES.length])
  })
}

const QUOTES = [
  { content: '写作就是把你的心切开，一片一片拿给别人看。', source: '佚名' },
  { content: '不要等灵感，先写下第一行。', source: '写作者手记' },
  { content: '好的故事，是让读者在合上书之后仍然住在里面。', source: '编辑札记' },
]

const CHALLENGES = [
  { title: '今日挑战：一封没寄出的信', content: '用 300 字写一封永远不会寄出的信，收信人是十年前的自己。' },
  {
    title: '今日挑战：雨夜的陌生人',
    content: JSON.stringify({ prompt: '一个雨夜，有人敲响了主角的门。', requirement: '不少于 500 字，结尾留一个悬念' }),
  },
]
