import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { markFirstPaint } from '@/paintMarks'

describe('markFirstPaint', () => {
  let frames: FrameRequestCallback[] = []

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout'] })
    frames = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    performance.clearMarks()
  })
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.useRealTimers()
  })

  const marks = (name: string) => performance.getEntriesByName(name, 'mark')
  const renderFrame = () => frames.splice(0).forEach((cb) => cb(performance.now()))

  it('marks once the frame showing the page has been rendered, not before', () => {
    markFirstPaint('card')
    expect(marks('card')).toHaveLength(0)
    renderFrame()
    expect(marks('card')).toHaveLength(0) // the frame's callbacks run before it is painted
    vi.runAllTimers()
    expect(marks('card')).toHaveLength(1)
  })

  it('keeps the first paint when the page mounts again', () => {
    markFirstPaint('card')
    markFirstPaint('card') // a second mount before the first frame
    renderFrame()
    vi.runAllTimers()
    const first = marks('card')[0].startTime
    markFirstPaint('card') // back on the page later
    renderFrame()
    vi.runAllTimers()
    expect(marks('card')).toHaveLength(1)
    expect(marks('card')[0].startTime).toBe(first)
  })
})
