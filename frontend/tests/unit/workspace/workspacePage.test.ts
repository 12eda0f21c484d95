import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { createRecordingToast } from '@/services/toast'
import { useAuthStore } from '@/stores/auth'
import { fakeService } from '../books/fakeAdapter'

const books = vi.hoisted(() => ({
  listMyBooks: vi.fn(),
  getDailyQuote: vi.fn(async () => null),
  getDailyChallenge: vi.fn(async () => null),
}))
const me = vi.hoisted(() => ({
  getMyProfile: vi.fn(async () => null),
  updateMyProfile: vi.fn(),
  getWritingActivity: vi.fn(async () => null),
}))
const chosen = vi.hoisted(() => ({ answer: 'negative' as 'positive' | 'negative' | null, asked: [] as string[] }))
const router = vi.hoisted(() => ({ push: vi.fn(), replace: vi.fn() }))

vi.mock('@/api/books', async (orig) => ({ ...(await orig<object>()), ...books }))
vi.mock('@/api/me', () => me)
vi.mock('@/api/industry', () => ({ listAnnouncements: vi.fn(async () => []) }))
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => createRecordingToast() }))
vi.mock('@/services/dialog', () => ({
  useDialogService: () => ({
    confirm: async () => true,
    alert: async () => undefined,
    choose: async (o: { title: string }) => (chosen.asked.push(o.title), chosen.answer),
  }),
}))
vi.mock('vue-router', () => ({ useRouter: () => router }))

import BookSettingsDialog from '@/components/bookshelf/BookSettingsDialog.vue'
import BookWizard from '@/components/bookshelf/BookWizard.vue'
import ImportWizard from '@/components/bookshelf/ImportWizard.vue'
import WorkspacePage from '@/pages/WorkspacePage.vue'

const shelf = () => [
  { id: 1, name: '雾港灯塔', words_count: 900, cover_image: '', updated_at: '2026-12-16T08:00:00Z' },
  { id: 2, name: '青石巷的春天', words_count: 300, cover_image: '', updated_at: '2026-12-15T08:00:00Z' },
]

// The dialogs' own forms are not under test here, only what the page does with their events.
const stub = (name: string) => defineComponent({ name, props: ['show', 'book'], emits: ['update:show', 'created', 'updated', 'deleted'], setup: () => () => h('div') })

async function mountPage() {
  const w = mount(WorkspacePage, {
    global: {
      stubs: { BookWizard: stub('BookWizard'), ImportWizard: stub('ImportWizard'), BookSettingsDialog: stub('BookSettingsDialog'), GoalDialog: true, NTooltip: false },
    },
  })
  await flushPromises()
  return w
}

const names = (w: Awaited<ReturnType<typeof mountPage>>) => w.findAll('.book-grid .book-card:not(.add-card) .book-name').map((n) => n.text())

const AUTHOR = { id: 1, name: '林墨', avatar: '', is_author: true, is_admin: false }
type UserReply = { status?: number; body?: unknown } | Error
let userReply: () => UserReply = () => ({ body: AUTHOR })

beforeEach(() => {
  localStorage.clear()
  localStorage.setItem('quillora_token', 't-ok')
  localStorage.setItem('quillora_user', JSON.stringify(AUTHOR))
  userReply = () => ({ body: AUTHOR })
  const svc = fakeService((req) => (req.url === '/api/v1/user' ? userReply() : { status: 404 }))
  setActivePinia(createPinia())
  books.listMyBooks.mockReset().mockImplementation(async () => shelf())
  router.push.mockReset()
  router.replace.mockReset()
  chosen.asked.length = 0
  return () => svc.restore()
})

describe('workspace page with its dialogs', () => {
  it('hands the chosen book to the settings dialog and patches or drops its card without reloading', async () => {
    const w = await mountPage()
    expect(names(w)).toEqual(['雾港灯塔', '青石巷的春天'])
    await w.findAll('.book-settings')[1]!.trigger('click')
    const settings = w.findComponent(BookSettingsDialog)
    expect(settings.props()).toMatchObject({ show: true, book: { id: 2 } })
    expect(router.push).not.toHaveBeenCalled()

    settings.vm.$emit('updated', { id: 2, name: '青石巷' })
    settings.vm.$emit('updated', { id: 1, cover_image: 'https://img/c.png' })
    await flushPromises()
    expect(names(w)).toEqual(['雾港灯塔', '青石巷'])
    expect(w.find('.book-grid .book-card img').attributes('src')).toBe('https://img/c.png')

    settings.vm.$emit('deleted', 1)
    await flushPromises()
    expect(names(w)).toEqual(['青石巷'])
    expect(w.find('.continue-name').text()).toBe('青石巷')
    expect(books.listMyBooks).toHaveBeenCalledTimes(1)
  })

  it('reloads the shelf after a creation, asks, and opens the editor on "我自己写"', async () => {
    const w = await mountPage()
    await w.find('.add-create').trigger('click')
    const wizard = w.findComponent(BookWizard)
    expect(wizard.props('show')).toBe(true)
    books.listMyBooks.mockImplementation(async () => [{ id: 9, name: '长安春雨', words_count: 0, cover_image: '', updated_at: '2026-12-16T09:00:00Z' }, ...shelf()])
    wizard.vm.$emit('created', { id: 9, name: '长安春雨' })
    await flushPromises()
    expect(names(w)[0]).toBe('长安春雨')
    expect(chosen.asked).toEqual(['《长安春雨》已创建'])
    expect(router.push).toHaveBeenCalledWith({ name: 'editor', params: { bookId: '9' }, query: { new_book: '1' } })
  })

  it('reloads the shelf after an import', async () => {
    const w = await mountPage()
    await w.find('.add-import').trigger('click')
    const importer = w.findComponent(ImportWizard)
    expect(importer.props('show')).toBe(true)
    importer.vm.$emit('created', 12)
    await flushPromises()
    expect(books.listMyBooks).toHaveBeenCalledTimes(2)
    expect(chosen.asked).toEqual([])
  })
})

describe('workspace page and the session check', () => {
  it.each([
    ['a refused token', () => ({ status: 401, body: { message: '未登录' } }), false],
    ['a cut connection', () => new Error('offline'), true],
    ['a 502', () => ({ status: 502 }), true],
  ])('after %s', async (_n, reply, kept) => {
    userReply = reply
    const w = await mountPage()
    const auth = useAuthStore()
    expect([auth.token, localStorage.getItem('quillora_token')]).toEqual(kept ? ['t-ok', 't-ok'] : [null, null])
    expect(router.replace.mock.calls).toEqual(kept ? [] : [[{ name: 'login' }]])
    // Signed in, the shelf still loads; signed out, nothing more goes out.
    expect(books.listMyBooks).toHaveBeenCalledTimes(kept ? 1 : 0)
    if (kept) expect(names(w)).toEqual(['雾港灯塔', '青石巷的春天'])
  })
})
