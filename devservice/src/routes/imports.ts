import { addChapter, addVolume, bookView, countChars, library, newBook } from '../areas/library.js'
import { countsOf, settingsOfBook } from '../areas/worldSettings.js'
import { ManuscriptError, MAX_MANUSCRIPT_WORDS, parseManuscript } from '../areas/manuscript.js'
import { parseMultipart } from '../multipart.js'
import { fail, ok, type Router } from '../router.js'
import { checkBookFields } from './books.js'

const BASE = '/api/mobile/notebook/import'

export function registerImports(api: Router): void {
  api.post(`${BASE}/preview`, async (ctx) => {
    const form = await parseMultipart(ctx)
    if (!form) return fail(400, '请以 multipart/form-data 上传文稿')
    const file = form.files.find((f) => f.field === 'file')
    if (!file) return fail(422, '请选择要导入的文件')
    try {
      return ok(await parseManuscript(file.filename, file.data, form.fields.ai_assist === '1'), '解析完成')
    } catch (error) {
      if (error instanceof ManuscriptError) return fail(422, error.message)
      throw error
    }
  })

  api.post(`${BASE}/create`, ({ state, userId, body }) => {
    const b = (body ?? {}) as { book?: Record<string, unknown>; volumes?: unknown }
    if (!b.book || typeof b.book !== 'object') return fail(422, '缺少作品信息')
    const { name, intro, type, category_id } = b.book
    const checked = checkBookFields({ name, intro, type: type ?? 1, category_id: category_id ?? 0 }, true)
    if ('error' in checked) return fail(422, checked.error)
    if (!Array.isArray(b.volumes)) return fail(422, '缺少分卷')

    // Everything is checked before anything is created, so a bad request leaves no half-made book.
    const volumes: { name: string; chapters: { name: string; content: string }[] }[] = []
    let total = 0
    for (const v of b.volumes as { name?: unknown; chapters?: unknown }[]) {
      if (!v || !Array.isArray(v.chapters)) return fail(422, '分卷格式不正确')
      const chapters: { name: string; content: string }[] = []
      for (const c of v.chapters as { name?: unknown; content?: unknown }[]) {
        if (!c || typeof c.content !== 'string' || (c.name !== undefined && typeof c.name !== 'string')) return fail(422, '章节格式不正确')
        chapters.push({ name: [...((c.name as string | undefined)?.trim() || '未命名章节')].slice(0, 100).join(''), content: c.content })
        total += countChars(c.content)
      }
      if (chapters.length) volumes.push({ name: (typeof v.name === 'string' && v.name.trim()) || '未命名卷', chapters })
    }
    const chaptersCount = volumes.reduce((s, v) => s + v.chapters.length, 0)
    if (!chaptersCount) return fail(422, '没有可导入的章节')
    if (total > MAX_MANUSCRIPT_WORDS) return fail(422, '总字数超过 200 万，请拆分后分批导入')

    const book = newBook(state, userId!, { ...checked.value, name: checked.value.name!, station: 'desktop-import' })
    for (const v of volumes) {
      const volume = addVolume(state, book, v.name)
      for (const c of v.chapters) addChapter(state, book, { volume_id: volume.id, name: c.name, content: c.content })
    }
    const view = bookView(library(state), book, countsOf(settingsOfBook(state, book.id)))
    return ok({ book_id: book.id, chapters_count: chaptersCount, total_words: view.words_count }, '导入完成')
  })
}
