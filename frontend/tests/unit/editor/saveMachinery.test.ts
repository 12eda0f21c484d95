import { afterEach, describe, expect, it, vi } from 'vitest'
import { AutosaveTimer } from '@/editor/autosaveTimer'
import { localDraftStore, noteDraftStore, withMemoryFallback, type TextDraft } from '@/editor/drafts'
import { SaveQueue } from '@/editor/saveQueue'

function deferred() {
  let resolve!: () => void
  let reject!: (e: unknown) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

/** A queue over a fake service whose calls wait until the test answers them. */
function queueOver() {
  const text = { value: 'a', unsaved: true }
  const sent: { text: string; done: ReturnType<typeof deferred> }[] = []
  const queue = new SaveQueue<string>({
    run: async () => {
      const call = { text: text.value, done: deferred() }
      sent.push(call)
      await call.done.promise
      if (text.value === call.text) text.unsaved = false
    },
    stillWanted: () => text.unsaved,
    merge: (a, b) => `${a}+${b}`,
  })
  return { text, sent, queue }
}

const flush = () => new Promise((r) => setTimeout(r, 0))

describe('SaveQueue', () => {
  it('keeps one save in flight; the held follow-up sends the newest text once', async () => {
    const { text, sent, queue } = queueOver()
    void queue.request('x')
    text.value = 'ab'
    void queue.request('y')
    text.value = 'abc'
    void queue.request('z')
    expect(sent.map((c) => c.text)).toEqual(['a'])
    sent[0]!.done.resolve()
    await flush()
    expect(sent.map((c) => c.text)).toEqual(['a', 'abc'])
    sent[1]!.done.resolve()
    await queue.settled()
    expect(queue.busy).toBe(false)
    expect(text.unsaved).toBe(false)
  })

  it('drops the held save when nothing is unsaved by its turn', async () => {
    const { sent, queue } = queueOver()
    void queue.request('x')
    void queue.request('y')
    sent[0]!.done.resolve()
    await queue.settled()
    expect(sent).toHaveLength(1)
  })

  it('merges the requests that wait together', async () => {
    const seen: string[] = []
    const gate = deferred()
    const queue = new SaveQueue<string>({
      run: async (r) => {
        seen.push(r)
        if (seen.length === 1) await gate.promise
      },
      stillWanted: () => true,
      merge: (a, b) => `${a}+${b}`,
    })
    void queue.request('first')
    void queue.request('b')
    void queue.request('c')
    gate.resolve()
    await queue.settled()
    expect(seen).toEqual(['first', 'b+c'])
  })

  it('leaving after a failed save sends the text again, after the flight', async () => {
    const { text, sent, queue } = queueOver()
    void queue.request('x')
    text.value = 'ab'
    sent[0]!.done.reject(new Error('down'))
    const left = queue.leave(() => text.unsaved, 'leave')
    await flush()
    expect(sent.map((c) => c.text)).toEqual(['a', 'ab'])
    sent[1]!.done.resolve()
    await left
    expect(text.unsaved).toBe(false)
  })
})

describe('AutosaveTimer', () => {
  afterEach(() => vi.useRealTimers())

  it('fires once, the delay after the last restart; clear cancels', () => {
    vi.useFakeTimers()
    const fire = vi.fn()
    const timer = new AutosaveTimer(1000, fire)
    timer.restart()
    vi.advanceTimersByTime(900)
    timer.restart()
    vi.advanceTimersByTime(900)
    expect(fire).not.toHaveBeenCalled()
    vi.advanceTimersByTime(100)
    expect(fire).toHaveBeenCalledTimes(1)
    timer.restart()
    timer.clear()
    vi.advanceTimersByTime(5000)
    expect(fire).toHaveBeenCalledTimes(1)
    expect(timer.pending).toBe(false)
  })
})

describe('keyed draft stores', () => {
  const draft: TextDraft = { title: 't', content: 'c', saved_remote_at: null, stashed_at: '2031-01-01T00:00:00.000Z' }
  afterEach(() => localStorage.clear())

  it('keep the chapter key and JSON as stored drafts have them; notes have their own keys', () => {
    localDraftStore.write(5, draft)
    noteDraftStore.write(5, { ...draft, title: 'note' })
    noteDraftStore.writeUnanswered(5, [draft])
    expect(JSON.parse(localStorage.getItem('quillora_draft_5')!)).toEqual(draft)
    expect(JSON.parse(localStorage.getItem('quillora_note_draft_5')!).title).toBe('note')
    expect(localStorage.getItem('quillora_note_draft_5_unanswered')).not.toBeNull()
    expect(localDraftStore.read(5)).toEqual(draft)
    noteDraftStore.writeUnanswered(5, [])
    expect(localStorage.getItem('quillora_note_draft_5_unanswered')).toBeNull()
  })

  it('a refused write is held in memory and flushed once storage takes it', () => {
    let full = true
    const map = new Map<number, TextDraft>()
    const store = withMemoryFallback({
      read: (id: number) => map.get(id) ?? null,
      write: (id: number, d: TextDraft) => (full ? false : (map.set(id, d), true)),
      remove: (id: number) => void map.delete(id),
      readUnanswered: () => [],
      writeUnanswered: () => true,
    })
    expect(store.write(1, draft)).toBe(false)
    expect(store.read(1)).toEqual(draft)
    expect(store.holdsVolatile()).toBe(true)
    full = false
    store.flush()
    expect(map.get(1)).toEqual(draft)
    expect(store.holdsVolatile()).toBe(false)
  })
})
