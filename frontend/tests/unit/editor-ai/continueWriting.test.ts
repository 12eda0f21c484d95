import { describe, expect, it } from 'vitest'
import { LOCAL_ERROR_TEXT } from '@/http'
import type { ContinueOutcome } from '@/api/aiAssistant'
import { streamFailure, AuthorError } from '@/errors'
import { createRecordingToast } from '@/services/toast'
import { createContinueWriting, MAX_FRAMES_GIVEN_WAY, TOO_SHORT } from '@/editor/continueWriting'

function setup(content = '一二三四五六七八九十一二三四五六七八九十') {
  const toast = createRecordingToast()
  const inserted: string[] = []
  const frames: ((frameTime: number) => void)[] = []
  /** The frame times that draw a fresh keystroke. */
  const keystrokeFrames = new Set<number>()
  let chapter: number | null = 1
  let focused = 0
  let composing = false
  let stream: { onChunk: (t: string) => void; end: (o: ContinueOutcome) => void; fail: (e: unknown) => void; signal?: AbortSignal; args: unknown[] } | null = null
  let calls = 0
  const cw = createContinueWriting({
    toast,
    chapterId: () => chapter,
    content: () => content,
    editor: () => ({ focusEnd: () => void focused++, insertStreamPiece: (t) => (inserted.push(t), true), composing: () => composing, authorInputUndrawn: (frameTime) => keystrokeFrames.has(frameTime) }),
    nextRender: () => Promise.resolve(),
    onFrame: (run) => void frames.push(run),
    stream: (id, tail, length, onChunk, style, signal) => {
      calls++
      return new Promise((resolve, reject) => {
        stream = { onChunk, end: resolve, fail: reject, signal, args: [id, tail, length, style] }
      })
    },
  })
  /** Starts and waits until the stream is asked for; answers the run's end (boxed, so awaiting this does not wait for it). */
  const started = async () => {
    const run = cw.start()
    await Promise.resolve()
    await Promise.resolve()
    return { done: run }
  }
  return {
    cw,
    toast,
    inserted,
    started,
    stream: () => stream!,
    frame: (time = 10_000) => frames.splice(0).forEach((f) => f(time)),
    /** The author types before the frame of this time. */
    typeBefore: (frameTime: number) => void keystrokeFrames.add(frameTime),
    calls: () => calls,
    focused: () => focused,
    setChapter: (id: number | null) => (chapter = id),
    compose: (on: boolean) => (composing = on),
    shown: () => toast.shown.map((t) => `${t.kind}:${t.text}`),
  }
}

