import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { STORAGE_WARNING } from '@/editor/chapterSession'
import { makeSession } from './fakes'

// Edits within the draft delay share one draft write; everything that reads drafts, saves, switches
// or leaves writes the pending one first, so no text is ever outside both the editor and its draft.

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2031-05-01T09:00:00.000Z'))
})
afterEach(() => {
  vi.useRealTimers()
})

async function opened(options: { full?: boolean } = {}) {
  const t = makeSession({ draftDelayMs: 500, ...options })
  await t.session.start(7, 1)
  const writes = vi.spyOn(t.drafts, 'write')
  return { ...t, writes }
}

describe('deferred draft writes', () => {
  it('writes the first edit at once, then the edits of each delay together, never more than a delay late', async () => {
    const t = await opened()
    t.type('海')
    expect(t.writes).toHaveBeenCalledOnce()
    await vi.advanceTimersByTimeAsync(200)
    t.type('风')
    t.type('起')
    expect(t.writes).toHaveBeenCalledOnce()
    await vi.advanceTimersByTimeAsync(300)
    expect(t.writes).toHaveBeenCalledTimes(2)
    expect(t.drafts.read(1)).toMatchObject({ content: '雾很大。海风起' })
    // Steady typing does not push the write back.
    for (let i = 0; i < 5; i++) {
      t.type('雨')
      await vi.advanceTimersByTimeAsync(120)
    }
    expect(t.writes).toHaveBeenCalledTimes(3)
    expect(t.drafts.read(1)).toMatchObject({ content: '雾很大。海风起雨雨雨雨雨' })
  })

  it('after a failed save every edit is written at once', async () => {
    const t = await opened()
    t.type('海')
    t.service.nextFailures.push(new Error('offline'))
    await t.session.saveChapter(true)
    expect(t.s.saveState).toBe('error')
    const before = t.writes.mock.calls.length
    t.type('风')
    expect(t.writes.mock.calls.length).toBe(before + 1)
    expect(t.drafts.read(1)).toMatchObject({ content: '雾很大。海风' })
  })

  it.each<[string, (t: Awaited<ReturnType<typeof opened>>) => unknown]>([
    ['the page going away', (t) => t.session.flushDrafts()],
    ['the unload question', (t) => t.session.hasUnprotectedWork()],
    ['a chapter switch', (t) => t.session.openChapter(2)],
    ['a save', (t) => t.session.saveChapter(true)],
    ['the chapter deleted', (t) => t.session.forgetChapter(1)],
  ])('%s writes the pending draft first', async (_name, act) => {
    const t = await opened()
    t.service.state.hold = true
    t.type('海')
    t.type('风')
    expect(t.writes).toHaveBeenCalledOnce()
    void act(t)
    expect(t.writes).toHaveBeenCalledTimes(2)
    expect(t.writes.mock.calls[1]![0]).toBe(1)
    expect(t.writes.mock.calls[1]![1]).toMatchObject({ content: '雾很大。海风' })
  })

  it('text typed during a save stays in its draft on the new stamp', async () => {
    const t = await opened()
    t.type('海')
    t.service.state.hold = true
    const saving = t.session.saveChapter(true)
    t.type('风')
    t.type('起')
    t.service.release('update')
    await saving
    expect(t.drafts.read(1)).toMatchObject({ content: '雾很大。海风起', saved_remote_at: t.s.stamp })
  })

  it('still warns once when storage refuses, and keeps the text for the unload question', async () => {
    const t = await opened({ full: true })
    t.type('海')
    await vi.advanceTimersByTimeAsync(500)
    t.type('风')
    expect(t.session.hasUnprotectedWork()).toBe(true)
    expect(t.toast.shown.filter((m) => m.text === STORAGE_WARNING)).toHaveLength(1)
  })
})
