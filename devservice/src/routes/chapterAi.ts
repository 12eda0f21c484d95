import { aiScan, chapterAi, chaptersInOrder, conversationOf, suggestionView } from '../areas/chapterAi.js'
import { AI_SCENES, fakeAnswer, fakeContinuation, fakeGeneration, fakePolish, fakeRewrite, fakeSceneResult, POLISH_STYLES } from '../areas/fakeAi.js'
import { bookOf, library, type ChapterRecord } from '../areas/library.js'
import { plainText, settingsOfBook } from '../areas/worldSettings.js'
import { fail, intParam, isWholeNumber, ok, type Router } from '../router.js'
import { writeEventStream } from '../sse.js'
import type { State } from '../state.js'

const BASE = '/api/mobile/notebook'
const MAX_CONTINUE_LENGTH = 2000
const MAX_POLISH_LENGTH = 2000
const length = (text: string) => [...text].length

function ownChapter(state: State, userId: number, id: number | null): ChapterRecord | undefined {
  if (id === null) return undefined
  const chapter = library(state).chapters.find((c) => c.id === id)
  return chapter && bookOf(state, userId, chapter.book_id) ? chapter : undefined
}

const lineError = (message: string) => ({ type: 'error', message })

/** Chapter AI: questions and continuations as event streams, rewrites, scenes, suggestions, polish and the consistency check. */
export function registerChapterAi(api: Router): void {
  api.post(`${BASE}/chapters/:chapterId/ask`, (ctx) => {
    const { state, userId, params, body } = ctx
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const question = typeof body?.question === 'string' ? body.question.trim() : ''
    if (!question) return fail(422, '请输入问题')
    const conversation = conversationOf(state, chapter.id, true)!
    const answer = fakeAnswer(question, chapter.name, chapter.content)
    return writeEventStream(ctx, {
      format: 'lines',
      head: [{ type: 'start', conversation_id: conversation.id }],
      text: answer,
      piece: (content) => ({ type: 'chunk', content }),
      tail: () => {
        conversation.messages.push({ role: 'user', content: question }, { role: 'assistant', content: answer })
        return [{ type: 'done', conversation_id: conversation.id }]
      },
      error: lineError,
      defaultError: 'AI 暂时无法回答，请稍后再试',
    })
  })

  api.post(`${BASE}/chapters/:chapterId/continue`, (ctx) => {
    const { state, userId, params, body } = ctx
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const cursorText = typeof body?.cursor_text === 'string' ? body.cursor_text : ''
    const wanted = body?.length
    if (!isWholeNumber(wanted) || wanted < 1 || wanted > MAX_CONTINUE_LENGTH) return fail(422, `续写长度须为 1 到 ${MAX_CONTINUE_LENGTH} 的整数`)
    if (body?.style !== undefined && typeof body.style !== 'string') return fail(422, 'style 须为文本')
    const style = typeof body?.style === 'string' && body.style.trim() ? body.style.trim() : undefined
    return writeEventStream(ctx, {
      format: 'lines',
      head: [],
      text: fakeContinuation(cursorText, wanted, style),
      piece: (content) => ({ type: 'chunk', content }),
      tail: () => [{ type: 'done' }],
      error: lineError,
      defaultError: 'AI 续写失败，请稍后再试',
    })
  })

  api.get(`${BASE}/chapters/:chapterId/ai-history`, ({ state, userId, params }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const conversation = conversationOf(state, chapter.id, false)
    return ok({ conversation_id: conversation?.id ?? null, messages: conversation ? conversation.messages.map((m) => ({ ...m })) : [] })
  })

  api.post(`${BASE}/chapters/:chapterId/inline-edit`, ({ state, userId, params, body }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const selection = typeof body?.selection === 'string' ? body.selection : ''
    const prompt = typeof body?.prompt === 'string' ? body.prompt.trim() : ''
    const context = typeof body?.context === 'string' ? body.context : ''
    if (!prompt) return fail(422, '请告诉 AI 要怎么改')
    // Without a selection the answer is new text for the cursor.
    return ok({ result: selection.trim() ? fakeRewrite(prompt, selection) : fakeGeneration(prompt, context) })
  })

  api.get(`${BASE}/ai-scenes`, () =>
    ok({
      items: AI_SCENES.map(({ id, slug, name, description, icon }) => ({ id, slug, name, description, icon })),
      categories: [...new Set(AI_SCENES.map((s) => s.category))],
    }),
  )

  api.post(`${BASE}/chapters/:chapterId/scene-apply`, ({ state, userId, params, body }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const scene = AI_SCENES.find((s) => s.slug === body?.slug)
    if (!scene) return fail(422, '场景模板不存在')
    const selection = typeof body?.selection === 'string' ? body.selection : ''
    const context = typeof body?.context === 'string' ? body.context : ''
    const result = selection.trim() ? fakeSceneResult(scene, selection) : fakeGeneration(scene.slug, context)
    return ok({ result, scene: { name: scene.name } })
  })

  api.get(`${BASE}/chapters/:chapterId/suggestions`, ({ state, userId, params }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const items = chapterAi(state).suggestions.filter((s) => s.chapter_id === chapter.id && s.status === 'pending').map(suggestionView)
    return ok({ items, total: items.length })
  })

  api.post(`${BASE}/chapters/:chapterId/ai-scan-mentions`, ({ state, userId, params }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    return ok(aiScan(state, userId!, chapter))
  })

  api.post(`${BASE}/suggestions/:id/ignore`, ({ state, userId, params }) => {
    const id = intParam(params.id)
    const suggestion = chapterAi(state).suggestions.find((s) => s.id === id && s.user_id === userId && s.status === 'pending')
    if (!suggestion) return fail(404, '建议不存在')
    suggestion.status = 'ignored'
    return ok(null, '已忽略')
  })

  api.post(`${BASE}/suggestions/batch`, ({ state, userId, body }) => {
    const action = body?.action
    if (action !== 'accept' && action !== 'ignore') return fail(422, 'action 须为 accept 或 ignore')
    if (!Array.isArray(body.ids) || body.ids.some((id: unknown) => !isWholeNumber(id))) return fail(422, 'ids 须为整数列表')
    const wanted = new Set(body.ids as number[])
    let processed = 0
    for (const s of chapterAi(state).suggestions) {
      if (s.user_id !== userId || s.status !== 'pending' || !wanted.has(s.id)) continue
      s.status = action === 'accept' ? 'accepted' : 'ignored'
      processed++
    }
    return ok({ processed, action })
  })

  api.post(`${BASE}/polish`, ({ state, userId, body }) => {
    const content = typeof body?.content === 'string' ? body.content : ''
    if (!content.trim()) return fail(422, '请提供要润色的文字')
    if (length(content) > MAX_POLISH_LENGTH) return fail(422, `润色内容最多 ${MAX_POLISH_LENGTH} 字`)
    const style = body?.style === undefined ? 'natural' : body.style
    if (!(POLISH_STYLES as readonly unknown[]).includes(style)) return fail(422, '润色风格须为 natural、expressive、concise 或 formal')
    if (body?.chapter_id !== undefined && !ownChapter(state, userId!, isWholeNumber(body.chapter_id) ? body.chapter_id : null)) {
      return fail(404, '章节不存在')
    }
    return ok({ polished: fakePolish(content, style as string), style })
  })

  api.post(`${BASE}/chapters/:chapterId/consistency-check`, ({ state, userId, params, body }) => {
    const chapter = ownChapter(state, userId!, intParam(params.chapterId))
    if (!chapter) return fail(404, '章节不存在')
    const scope = body?.scope === undefined ? 'current' : body.scope
    if (scope !== 'current' && scope !== 'with_prev_3' && scope !== 'whole_book') return fail(422, 'scope 须为 current、with_prev_3 或 whole_book')
    return ok(consistencyReport(state, chapter, scope))
  })
}