describe('continue writing', () => {
  it.each([
    ['19 characters warn', '一'.repeat(19), 0, [`warning:${TOO_SHORT}`]],
    ['20 characters start', '一'.repeat(20), 1, []],
  ])('%s', async (_name, content, calls, shown) => {
    const t = setup(content)
    void t.cw.start()
    await Promise.resolve()
    await Promise.resolve()
    expect(t.calls()).toBe(calls)
    expect(t.shown()).toEqual(shown)
  })

  it('sends the last 1,500 characters, coalesces a frame’s pieces, counts code points and reports the end', async () => {
    const long = '旧'.repeat(1_000) + '新'.repeat(1_500)
    const t = setup(long)
    const { done: run } = await t.started()
    expect(t.focused()).toBe(1)
    expect(t.stream().args).toEqual([1, '新'.repeat(1_500), 200, null])
    t.stream().onChunk('雾')
    t.stream().onChunk('𠀀\n')
    expect(t.inserted).toEqual([])
    expect(t.cw.state.chars).toBe(0)
    t.frame()
    expect(t.inserted).toEqual(['雾𠀀\n'])
    expect(t.cw.state.chars).toBe(3)
    t.stream().onChunk('尾')
    t.stream().end({ ok: true })
    await run
    expect(t.inserted).toEqual(['雾𠀀\n', '尾'])
    expect(t.cw.state).toEqual({ active: false, chars: 4 })
    expect(t.shown()).toEqual(['success:续写完成（4 字）'])
  })

  it('a second start while one runs starts nothing', async () => {
    const t = setup()
    await t.started()
    await t.started()
    expect(t.calls()).toBe(1)
  })

  it('a stop aborts, reports the count and lets nothing more in, with no failure after it', async () => {
    const t = setup()
    const { done: run } = await t.started()
    t.stream().onChunk('甲乙')
    t.frame()
    t.stream().onChunk('丙')
    t.cw.stop()
    expect(t.stream().signal?.aborted).toBe(true)
    t.frame()
    t.stream().onChunk('丁')
    t.frame()
    t.stream().end(streamFailure('cancelled'))
    await run
    expect(t.inserted).toEqual(['甲乙'])
    expect(t.shown()).toEqual(['info:已中断（已生成 2 字）'])
  })

  it('a hand-over ends it silently; a piece for a chapter left is dropped even without one', async () => {
    const t = setup()
    let run = (await t.started()).done
    t.stream().onChunk('甲')
    t.cw.halt()
    t.frame()
    t.stream().end({ ok: true })
    await run
    expect(t.inserted).toEqual([])
    expect(t.shown()).toEqual([])

    run = (await t.started()).done
    t.stream().onChunk('乙')
    t.setChapter(2)
    t.frame()
    expect(t.inserted).toEqual([])
    t.stream().end({ ok: true })
    await run
  })

  it.each([
    ['an error event without message', (t: ReturnType<typeof setup>) => t.stream().end(streamFailure('service')), 'AI 续写失败：请求失败'],
    ['an error event with one', (t: ReturnType<typeof setup>) => t.stream().end(streamFailure('service', { message: '模型超时' })), 'AI 续写失败：模型超时'],
    ['a thrown failure of ours', (t: ReturnType<typeof setup>) => t.stream().fail(new AuthorError('没有拿到续写')), 'AI 续写失败：没有拿到续写'],
    ['a thrown engine failure', (t: ReturnType<typeof setup>) => t.stream().fail(new TypeError('network error')), `AI 续写失败：${LOCAL_ERROR_TEXT.unknown}`],
  ])('keeps the pieces before %s and toasts the failure', async (_name, end, text) => {
    const t = setup()
    const { done: run } = await t.started()
    t.stream().onChunk('甲')
    t.frame()
    t.stream().onChunk('乙')
    end(t)
    await run
    expect(t.inserted).toEqual(['甲', '乙'])
    expect(t.cw.state).toEqual({ active: false, chars: 2 })
    expect(t.shown()).toEqual([`error:${text}`])
  })

  it('pieces that arrive while the author composes wait for the commit and then follow it; the end waits for them', async () => {
    const t = setup()
    let ended = false
    const { done: run } = await t.started()
    void run.then(() => (ended = true))
    t.stream().onChunk('甲')
    t.frame()
    t.compose(true)
    t.stream().onChunk('乙')
    t.frame()
    t.stream().onChunk('丙')
    t.frame()
    expect(t.inserted).toEqual(['甲'])
    expect(t.cw.state.chars).toBe(1)
    t.stream().end({ ok: true })
    for (let i = 0; i < 5; i++) await Promise.resolve()
    t.frame()
    expect(ended).toBe(false)
    expect(t.cw.state.active).toBe(true)
    expect(t.shown()).toEqual([])
    t.compose(false)
    t.frame()
    await run
    expect(t.inserted).toEqual(['甲', '乙丙'])
    expect(t.cw.state).toEqual({ active: false, chars: 3 })
    expect(t.shown()).toEqual(['success:续写完成（3 字）'])
  })

  it('a frame that draws a fresh keystroke leaves the pieces to the next one, for a few frames at most; the end puts them in at once', async () => {
    const t = setup()
    const { done: run } = await t.started()
    t.stream().onChunk('甲')
    t.typeBefore(1_000)
    t.frame(1_000)
    expect(t.inserted).toEqual([])
    t.frame(1_016)
    expect(t.inserted).toEqual(['甲'])

    // Typing before every frame: the pieces still go in after MAX_FRAMES_GIVEN_WAY frames.
    t.stream().onChunk('乙')
    let time = 2_000
    for (let i = 0; i < MAX_FRAMES_GIVEN_WAY; i++, time += 16) {
      t.typeBefore(time)
      t.frame(time)
    }
    expect(t.inserted).toEqual(['甲'])
    t.typeBefore(time)
    t.frame(time)
    expect(t.inserted).toEqual(['甲', '乙'])

    t.stream().onChunk('丙')
    t.typeBefore(time + 16)
    t.frame(time + 16)
    expect(t.inserted).toEqual(['甲', '乙'])
    t.stream().end({ ok: true })
    await run
    expect(t.inserted).toEqual(['甲', '乙', '丙'])
    expect(t.shown()).toEqual(['success:续写完成（3 字）'])
  })

  it('a stop while pieces wait for a composition drops them, also after the stream ended', async () => {
    const t = setup()
    let run = (await t.started()).done
    t.compose(true)
    t.stream().onChunk('甲')
    t.frame()
    t.cw.stop()
    t.compose(false)
    t.frame()
    t.stream().end(streamFailure('cancelled'))
    await run
    expect(t.inserted).toEqual([])
    expect(t.shown()).toEqual(['info:已中断（已生成 0 字）'])

    run = (await t.started()).done
    t.compose(true)
    t.stream().onChunk('乙')
    t.stream().end({ ok: true })
    for (let i = 0; i < 5; i++) await Promise.resolve()
    t.cw.halt()
    await run
    t.compose(false)
    t.frame()
    expect(t.inserted).toEqual([])
    expect(t.shown()).toEqual(['info:已中断（已生成 0 字）'])
  })

  it('a frame asked by a stopped run leaves the next run’s pieces alone', async () => {
    const t = setup()
    const first = (await t.started()).done
    t.stream().onChunk('甲')
    t.cw.stop()
    t.stream().end(streamFailure('cancelled'))
    await first
    const second = (await t.started()).done
    t.stream().onChunk('乙')
    t.frame()
    expect(t.inserted).toEqual(['乙'])
    t.stream().end({ ok: true })
    await second
  })

  it('warns without a chapter', async () => {
    const t = setup()
    t.setChapter(null)
    await t.cw.start()
    expect(t.shown()).toEqual(['warning:请先打开一章'])
    expect(t.calls()).toBe(0)
  })
})
