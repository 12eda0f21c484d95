import { shallowReactive } from 'vue'
import type { RouteLocationRaw } from 'vue-router'
import type { Book, DailyChallenge, DailyQuote } from '@/api/books'
import type { IndustryAnnouncement } from '@/api/industry'
import type { Profile, ProfileChanges, ProfileUser, WritingActivity } from '@/api/me'
import { failureText } from '@/errors'
import { webAddress } from '@/links/externalOpen'
import { NEW_BOOK_QUERY } from '@/router/params'
import type { DialogService } from '@/services/dialog'
import { runLoad } from '@/services/loadState'
import type { ToastService } from '@/services/toast'
import { clampGoal, DEFAULT_DAILY_GOAL } from './goal'
import { dropBook, patchBook, todayWords, WORKSPACE_ANNOUNCEMENTS, type BookChange } from './shelf'

/** Everything the workspace asks of the service and the frame; tests hand in fakes. */
export interface WorkspaceDeps {
  listMyBooks(): Promise<Book[]>
  listAnnouncements(perPage: number): Promise<IndustryAnnouncement[]>
  getDailyQuote(): Promise<DailyQuote | null>
  getDailyChallenge(): Promise<DailyChallenge | null>
  getMyProfile(): Promise<Profile | null>
  updateMyProfile(changes: ProfileChanges): Promise<ProfileUser | null>
  getWritingActivity(days: number): Promise<WritingActivity | null>
  /** Reads the user again; false once the service has refused the session. */
  refreshUser(): Promise<boolean>
  toast: ToastService
  dialog: DialogService
  navigate(to: RouteLocationRaw): unknown
  /** Opens a checked http(s) address in the system browser. */
  openExternal(address: string): Promise<void>
  now?: () => Date
}

const orFallback = <T>(promise: Promise<T>, fallback: T): Promise<T> => promise.catch(() => fallback)

export function createWorkspace(deps: WorkspaceDeps) {
  // Shallow: the shelf may hold thousands of books, and every list here is replaced, never edited in
  // place, so the banner's totals and the latest book read plain records, not a proxy per book.
  const state = shallowReactive({
    books: [] as Book[],
    announcements: [] as IndustryAnnouncement[],
    quote: null as DailyQuote | null,
    challenge: null as DailyChallenge | null,
    loading: false,
    /** The shelf's own load failed: the page shows the failure, not an empty shelf. */
    failure: '',
    goal: DEFAULT_DAILY_GOAL,
    today: 0,
    wizardOpen: false,
    importOpen: false,
    settingsOpen: false,
    settingsBook: null as Book | null,
    goalOpen: false,
    goalField: DEFAULT_DAILY_GOAL as number | null,
    goalSaving: false,
  })

  /** The shelf's failure is shown with "重试"; the three panels beside it fail on their own, as nothing. */
  async function loadShelf(): Promise<void> {
    const panels = Promise.all([
      orFallback(deps.listAnnouncements(WORKSPACE_ANNOUNCEMENTS), [] as IndustryAnnouncement[]),
      orFallback(deps.getDailyQuote(), null),
      orFallback(deps.getDailyChallenge(), null),
    ]).then(([announcements, quote, challenge]) => {
      state.announcements = announcements
      state.quote = quote
      state.challenge = challenge
    })
    const shelf = runLoad(state, async () => {
      state.books = await deps.listMyBooks()
    })
    await Promise.all([panels, shelf])
  }

  async function loadGoal(): Promise<void> {
    try {
      const goal = (await deps.getMyProfile())?.user?.daily_word_goal
      if (typeof goal === 'number') state.goal = goal
    } catch {
      /* the default goal stays */
    }
  }

  async function loadToday(): Promise<void> {
    try {
      state.today = todayWords(await deps.getWritingActivity(1), deps.now?.() ?? new Date())
    } catch {
      state.today = 0
    }
  }

  async function load(): Promise<void> {
    // A refused session has nothing to load; the page is on its way to sign-in.
    if (!(await deps.refreshUser())) return
    await Promise.all([loadShelf(), loadGoal(), loadToday()])
  }

  function openGoalDialog(): void {
    state.goalField = state.goal
    state.goalOpen = true
  }

  async function saveGoal(): Promise<void> {
    if (state.goalSaving) return
    const value = clampGoal(state.goalField)
    state.goalSaving = true
    try {
      await deps.updateMyProfile({ daily_word_goal: value })
      state.goal = value
      state.goalOpen = false
      deps.toast.success('已更新今日目标')
    } catch (error) {
      deps.toast.error(failureText('保存', error))
    } finally {
      state.goalSaving = false
    }
  }

  async function onBookCreated(book: Book): Promise<void> {
    await loadShelf()
    const choice = await deps.dialog.choose({
      title: `《${book.name}》已创建`,
      content: '要不要让Tuli用「人物构型 + 故事原型」帮你开个大纲？',
      positiveText: '✨ 让 AI 开大纲',
      negativeText: '我自己写',
    })
    if (choice === 'positive') deps.navigate({ name: 'aiOpenBook', query: { from_book: String(book.id) } })
    else if (choice === 'negative') {
      deps.navigate({ name: 'editor', params: { bookId: String(book.id) }, query: { [NEW_BOOK_QUERY]: '1' } })
    }
  }

  function openSettings(book: Book): void {
    state.settingsBook = book
    state.settingsOpen = true
  }

  function onBookUpdated(change: BookChange): void {
    state.books = patchBook(state.books, change)
  }

  /** Only an address that parses as http(s) leaves the app; anything else counts as none. */
  async function openAnnouncement(announcement: IndustryAnnouncement): Promise<void> {
    const address = webAddress(announcement.link)
    if (address) await deps.openExternal(address)
    else deps.navigate({ name: 'announcements' })
  }

  function onBookDeleted(id: number): void {
    state.books = dropBook(state.books, id)
  }

  return { state, load, loadShelf, openGoalDialog, saveGoal, onBookCreated, onImported: loadShelf, openSettings, onBookUpdated, onBookDeleted, openAnnouncement }
}

export type Workspace = ReturnType<typeof createWorkspace>
