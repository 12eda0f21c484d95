import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError } from 'axios'
import type { DraftStore } from '@/editor/drafts'
import type { Topic } from '@/api/practice'
import { createRecordingToast } from '@/services/toast'
import { createWritePageSession, emptyWritePageState, practiceDraftStore, STORAGE_WARNING, type PracticeDraft, type WritePageApi } from '@/practice/writePage'

const BODY = '字'.repeat(30)

function memoryStore(refuse = false) {
  const map = new Map<string, PracticeDraft>()
  const store: DraftStore<string, PracticeDraft> = {
    read: (k) => map.get(k) ?? null,
    write: (k, d) => {
      if (refuse) return false
      map.set(k, { ...d })
      return true
    },
    remove: (k) => void map.delete(k),
    readUnanswered: () => [],
    writeUnanswered: () => true,
  }
  return { map, store }
}

function fakeApi(overrides: Partial<WritePageApi> = {}) {
  const works: Topic[] = []
  const api: WritePageApi = {
    getActivePractice: vi.fn(async () => ({ practice: { id: 31, title: '冬至', participants_count: 0, topics_count: 0 }, practice_info: { name: '诗歌', url: 'poem', description: '' } })),
    getPracticeQuestion: vi.fn(async (id: number) => ({ id, difficulty: 1, content: '题' })),
    submitPractice: vi.fn(async (_id, s) => {
      const topic = { id: 900 + works.length, title: s.title, body: s.body } as Topic
      works.unshift(topic)
      return topic
    }),
    listMyTopics: vi.fn(async () => ({ items: [...works], total: works.length })),
    ...overrides,
  }
  return { api, works }
}

