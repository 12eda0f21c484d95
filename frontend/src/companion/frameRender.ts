import { renderChatMarkdown } from './renderReply'

export interface FrameScheduler {
  request(run: () => void): number
  cancel(handle: number): void
}

const animationFrames: FrameScheduler = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
}

/**
 * A message's HTML while its text may still grow: a finished text renders at once, a growing one
 * at most once per animation frame, so a fast stream does not re-parse Markdown for every piece.
 */
export function createFrameRenderer(onHtml: (html: string) => void, render: (text: string) => string = renderChatMarkdown, frames: FrameScheduler = animationFrames) {
  let pending: number | null = null
  let latest = ''

  function flush(): void {
    if (pending !== null) frames.cancel(pending)
    pending = null
    onHtml(render(latest))
  }

  function update(text: string, live: boolean): void {
    latest = text
    if (!live) return flush()
    if (pending !== null) return
    pending = frames.request(() => {
      pending = null
      onHtml(render(latest))
    })
  }

  function dispose(): void {
    if (pending !== null) frames.cancel(pending)
    pending = null
  }

  return { update, dispose }
}
