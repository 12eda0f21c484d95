import { afterEach, describe, expect, it } from 'vitest'
import { aiAssistant, fetchChapterAiHistory } from '@/api/aiAssistant'
import { errorText, MalformedAnswerError } from '@/errors'
import { LOCAL_ERROR_TEXT } from '@/http'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

const body = (b: unknown) => ({ body: b })

describe('the chapter AI REST calls', () => {
  it.each([
    ['inlineEdit', () => aiAssistant.inlineEdit(3, '改', '选段', '上文'), 'AI 处理失败'],
    ['listAiScenes', () => aiAssistant.listAiScenes(), '加载场景模板失败'],
    ['applyScene', () => aiAssistant.applyScene(3, 'expand', '选段', '上文'), 'AI 处理失败'],
    ['polishText', () => aiAssistant.polishText('文', 'formal'), '润色失败'],
    ['consistencyCheck', () => aiAssistant.consistencyCheck(3), '检文失败'],
  ] as const)('%s is strict: a non-200 code fails with its message, else the default text', async (_name, call, fallback) => {
    svc = fakeService(() => body({ code: 422, message: '内容违规', data: null }))
    await expect(call()).rejects.toThrow('内容违规')
    svc.restore()
    svc = fakeService(() => body({ code: 422, message: '', data: null }))
    await expect(call()).rejects.toThrow(fallback)
  })

  it.each([
    ['no code', { data: { result: '新' } }],
    ['code 0', { code: 0, data: { result: '新' } }],
    ['code 200', { code: 200, message: 'ok', data: { result: '新' } }],
  ])('a strict call with %s returns its data', async (_name, answer) => {
    svc = fakeService(() => body(answer))
    await expect(aiAssistant.inlineEdit(3, '改', '旧', '')).resolves.toEqual({ result: '新' })
  })

  it.each([
    ['polish without data', () => aiAssistant.polishText('文'), { code: 200, message: 'ok', data: null }],
    ['polish without its text', () => aiAssistant.polishText('文'), { code: 200, data: { style: 'natural' } }],
    ['a check without data', () => aiAssistant.consistencyCheck(3), { code: 200, data: null }],
    ['a check without its findings', () => aiAssistant.consistencyCheck(3), { code: 0, data: { chapters_count: 2, issues: null } }],
  ] as const)('%s fails as a malformed answer', async (_name, call, answer) => {
    svc = fakeService(() => body(answer))
    const error = await call().catch((e: unknown) => e)
    expect(error).toBeInstanceOf(MalformedAnswerError)
    expect(errorText(error)).toBe(LOCAL_ERROR_TEXT.malformed)
  })

  it('sends the documented bodies, with the consistency check on its long time-out', async () => {
    svc = fakeService((req) =>
      envelope(req.url.endsWith('/polish') ? { polished: '文' } : req.url.endsWith('/consistency-check') ? { chapters_count: 1, issues: [] } : {}),
    )
    await aiAssistant.inlineEdit(3, '更紧张', '他走了。', '上文')
    await aiAssistant.applyScene(3, 'dialogue', '他走了。', '上文')
    await aiAssistant.polishText('文')
    await aiAssistant.polishText('文', 'concise', 3)
    await aiAssistant.consistencyCheck(3)
    await aiAssistant.consistencyCheck(3, 'whole_book')
    await aiAssistant.batchSuggestions([1, 2], 'accept')
    await aiAssistant.ignoreSuggestion(5)
    await aiAssistant.aiScanMentions(3)
    expect(svc.sent.map((r) => [r.method, r.url, r.body])).toEqual([
      ['POST', '/api/mobile/notebook/chapters/3/inline-edit', { prompt: '更紧张', selection: '他走了。', context: '上文' }],
      ['POST', '/api/mobile/notebook/chapters/3/scene-apply', { slug: 'dialogue', selection: '他走了。', context: '上文' }],
      ['POST', '/api/mobile/notebook/polish', { content: '文', style: 'natural' }],
      ['POST', '/api/mobile/notebook/polish', { content: '文', style: 'concise', chapter_id: 3 }],
      ['POST', '/api/mobile/notebook/chapters/3/consistency-check', { scope: 'current' }],
      ['POST', '/api/mobile/notebook/chapters/3/consistency-check', { scope: 'whole_book' }],
      ['POST', '/api/mobile/notebook/suggestions/batch', { ids: [1, 2], action: 'accept' }],
      ['POST', '/api/mobile/notebook/suggestions/5/ignore', undefined],
      ['POST', '/api/mobile/notebook/chapters/3/ai-scan-mentions', undefined],
    ])
    expect(svc.sent.map((r) => r.timeout)).toEqual([30_000, 30_000, 30_000, 30_000, 180_000, 180_000, 30_000, 30_000, 30_000])
  })

  it('reads the empty defaults when data or its lists are absent, and refuses lists that are not lists', async () => {
    svc = fakeService(() => body({ code: 200, message: 'ok' }))
    await expect(fetchChapterAiHistory(3)).resolves.toEqual({ conversationId: null, messages: [] })
    await expect(aiAssistant.listAiScenes()).rejects.toBeInstanceOf(MalformedAnswerError)
    await expect(aiAssistant.listChapterSuggestions(3)).rejects.toBeInstanceOf(MalformedAnswerError)
    await expect(aiAssistant.aiScanMentions(3)).resolves.toEqual({ added: 0, total_proposed: 0 })
    await expect(aiAssistant.batchSuggestions([1], 'ignore')).resolves.toEqual({ processed: 0, action: 'ignore' })
    svc.restore()
    svc = fakeService(() => envelope({ conversation_id: 12, items: null }))
    await expect(fetchChapterAiHistory(3)).resolves.toEqual({ conversationId: 12, messages: [] })
    await expect(aiAssistant.listAiScenes()).resolves.toEqual({ items: [], categories: [] })
    svc.restore()
    svc = fakeService(() => envelope({ conversation_id: 12, messages: 'none', items: 'none' }))
    await expect(fetchChapterAiHistory(3)).rejects.toBeInstanceOf(MalformedAnswerError)
    await expect(aiAssistant.listAiScenes()).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('keeps what the answers hold', async () => {
    const messages = [
      { role: 'user', content: '问' },
      { role: 'assistant', content: '答' },
    ]
    svc = fakeService((req) => {
      if (req.url.endsWith('ai-history')) return envelope({ conversation_id: 12, messages })
      if (req.url.endsWith('ai-scenes')) return envelope({ items: [{ id: 1, slug: 's', name: '扩写' }], categories: ['写作'] })
      return envelope({ items: [{ id: 4 }], total: 1 })
    })
    await expect(fetchChapterAiHistory(3)).resolves.toEqual({ conversationId: 12, messages })
    await expect(aiAssistant.listAiScenes()).resolves.toEqual({ items: [{ id: 1, slug: 's', name: '扩写' }], categories: ['写作'] })
    await expect(aiAssistant.listChapterSuggestions(3)).resolves.toEqual({ items: [{ id: 4 }], total: 1 })
  })
})
