import { describe, expect, it } from 'vitest'
import type { AskOutcome, ContinueOutcome } from '@/api/aiAssistant'
import { streamFailure } from '@/errors'
import { createRecordingToast } from '@/services/toast'
import { agentContext, createAiTab } from '@/components/tool-dock/tabs/aiTabState'

type Stream = { onChunk: (t: string) => void; end: (o: AskOutcome | ContinueOutcome) => void; signal?: AbortSignal; args: unknown[] }

function setup() {
  const toast = createRecordingToast()
  const streams: Stream[] = []
  const inserts: [string, number][] = []
  let chapter: number | null = 1
  let allowOther = true
  const history: Record<number, { role: 'user' | 'assistant'; content: string }[]> = { 1: [{ role: 'user', content: '旧问题' }], 2: [] }
  const tab = createAiTab({
    toast,
    chapterId: () => chapter,
    cursorText: () => '章尾',
    scrollToEnd: () => {},
    insert: async (text, madeFor) => {
      if (madeFor !== chapter && !allowOther) return false
      inserts.push([text, madeFor])
      return true
    },
    calls: {
      fetchChapterAiHistory: async (id) => ({ conversationId: null, messages: history[id] ?? [] }),
      askChapterStream: (id, question, onChunk, signal) =>
        new Promise((end) => streams.push({ onChunk, end: end as never, signal, args: [id, question] })),
      continueChapterStream: (id, cursorText, length, onChunk, style, signal) =>
        new Promise((end) => streams.push({ onChunk, end: end as never, signal, args: [id, cursorText, length, style] })),
    },
  })
  return {
    tab,
    s: tab.state,
    streams,
    inserts,
    last: () => streams[streams.length - 1]!,
    setChapter: (id: number | null) => (chapter = id),
    refuseOther: () => (allowOther = false),
    shown: () => toast.shown.map((t) => `${t.kind}:${t.text}`),
  }
}

