import { AxiosError, type AxiosResponse } from 'axios'
import { describe, expect, it, vi } from 'vitest'
import type { Book } from '@/api/books'
import type { Choice, DialogService } from '@/services/dialog'
import { createRecordingToast } from '@/services/toast'
import { createWorkspace, type WorkspaceDeps } from '@/workspace/workspaceState'

const book = (id: number, name = `书${id}`) => ({ id, name, words_count: 100, updated_at: '', cover_image: '' }) as Book

function serviceError(status: number, message: string) {
  return new AxiosError(`HTTP ${status}`, 'ERR_BAD_RESPONSE', undefined, {}, { status, data: { code: status, message } } as AxiosResponse)
}

function fakes(overrides: Partial<WorkspaceDeps> = {}, choice: Choice = null) {
  const calls: string[] = []
  const toast = createRecordingToast()
  const asked: Parameters<DialogService['choose']>[0][] = []
  const dialog: DialogService = {
    confirm: async () => true,
    alert: async () => undefined,
    choose: async (options) => {
      asked.push(options)
      calls.push('choose')
      return choice
    },
    rich: async () => 'dismissed',
  }
  const navigate = vi.fn()
  const openExternal = vi.fn(async (_address: string) => undefined)
  const deps: WorkspaceDeps = {
    listMyBooks: async () => (calls.push('books'), [book(1), book(2)]),
    listAnnouncements: async (n) => (calls.push(`announcements:${n}`), []),
    getDailyQuote: async () => (calls.push('quote'), { content: '先写下第一行' }),
    getDailyChallenge: async () => (calls.push('challenge'), null),
    getMyProfile: async () => (calls.push('profile'), { user: { daily_word_goal: 1500 }, stats: {} }) as never,
    updateMyProfile: async (c) => (calls.push(`update:${JSON.stringify(c)}`), null),
    getWritingActivity: async (days) => {
      calls.push(`activity:${days}`)
      const d = new Date()
      const pad = (n: number) => String(n).padStart(2, '0')
      return { series: [{ date: `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`, words: 640 }] } as never
    },
    refreshUser: async () => (calls.push('refresh'), true),
    toast,
    dialog,
    navigate,
    openExternal,
    ...overrides,
  }
  return { deps, calls, toast, asked, navigate, openExternal }
}