const SEVERITIES = ['high', 'medium', 'low'] as const

/** Reads 1, up to 4 or all chapters, and reports the settings they mention against the records; the last finding has no suggestion. */
function consistencyReport(state: State, chapter: ChapterRecord, scope: 'current' | 'with_prev_3' | 'whole_book') {
  const book = library(state).books.find((b) => b.id === chapter.book_id)!
  const ordered = chaptersInOrder(state, book)
  const at = ordered.findIndex((c) => c.id === chapter.id)
  const read = scope === 'current' ? [chapter] : scope === 'with_prev_3' ? ordered.slice(Math.max(0, at - 3), at + 1) : ordered
  const text = read.map((c) => plainText(c.content)).join(' ')
  const cited = settingsOfBook(state, book.id).filter((s) => s.summary && [s.name, ...s.aliases].some((n) => text.includes(n)))
  const issues = cited.slice(0, 3).map((s, i, all) => {
    const name = [s.name, ...s.aliases].find((n) => text.includes(n))!
    const at = text.indexOf(name)
    const passage = text.slice(Math.max(0, at - 16), at + name.length + 24).trim()
    return {
      severity: SEVERITIES[i % SEVERITIES.length],
      issue: `「${s.name}」在正文里的描写和设定对不上`,
      evidence_chapter: passage,
      evidence_setting: s.summary!,
      ...(i < all.length - 1 ? { suggestion: `对照设定调整这一处，或在设定里补上「${s.name}」的变化。` } : {}),
    }
  })
  return {
    chapters_count: read.length,
    issues,
    message: issues.length ? `对照了 ${read.length} 章和 ${cited.length} 条设定` : `读了 ${read.length} 章，没有发现与设定矛盾的地方`,
  }
}