describe('the AI tab', () => {
  it('cuts the Agent context to its last 3,000 characters', () => {
    expect(agentContext('尾', ['甲', '乙'])).toBe('尾\n\n甲\n\n乙')
    const cut = agentContext('头'.repeat(10) + '尾'.repeat(1_500), ['段'.repeat(1_500)])
    expect(cut.length).toBe(3_000)
    expect(cut.startsWith('尾')).toBe(true)
    expect(cut.endsWith('段')).toBe(true)
  })

  it('asks with a chip while keeping the typed question, streams the answer and blocks a second ask', async () => {
    const t = setup()
    await t.tab.chapterChanged()
    expect(t.s.messages).toEqual([{ role: 'user', content: '旧问题' }])
    t.s.askInput = '我自己的问题'
    const asking = t.tab.ask('伏笔有哪些？', false)
    expect(t.s.askInput).toBe('我自己的问题')
    expect(t.s.messages.at(-1)).toEqual({ role: 'assistant', content: '' })
    void t.tab.ask('另一个', true)
    expect(t.streams).toHaveLength(1)
    t.last().onChunk('有两处')
    t.last().end({ ok: true, conversationId: 3 })
    await asking
    expect(t.s.messages.at(-1)).toEqual({ role: 'assistant', content: '有两处' })
    expect(t.s.busy).toBe(false)
    await t.tab.ask('   ', true)
    expect(t.streams).toHaveLength(1)
  })

  it('a switch detaches a running ask: its answer never shows in the other chapter', async () => {
    const t = setup()
    const asking = t.tab.ask('问', true)
    t.setChapter(2)
    await t.tab.chapterChanged()
    expect(t.s.busy).toBe(false)
    t.last().onChunk('第一章的答案')
    t.last().end({ ok: true, conversationId: 1 })
    await asking
    expect(t.s.messages).toEqual([])
  })

  it.each([
    ['Edit', (t: ReturnType<typeof setup>) => t.tab.continueEdit(200), (t: ReturnType<typeof setup>) => t.tab.insertEdit()],
    ['Agent', (t: ReturnType<typeof setup>) => ((t.s.goal = '推进'), t.tab.advance()), (t: ReturnType<typeof setup>) => t.tab.adopt()],
  ])('a switch leaves a running %s stream on for its chapter: nothing cut, the whole text offered with it', async (_mode, start, insert) => {
    const t = setup()
    const running = start(t)
    t.last().onChunk('前半')
    t.setChapter(2)
    await t.tab.chapterChanged()
    expect(t.last().signal?.aborted).toBe(false)
    expect(t.s.busy).toBe(true)
    t.last().onChunk('后半')
    t.last().end({ ok: true })
    await running
    expect(t.s.busy).toBe(false)
    t.setChapter(1)
    await insert(t)
    expect(t.inserts).toEqual([['前半后半', 1]])
    expect(t.shown()).toEqual([])
  })

  it('an ask error keeps what came with the error beside it and toasts; a stop keeps what came', async () => {
    const t = setup()
    let asking = t.tab.ask('问', true)
    t.last().end(streamFailure('service'))
    await asking
    expect(t.s.messages.at(-1)).toEqual({ role: 'assistant', content: '', error: '（错误：未知）' })
    expect(t.shown()).toEqual(['error:AI 出错：请求失败'])
    asking = t.tab.ask('又问', true)
    t.last().onChunk('雾港的')
    t.last().end(streamFailure('cut'))
    await asking
    expect(t.s.messages.at(-1)).toEqual({ role: 'assistant', content: '雾港的', error: '（错误：回复中断）' })
    expect(t.shown()).toEqual(['error:AI 出错：请求失败', 'error:AI 出错：回复中断'])
    asking = t.tab.ask('再问', true)
    t.last().onChunk('半句')
    t.tab.stop()
    expect(t.last().signal?.aborted).toBe(true)
    t.last().end(streamFailure('cancelled'))
    await asking
    expect(t.s.messages.at(-1)!.content).toBe('半句')
    expect(t.s.messages.at(-1)!.error).toBeUndefined()
    expect(t.shown()).toHaveLength(2)
  })

  it('Edit: a failed continuation is shown but not insertable; a result goes with its chapter', async () => {
    const t = setup()
    let run = t.tab.continueEdit(500)
    expect(t.last().args).toEqual([1, '章尾', 500, null])
    t.last().onChunk('半段')
    t.last().end(streamFailure('service'))
    await run
    expect(t.s).toMatchObject({ editResult: '半段', editError: '（错误：未知）', editFailed: true })
    await t.tab.insertEdit()
    expect(t.inserts).toEqual([])
    expect(t.shown()).toEqual(['error:AI 续写失败：请求失败'])

    run = t.tab.continueEdit(200)
    t.last().onChunk('续写')
    t.last().end({ ok: true })
    await run
    t.setChapter(2)
    t.refuseOther()
    await t.tab.insertEdit()
    expect(t.inserts).toEqual([])
    expect(t.s.editResult).toBe('续写')
  })

  it('Agent: adopt sends the segment for its chapter, the next advance carries it, reset clears all', async () => {
    const t = setup()
    t.s.goal = '  识破阴谋 '
    let run = t.tab.advance()
    expect(t.last().args).toEqual([1, '章尾\n\n', 500, '识破阴谋'])
    t.last().onChunk('第一段')
    t.last().end({ ok: true })
    await run
    await t.tab.adopt()
    expect(t.inserts).toEqual([['第一段', 1]])
    expect(t.s.adopted).toEqual(['第一段'])
    run = t.tab.advance()
    expect(t.last().args[1]).toBe('章尾\n\n第一段')
    t.last().end(streamFailure('service'))
    await run
    expect(t.s.pending).toBe('')
    expect(t.shown()).toEqual(['error:Agent 推进失败：请求失败'])
    t.tab.reset()
    expect(t.s).toMatchObject({ adopted: [], pending: '', goal: '' })
  })
})
