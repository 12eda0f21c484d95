import { describe, expect, it, vi } from 'vitest'
import { AxiosError } from 'axios'
import type { Book } from '@/api/books'
import type { BookStructure } from '@/api/chapters'
import type { CustomNotebook } from '@/api/customNotebooks'
import { createHubActions, ESSAY_NOTEBOOK, loadRecentChapters, relativeWhen } from '@/create/hub'
import { AuthorError } from '@/errors'
import { createRecordingToast } from '@/services/toast'

const book = (id: number) => ({ id, name: `书${id}` }) as Book
const structure = (bookId: number, chapters: [number, string | undefined][], loose: [number, string][] = []): BookStructure => ({
  book: { id: bookId, name: `书${bookId}`, words_count: 0 },
  volumes: [
    { id: 0, name: '未分卷', chapters: loose.map(([id, at]) => ({ id, name: `章${id}`, words_count: 10, updated_at: at })) },
    { id: 1, name: '卷一', chapters: chapters.map(([id, at]) => ({ id, name: `章${id}`, words_count: 10, updated_at: at as string })) },
  ],
})

describe('recent chapters', () => {
  it('asks the first five of seven books, sorts latest first with missing times last, and keeps ties in order', async () => {
    const asked: number[] = []
    const structures: Record<number, BookStructure> = {
      1: structure(1, [[11, '2026-03-01T10:00:00.000Z'], [12, undefined]], [[10, '2026-03-05T08:00:00.000Z']]),
      2: structure(2, [[21, '2026-03-01T10:00:00.000Z'], [22, '2026-03-04T10:00:00.000Z']]),
      4: structure(4, [[41, '2026-03-01T10:00:00.000Z']]),
      5: structure(5, [[51, '2026-02-01T10:00:00.000Z'], [52, '2026-01-01T10:00:00.000Z']]),
      6: structure(6, [[61, '2026-12-31T10:00:00.000Z']]),
    }
    const recent = await loadRecentChapters({
      listMyBooks: async () => [1, 2, 3, 4, 5, 6, 7].map(book),
      getBookStructure: async (id) => {
        asked.push(id)
        if (id === 3) throw new Error('gone')
        return structures[id]!
      },
    })
    expect(asked).toEqual([1, 2, 3, 4, 5])
    expect(recent.map((c) => c.id)).toEqual([10, 22, 11, 21, 41, 51])
    expect(recent[0]).toEqual({ id: 10, name: '章10', book_id: 1, book_name: '书1', words_count: 10, updated_at: '2026-03-05T08:00:00.000Z' })

    const withMissing = await loadRecentChapters({ listMyBooks: async () => [book(1)], getBookStructure: async () => structures[1]! })
    expect(withMissing.map((c) => c.id)).toEqual([10, 11, 12])
    // A failed shelf is not an empty one: the page shows the failure.
    const offline = new Error('offline')
    await expect(loadRecentChapters({ listMyBooks: async () => Promise.reject(offline), getBookStructure: async () => structures[1]! })).rejects.toBe(offline)
  })

  it.each([
    [undefined, '未知'],
    ['', '未知'],
    ['2026-03-15T11:59:30', '刚刚'],
    ['2026-03-15T11:01:00', '59 分钟前'],
    ['2026-03-14T12:30:00', '23 小时前'],
    ['2026-03-08T12:30:00', '6 天前'],
    ['2026-03-07T12:00:00', '3-7'],
  ])('shows %s as %s', (iso, text) => {
    expect(relativeWhen(iso, new Date('2026-03-15T12:00:00').getTime())).toBe(text)
  })
})

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((res) => (resolve = res))
  return { promise, resolve }
}

