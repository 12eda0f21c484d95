import { vi } from 'vitest'
import type { AiBotChatEvent } from '@/api/aiBot'

/** A stream the test feeds by hand (an Error pushed is thrown); it ends on abort the way fetch does (by throwing). */
export function manualStream() {
  const queue: (AiBotChatEvent | 'end' | Error)[] = []
  let wake: () => void = () => {}
  const push = (e: AiBotChatEvent | 'end' | Error) => {
    queue.push(e)
    wake()
  }
  async function* stream(_id: number, _m: string, _a: unknown, signal?: AbortSignal): AsyncGenerator<AiBotChatEvent> {
    for (;;) {
      while (!queue.length) {
        await new Promise<void>((r) => {
          wake = r
          signal?.addEventListener('abort', () => r(), { once: true })
        })
        if (signal?.aborted) throw new DOMException('aborted', 'AbortError')
      }
      const e = queue.shift()!
      if (e === 'end') return
      if (e instanceof Error) throw e
      yield e
    }
  }
  return { push, stream: vi.fn(stream) }
}

