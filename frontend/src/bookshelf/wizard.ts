import { reactive } from 'vue'
import { BOOK_GENRES, channelLabel, DEFAULT_BOOK_CHANNEL, type Book, type BookCreateFields } from '@/api/books'
import { answerLost, failureText } from '@/errors'
import type { ToastService } from '@/services/toast'
import { closingReset, DIALOG_RESET_DELAY_MS, type DialogTimers } from './closingReset'
import { shelfCheck, unknownOutcomeText } from './shelfCheck'

export const WIZARD_STEPS = [
  { key: 'basic', label: '基础' },
  { key: 'tags', label: '标签' },
  { key: 'pitch', label: '立意' },
  { key: 'confirm', label: '确认' },
] as const

export const WIZARD_KEYWORDS = [
  '热血', '爽文', '逆袭', '系统', '重生', '穿越', '修真', '修仙', '都市', '校园', '职场',
  '反派', '群像', '智斗', '权谋', '宫斗', '无敌', '种田', '萌宠', '日常', '末世', '机甲',
] as const

export const MAX_KEYWORDS = 5

export const WORD_TARGETS = [
  { value: 0, chip: '不设目标', line: '不设目标，按节奏写' },
  { value: 100_000, chip: '10 万字', line: '10万 = 签约门槛' },
  { value: 300_000, chip: '30 万字', line: '30万 = 站内推荐线' },
  { value: 1_000_000, chip: '100 万字', line: '100万 = 长篇成熟' },
  { value: 2_000_000, chip: '200 万字', line: '200万 = 大长篇' },
] as const

export const WIZARD_RESET_DELAY_MS = DIALOG_RESET_DELAY_MS

export interface WizardForm {
  name: string
  type: number
  category_id: number | null
  keywords: string[]
  target_words: number
  one_liner: string
  intro: string
}

export const emptyWizardForm = (): WizardForm => ({
  name: '',
  type: DEFAULT_BOOK_CHANNEL,
  category_id: null,
  keywords: [],
  target_words: 0,
  one_liner: '',
  intro: '',
})

/** Only the first step has a condition: a name that is not blank. */
export const stepValid = (step: number, form: WizardForm): boolean => step !== 0 || form.name.trim() !== ''

/** The keywords after a click on one chip; null when it would be one too many. */
export function toggleKeyword(keywords: readonly string[], keyword: string): string[] | null {
  if (keywords.includes(keyword)) return keywords.filter((k) => k !== keyword)
  if (keywords.length >= MAX_KEYWORDS) return null
  return [...keywords, keyword]
}

/** The create body: each optional field only when it holds a value (a target of 0 counts as none). */
export function createFields(form: WizardForm): BookCreateFields {
  const fields: BookCreateFields = { name: form.name.trim(), type: form.type }
  const intro = form.intro.trim()
  const oneLiner = form.one_liner.trim()
  if (intro) fields.intro = intro
  if (form.category_id !== null) fields.category_id = form.category_id
  if (form.target_words !== 0) fields.target_words = form.target_words
  if (form.keywords.length > 0) fields.keywords = [...form.keywords]
  if (oneLiner) fields.one_liner = oneLiner
  return fields
}

export const targetText = (target: number): string => (target ? `${Math.floor(target / 10_000)} 万字` : '不设')

export interface ConfirmRow {
  key: string
  label: string
  value: string
}

export function confirmRows(form: WizardForm): ConfirmRow[] {
  const genre = BOOK_GENRES.find((g) => g.id === form.category_id)?.label
  const rows: ConfirmRow[] = [
    { key: 'name', label: '作品名', value: form.name.trim() },
    { key: 'channel', label: '频道 · 题材', value: `${channelLabel(form.type) || '未选'} · ${genre ?? '未选'}` },
    { key: 'keywords', label: '关键词', value: form.keywords.length ? form.keywords.join(' · ') : '—' },
    { key: 'target', label: '字数目标', value: targetText(form.target_words) },
  ]
  if (form.one_liner.trim()) rows.push({ key: 'one_liner', label: '一句话', value: form.one_liner.trim() })
  if (form.intro.trim()) rows.push({ key: 'intro', label: '简介', value: form.intro.trim() })
  return rows
}

export interface WizardDeps extends DialogTimers {
  createBook(fields: BookCreateFields): Promise<Book>
  /** The shelf, read before a create and after one whose answer may hide a made book. */
  listMyBooks(): Promise<Book[]>
  toast: ToastService
  created(book: Book): void
  /** The outcome stayed unknown: a book may appear later, so the opener reads its shelf again. */
  unsure?(): void
  close(): void
}

export function createBookWizard(deps: WizardDeps) {
  const state = reactive({ form: emptyWizardForm(), step: 0, creating: false })
  const reset = closingReset(() => {
    state.form = emptyWizardForm()
    state.step = 0
  }, deps, WIZARD_RESET_DELAY_MS)
  const resetNow = reset.now

  /** Closing empties the form after the animation; reopening before that empties it at once instead. */
  const showChanged = reset.showChanged

  function requestClose(): void {
    if (!state.creating) deps.close()
  }

  function next(): void {
    if (state.step < WIZARD_STEPS.length - 1 && stepValid(state.step, state.form)) state.step++
  }
  function back(): void {
    if (!state.creating && state.step > 0) state.step--
  }

  function toggle(keyword: string): void {
    const keywords = toggleKeyword(state.form.keywords, keyword)
    if (keywords === null) deps.toast.warning(`最多 ${MAX_KEYWORDS} 个关键词`)
    else state.form.keywords = keywords
  }

  const shelf = shelfCheck(deps)
  /** A create whose outcome stayed unknown: its name and the shelf from before it, checked before the next one. */
  let unsettled: { name: string; before: Set<number> | null } | null = null

  function made(book: Book): void {
    unsettled = null
    deps.toast.success(`已创建《${book.name}》`)
    deps.created(book)
    state.creating = false
    deps.close()
    resetNow()
  }

  /**
   * A failure that may hide a made book (no answer, a 5xx, a garbled answer) is checked against the shelf:
   * the book found there is the success. Only a book not found leaves the retry to the author, and that
   * retry first looks once more for the book of the earlier try.
   */
  async function create(): Promise<void> {
    if (state.creating || !stepValid(0, state.form)) return
    state.creating = true
    const name = state.form.name.trim()
    const earlier = unsettled
    try {
      const landed = earlier ? await shelf.madeSince(earlier.name, earlier.before, 1) : null
      if (landed) return made(landed)
      const before = earlier?.before ?? (await shelf.idsBefore())
      try {
        made(await deps.createBook(createFields(state.form)))
      } catch (error) {
        if (!answerLost(error)) return void deps.toast.error(failureText('创建', error))
        const found = await shelf.madeSince(name, before)
        if (found) return made(found)
        unsettled = earlier ?? { name, before }
        deps.toast.warning(unknownOutcomeText('创建', error))
        deps.unsure?.()
      }
    } finally {
      state.creating = false
    }
  }

  function dispose(): void {
    reset.cancel()
  }

  return { state, showChanged, requestClose, next, back, toggle, create, dispose }
}

export type BookWizardController = ReturnType<typeof createBookWizard>
