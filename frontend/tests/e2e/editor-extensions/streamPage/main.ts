// A bare page that runs the chapter AI streaming calls for the browser tests.
import { aiAssistant } from '@/api/aiAssistant'

interface Run {
  chunks: string[]
  outcome: unknown
  controller: AbortController
}

const runs: Run[] = []

Object.assign(window, {
  __streams: {
    /** Starts a call and answers its index; `abortAfterChunks` aborts once that many chunks arrived. */
    start(call: 'ask' | 'continue', chapterId: number, options: { idleLimitMs?: number; abortAfterChunks?: number } = {}): number {
      const run: Run = { chunks: [], outcome: null, controller: new AbortController() }
      runs.push(run)
      const onChunk = (text: string) => {
        run.chunks.push(text)
        if (options.abortAfterChunks !== undefined && run.chunks.length >= options.abortAfterChunks) run.controller.abort(new Error('作者停下了'))
      }
      const limits = options.idleLimitMs === undefined ? {} : { idleLimitMs: options.idleLimitMs }
      const pending =
        call === 'ask'
          ? aiAssistant.askChapterStream(chapterId, '塔顶的信是谁写的？', onChunk, run.controller.signal, limits)
          : aiAssistant.continueChapterStream(chapterId, '雾很大。', 120, onChunk, null, run.controller.signal, limits)
      void pending.then((outcome) => (run.outcome = outcome))
      return runs.length - 1
    },
    state: (index: number) => ({ chunks: runs[index]!.chunks, outcome: runs[index]!.outcome }),
  },
})
document.getElementById('app')!.textContent = 'streams'