function session(opts: { practiceId?: number; questionId?: number | null; refuse?: boolean; api?: WritePageApi; mem?: ReturnType<typeof memoryStore>; answer?: boolean } = {}) {
  const state = emptyWritePageState(opts.practiceId ?? 31, opts.questionId ?? null, 'poem')
  const toast = createRecordingToast()
  const opened = vi.fn()
  const openPeriod = vi.fn()
  const ask = vi.fn(async () => opts.answer ?? true)
  const mem = opts.mem ?? memoryStore(opts.refuse)
  const api = opts.api ?? fakeApi().api
  const s = createWritePageSession(state, { toast, opened, api, drafts: mem.store, ask, openPeriod, now: () => new Date(2026, 0, 5, 9, 7) })
  return { state, toast, opened, openPeriod, ask, mem, api, s }
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('practice writing session', () => {
  it('writes every change at once, the title alone too, and shows the status a second after the last', async () => {
    const { state, s, mem } = session()
    await s.load()
    state.title = '初雪'
    s.changed()
    expect(mem.map.get('practice-draft:31:na')).toEqual({ title: '初雪', body: '' })
    vi.advanceTimersByTime(900)
    state.body = '雪'
    s.changed()
    expect(mem.map.get('practice-draft:31:na')).toEqual({ title: '初雪', body: '雪' })
    vi.advanceTimersByTime(999)
    expect(state.status).toBe('')
    vi.advanceTimersByTime(1)
    expect(state.status).toBe('草稿已存 · 09:07')
  })

  it('restores its own draft only, and shows the chosen period alone', async () => {
    const { state, s, mem, api } = session({ questionId: 5 })
    mem.map.set('practice-draft:31:5', { title: '', body: '旧稿' })
    mem.map.set('practice-draft:31:na', { title: '别的', body: '别的' })
    await s.load()
    expect([state.title, state.body, state.status]).toEqual(['', '旧稿', '已恢复上次草稿'])
    expect(api.getPracticeQuestion).toHaveBeenCalledWith(5)

    const other = session({ practiceId: 77 })
    await other.s.load()
    expect(other.state.period).toBeNull()
    expect(other.state.info?.name).toBe('诗歌')
  })

  it('warns once when the storage refuses, and the text still goes out', async () => {
    const { state, s, toast, opened, api } = session({ refuse: true })
    await s.load()
    state.title = '题'
    s.changed()
    state.body = BODY
    s.changed()
    vi.advanceTimersByTime(1000)
    expect(state.status).toBe('')
    expect(toast.shown).toEqual([{ kind: 'warning', text: STORAGE_WARNING }])
    expect(s.holdsVolatile()).toBe(true)
    await s.submit()
    expect(api.submitPractice).toHaveBeenCalledWith(31, { title: '题', body: BODY })
    expect(opened).toHaveBeenCalledTimes(1)
  })

  it('removes the draft after a success only when it holds what was sent, and sends the question', async () => {
    const { state, s, mem, opened, api, toast } = session({ questionId: 5 })
    await s.load()
    state.title = ' 题 '
    state.body = ` ${BODY} `
    s.changed()
    let release: () => void = () => undefined
    ;(api.submitPractice as ReturnType<typeof vi.fn>).mockImplementationOnce(
      (_id: number, sent: { title: string }) => new Promise((r) => (release = () => r({ id: 5, title: sent.title } as Topic))),
    )
    const sending = s.submit()
    await vi.advanceTimersByTimeAsync(0)
    expect(state.submitting).toBe(true)
    // A write that sneaks in while sending (another tab of the same draft) is not removed.
    mem.map.set('practice-draft:31:5', { title: ' 题 ', body: `${BODY}更多` })
    release()
    await sending
    expect(mem.map.has('practice-draft:31:5')).toBe(true)
    expect(api.submitPractice).toHaveBeenCalledWith(31, { title: '题', body: BODY, question_id: 5 })
    expect(opened).toHaveBeenCalledWith(expect.objectContaining({ id: 5 }))
    expect(toast.shown.at(-1)).toEqual({ kind: 'success', text: '提交成功' })

    const again = session()
    await again.s.load()
    again.state.title = '题'
    again.state.body = BODY
    again.s.changed()
    await again.s.submit()
    expect(again.mem.map.size).toBe(0)
    vi.advanceTimersByTime(2000)
    expect(again.state.status).toBe('')
  })

  it('treats a lost answer as sent when the work turned up, and as failed when it did not', async () => {
    const lost = new AxiosError('Network Error', 'ERR_NETWORK')
    const fake = fakeApi()
    const commitThenLose = vi.fn(async (id: number, s: { title: string; body: string }) => {
      await fake.api.submitPractice.call(null, id, s)
      throw lost
    })
    const { state, s, opened, mem, toast } = session({ api: { ...fake.api, submitPractice: commitThenLose } })
    await s.load()
    state.title = '题'
    state.body = BODY
    s.changed()
    await s.submit()
    expect(opened).toHaveBeenCalledWith(expect.objectContaining({ title: '题' }))
    expect(mem.map.size).toBe(0)
    expect(toast.shown.at(-1)?.text).toBe('提交成功')

    const never = session({ api: { ...fakeApi().api, submitPractice: vi.fn(async () => Promise.reject(lost)) } })
    await never.s.load()
    never.state.title = '题'
    never.state.body = BODY
    never.s.changed()
    await never.s.submit()
    expect(never.opened).not.toHaveBeenCalled()
    expect(never.toast.shown.at(-1)).toEqual({ kind: 'error', text: '提交失败：网络连接失败，请检查网络' })
    expect(never.mem.map.get('practice-draft:31:na')).toEqual({ title: '题', body: BODY })
    expect(never.state.submitting).toBe(false)
  })

  it('sends nothing before it is ready, and nothing for a route without a period', async () => {
    const { state, s, api } = session()
    await s.load()
    state.title = '   '
    state.body = BODY
    await s.submit()
    state.title = '题'
    state.body = `${'字'.repeat(29)}\u3000 `
    await s.submit()
    expect(api.submitPractice).not.toHaveBeenCalled()
    const none = session({ practiceId: 0 })
    await none.s.load()
    expect(none.api.getActivePractice).not.toHaveBeenCalled()
    expect(none.state.loading).toBe(false)
  })

  it('keeps the stored draft as exactly {title, body} and reads a broken one as none', () => {
    localStorage.setItem('practice-draft:8:na', '{"title":')
    expect(practiceDraftStore.read('practice-draft:8:na')).toBeNull()
    practiceDraftStore.write('practice-draft:8:na', { title: 't', body: 'b' })
    expect(localStorage.getItem('practice-draft:8:na')).toBe('{"title":"t","body":"b"}')
    localStorage.setItem('practice-draft:8:na', '{"body":"只有正文"}')
    expect(practiceDraftStore.read('practice-draft:8:na')).toEqual({ title: '', body: '只有正文' })
    localStorage.clear()
  })

  describe('a draft written past its period\'s close', () => {
    const closed = () => new AxiosError('422', 'ERR_BAD_REQUEST', undefined, undefined, { status: 422, data: { message: '本期练习已截止，请换一期再写' } } as never)
    const apiWithNext = () =>
      fakeApi({
        submitPractice: vi.fn(async () => Promise.reject(closed())),
        getActivePractice: vi.fn(async () => ({ practice: { id: 40, title: '小寒', participants_count: 0, topics_count: 0 }, practice_info: { name: '诗歌', url: 'poem', description: '' } })),
      }).api

    it.each([
      ['storage working', false],
      ['storage full', true],
    ])('is offered to the running period on the refusal and arrives there whole (%s)', async (_, refuse) => {
      const api = apiWithNext()
      const mem = memoryStore(refuse)
      const old = session({ api, mem })
      await old.s.load()
      old.state.title = '冬夜'
      old.state.body = BODY
      old.s.changed()
      await old.s.submit()
      expect(old.toast.shown.at(-1)).toEqual({ kind: 'error', text: '提交失败：本期练习已截止，请换一期再写' })
      expect(old.ask).toHaveBeenCalledWith(expect.objectContaining({ title: '本期练习已截止', positiveText: '带到当前一期' }))
      expect(old.openPeriod).toHaveBeenCalledWith(40)
      expect(mem.map.has(old.s.draftKey)).toBe(false)
      expect(old.s.holdsVolatile()).toBe(false)

      const next = session({ practiceId: 40, api, mem })
      await next.s.load()
      expect([next.state.title, next.state.body]).toEqual(['冬夜', BODY])
    })

    it('stays under its own period when the author keeps it, and joins a draft the new period holds', async () => {
      const api = apiWithNext()
      const mem = memoryStore()
      const kept = session({ api, mem, answer: false })
      await kept.s.load()
      kept.state.title = '冬夜'
      kept.state.body = BODY
      kept.s.changed()
      await kept.s.submit()
      expect(kept.openPeriod).not.toHaveBeenCalled()
      expect(mem.map.get(kept.s.draftKey)).toEqual({ title: '冬夜', body: BODY })

      mem.map.set('practice-draft:40:na', { title: '', body: '新一期写的开头' })
      const carried = session({ api, mem })
      await carried.s.load()
      await carried.s.submit()
      const next = session({ practiceId: 40, api, mem })
      await next.s.load()
      expect([next.state.title, next.state.body]).toEqual(['冬夜', `新一期写的开头\n\n${BODY}`])
    })
  })
})