describe('hub actions', () => {
  const nb = (id: number, name: string) => ({ id, name, notes_count: 0, updated_at: '' }) as CustomNotebook

  it('saves a trimmed quick note alone, closes on success, keeps the text on failure', async () => {
    const sent: unknown[] = []
    let fail = false
    const toast = createRecordingToast()
    const actions = createHubActions({
      api: {
        createQuickNote: async (f) => {
          sent.push(f)
          if (fail) throw new AxiosError('HTTP 422', 'ERR_BAD_RESPONSE', undefined, {}, { data: { message: '太长了' }, status: 422, statusText: '', headers: {}, config: {} as never })
          return { id: 1, content: f.content, book_id: null, pinned_at: null, created_at: '' }
        },
        listCustomNotebooks: async () => [],
        createCustomNotebook: async () => nb(1, '随笔'),
      },
      toast,
      openNotebook: () => undefined,
    })
    const spaces = { text: '   \n ', saving: false }
    expect(await actions.saveQuickNote(spaces)).toBe(false)
    expect(sent).toEqual([])

    const note = { text: ' 灵感 ', saving: false }
    expect(await actions.saveQuickNote(note)).toBe(true)
    expect(sent).toEqual([{ content: '灵感' }])
    expect(note).toEqual({ text: '', saving: false })
    expect(toast.shown).toEqual([{ kind: 'success', text: '已保存到闪念' }])

    fail = true
    const kept = { text: '再来', saving: false }
    expect(await actions.saveQuickNote(kept)).toBe(false)
    expect(kept).toEqual({ text: '再来', saving: false })
    expect(toast.shown[1]).toEqual({ kind: 'error', text: '保存失败：太长了' })
  })

  it('opens the notebook named exactly 随笔, creating it once even for two quick clicks', async () => {
    const notebooks = [nb(3, '随笔 '), nb(4, '散文')]
    const created = deferred<CustomNotebook>()
    const opened: number[] = []
    let creates = 0
    const toast = createRecordingToast()
    const actions = createHubActions({
      api: {
        createQuickNote: async () => Promise.reject(new Error('unused')),
        listCustomNotebooks: async () => [...notebooks],
        createCustomNotebook: (fields) => {
          creates++
          expect(fields).toEqual(ESSAY_NOTEBOOK)
          return created.promise
        },
      },
      toast,
      openNotebook: (id) => opened.push(id),
    })
    const first = actions.openEssayNotebook()
    const second = actions.openEssayNotebook()
    await second
    created.resolve(nb(9, '随笔'))
    await first
    expect([creates, opened]).toEqual([1, [9]])

    notebooks.push(nb(9, '随笔'))
    await actions.openEssayNotebook()
    expect([creates, opened]).toEqual([1, [9, 9]])
    expect(toast.shown).toEqual([])
  })

  it.each([
    ['before the list answered: nothing is made', 'list', 0],
    ['while the create ran', 'create', 1],
    ['while a failing create ran', 'fail', 1],
  ] as const)('left %s, and nothing is opened or said', async (_n, when, made) => {
    const list = deferred<CustomNotebook[]>()
    const create = deferred<void>()
    const opened: number[] = []
    let creates = 0
    const toast = createRecordingToast()
    const actions = createHubActions({
      api: {
        createQuickNote: async () => Promise.reject(new Error('unused')),
        listCustomNotebooks: () => (when === 'list' ? list.promise : Promise.resolve([])),
        createCustomNotebook: async () => {
          creates++
          await create.promise
          if (when === 'fail') throw new AuthorError('满了')
          return nb(9, '随笔')
        },
      },
      toast,
      openNotebook: (id) => opened.push(id),
    })
    const running = actions.openEssayNotebook()
    if (when !== 'list') await vi.waitFor(() => expect(creates).toBe(1))
    actions.dispose()
    list.resolve([])
    create.resolve()
    await running
    expect([creates, opened, toast.shown]).toEqual([made, [], []])
  })

  it('a create whose answer was lost takes the notebook it made instead of making another', async () => {
    const notebooks: CustomNotebook[] = []
    const opened: number[] = []
    let creates = 0
    const actions = createHubActions({
      api: {
        createQuickNote: async () => Promise.reject(new Error('unused')),
        listCustomNotebooks: async () => [...notebooks],
        createCustomNotebook: async () => {
          creates++
          notebooks.push(nb(5, '随笔'))
          throw new AxiosError('HTTP 504', 'ERR_BAD_RESPONSE', undefined, {}, { data: null, status: 504, statusText: '', headers: {}, config: {} as never })
        },
      },
      toast: createRecordingToast(),
      openNotebook: (id) => opened.push(id),
    })
    await actions.openEssayNotebook()
    expect([creates, opened]).toEqual([1, [5]])
  })
})