describe('workspace state', () => {
  it('refreshes the user first, then loads the shelf, the goal and today at once', async () => {
    let release!: (held: boolean) => void
    const f = fakes({ refreshUser: () => new Promise<boolean>((r) => (release = r)) })
    const ws = createWorkspace(f.deps)
    const loading = ws.load()
    await Promise.resolve()
    expect(f.calls).toEqual([])
    release(true)
    await loading
    expect(new Set(f.calls)).toEqual(new Set(['books', 'announcements:8', 'quote', 'challenge', 'profile', 'activity:1']))
    expect(ws.state).toMatchObject({ goal: 1500, today: 640, loading: false, quote: { content: '先写下第一行' }, challenge: null })
    expect(ws.state.books.map((b) => b.id)).toEqual([1, 2])
  })

  it('lets each call fail on its own without a toast; only the shelf shows its failure, until a reload gets it', async () => {
    const boom = () => Promise.reject(new AxiosError('Network Error', 'ERR_NETWORK'))
    let shelfDown = true
    const f = fakes({ listMyBooks: async () => (shelfDown ? boom() : [book(4)]), listAnnouncements: boom, getMyProfile: boom, getWritingActivity: boom })
    const ws = createWorkspace(f.deps)
    await ws.load()
    expect(ws.state).toMatchObject({ books: [], failure: '网络连接失败，请检查网络', announcements: [], goal: 3000, today: 0, loading: false, quote: { content: '先写下第一行' } })
    expect(f.toast.shown).toEqual([])
    shelfDown = false
    await ws.loadShelf()
    expect(ws.state).toMatchObject({ failure: '', loading: false })
    expect(ws.state.books.map((b) => b.id)).toEqual([4])
  })

  it('takes a stored goal of 0, and keeps 3,000 when the profile has none', async () => {
    const zero = createWorkspace(fakes({ getMyProfile: async () => ({ user: { daily_word_goal: 0 } }) as never }).deps)
    await zero.load()
    expect(zero.state.goal).toBe(0)
    const none = createWorkspace(fakes({ getMyProfile: async () => ({ user: { daily_word_goal: null } }) as never }).deps)
    await none.load()
    expect(none.state.goal).toBe(3000)
  })

  it('saves the clamped goal, closes the dialog and says so', async () => {
    const f = fakes()
    const ws = createWorkspace(f.deps)
    ws.openGoalDialog()
    expect(ws.state.goalField).toBe(3000)
    ws.state.goalField = 60_000
    await ws.saveGoal()
    expect(f.calls).toContain('update:{"daily_word_goal":50000}')
    expect(ws.state).toMatchObject({ goal: 50_000, goalOpen: false, goalSaving: false })
    expect(f.toast.shown).toEqual([{ kind: 'success', text: '已更新今日目标' }])
  })

  it('keeps the dialog and the goal when saving fails, with the service message', async () => {
    const f = fakes({ updateMyProfile: () => Promise.reject(serviceError(500, '目标服务不可用')) })
    const ws = createWorkspace(f.deps)
    ws.openGoalDialog()
    ws.state.goalField = 800
    await ws.saveGoal()
    expect(ws.state).toMatchObject({ goal: 3000, goalOpen: true, goalSaving: false, goalField: 800 })
    expect(f.toast.shown).toEqual([{ kind: 'error', text: '保存失败：目标服务不可用' }])
  })

  it.each([
    ['positive', { name: 'aiOpenBook', query: { from_book: '7' } }],
    ['negative', { name: 'editor', params: { bookId: '7' }, query: { new_book: '1' } }],
    [null, null],
  ] as const)('after a creation reloads the shelf, then asks; answer %s', async (choice, target) => {
    const f = fakes({}, choice)
    const ws = createWorkspace(f.deps)
    await ws.onBookCreated(book(7, '长安春雨'))
    expect(f.calls.slice(-1)).toEqual(['choose'])
    expect(f.calls).toContain('books')
    expect(f.asked[0]).toEqual({
      title: '《长安春雨》已创建',
      content: '要不要让Tuli用「人物构型 + 故事原型」帮你开个大纲？',
      positiveText: '✨ 让 AI 开大纲',
      negativeText: '我自己写',
    })
    if (target) expect(f.navigate).toHaveBeenCalledWith(target)
    else expect(f.navigate).not.toHaveBeenCalled()
  })

  it('patches or drops a card without reloading the shelf', async () => {
    const f = fakes()
    const ws = createWorkspace(f.deps)
    await ws.loadShelf()
    f.calls.length = 0
    ws.openSettings(ws.state.books[0]!)
    expect(ws.state).toMatchObject({ settingsOpen: true, settingsBook: { id: 1 } })
    ws.onBookUpdated({ id: 1, cover_image: 'https://img/c.png' })
    ws.onBookUpdated({ id: 2, name: '改名' })
    expect(ws.state.books).toMatchObject([{ id: 1, name: '书1', cover_image: 'https://img/c.png' }, { id: 2, name: '改名', cover_image: '' }])
    ws.onBookDeleted(1)
    expect(ws.state.books.map((b) => b.id)).toEqual([2])
    expect(f.calls).toEqual([])
  })

  it.each([
    ['https://contest.example/a?b=1', 'https://contest.example/a?b=1'],
    ['  HTTP://contest.example/  ', 'HTTP://contest.example/'],
    ['javascript:alert(document.cookie)', null],
    ['JavaScript://%0aalert(1)', null],
    ['data:text/html,<script>1</script>', null],
    ['file:///etc/passwd', null],
    ['contest.example/no-scheme', null],
    ['', null],
    [undefined, null],
  ])('an announcement link %j opens %j, else the announcements page', async (link, opened) => {
    const f = fakes()
    const ws = createWorkspace(f.deps)
    await ws.openAnnouncement({ id: 1, title: '征文', is_expired: false, click_count: 0, link })
    if (opened) {
      expect(f.openExternal).toHaveBeenCalledWith(opened)
      expect(f.navigate).not.toHaveBeenCalled()
    } else {
      expect(f.openExternal).not.toHaveBeenCalled()
      expect(f.navigate).toHaveBeenCalledWith({ name: 'announcements' })
    }
  })
})
