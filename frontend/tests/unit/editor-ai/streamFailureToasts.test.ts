import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { aiAssistant } from '@/api/aiAssistant'
import { createAiTab } from '@/components/tool-dock/tabs/aiTabState'
import { createContinueWriting } from '@/editor/continueWriting'
import { LOCAL_ERROR_TEXT } from '@/http'
import { createRecordingToast } from '@/services/toast'
import { fakeStreamFetch, line, type StreamReply } from '../ai/streamFixture'

let net: ReturnType<typeof fakeStreamFetch> | null = null
beforeEach(() => {
  // The reader notes a failed request on the console; the author's texts are what is checked here.
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})
afterEach(() => {
  net?.restore()
  net = null
  vi.restoreAllMocks()
})

const piece = line({ type: 'chunk', content: '雾' })

// What the author reads after each way a chapter AI stream can fail, from the network up: the
// continue button's toast, and the AI tab's toasts and its "（错误：…）" line. The service's own
// message stays; everything else is a Chinese sentence, never a transport's or engine's words.
const FAILURES: [string, StreamReply | Error, string][] = [
  ['HTTP 500 without a message', { status: 500, json: { code: 500 } }, '服务返回错误（500）'],
  ['HTTP 503 with the service’s message', { status: 503, json: { code: 503, message: '模型繁忙' } }, '模型繁忙'],
  ['a 401 answer', { status: 401, json: {} }, '服务返回错误（401）'],
  ['a network failure before any answer', new TypeError('Failed to fetch'), LOCAL_ERROR_TEXT.network],
  ['a connection that breaks off after a piece', { pieces: [piece], fail: new TypeError('network error') }, LOCAL_ERROR_TEXT.network],
  ['an answer without a body', { noBody: true }, LOCAL_ERROR_TEXT.malformed],
  ['an error event with its message', { pieces: [piece, line({ type: 'error', message: '额度不足' })] }, '额度不足'],
]

async function continueToast(reply: StreamReply | Error): Promise<string[]> {
  net = fakeStreamFetch(() => reply)
  const toast = createRecordingToast()
  const cw = createContinueWriting({
    stream: aiAssistant.continueChapterStream,
    toast,
    chapterId: () => 1,
    content: () => '雨夜里她走上楼。灯灭了，整栋楼只剩楼梯间的一点光。',
    editor: () => ({ focusEnd: () => {}, insertStreamPiece: () => true }),
    nextRender: () => Promise.resolve(),
    onFrame: (run) => run(0),
  })
  await cw.start()
  net.restore()
  return toast.shown.map((t) => t.text)
}

async function tabTexts(reply: StreamReply | Error) {
  net = fakeStreamFetch(() => reply)
  const toast = createRecordingToast()
  const tab = createAiTab({
    calls: aiAssistant,
    toast,
    chapterId: () => 1,
    cursorText: () => '章尾',
    insert: async () => true,
    scrollToEnd: () => {},
  })
  await tab.ask('问', true)
  const askLine = tab.state.messages.at(-1)?.error
  await tab.continueEdit(200)
  const editLine = tab.state.editError
  tab.state.goal = '推进'
  await tab.advance()
  net.restore()
  return { toasts: toast.shown.map((t) => t.text), askLine, editLine }
}

describe('a failed chapter AI stream, as the author reads it', () => {
  it.each(FAILURES)('%s', async (_n, reply, text) => {
    expect(await continueToast(reply)).toEqual([`AI 续写失败：${text}`])
    expect(await tabTexts(reply)).toEqual({
      toasts: [`AI 出错：${text}`, `AI 续写失败：${text}`, `Agent 推进失败：${text}`],
      askLine: `（错误：${text}）`,
      editLine: `（错误：${text}）`,
    })
  })

  it('an error event without a message takes each caller’s own words', async () => {
    const reply = { pieces: [line({ type: 'error' })] }
    expect(await continueToast(reply)).toEqual(['AI 续写失败：请求失败'])
    expect(await tabTexts(reply)).toEqual({
      toasts: ['AI 出错：请求失败', 'AI 续写失败：请求失败', 'Agent 推进失败：请求失败'],
      askLine: '（错误：未知）',
      editLine: '（错误：未知）',
    })
  })
})
