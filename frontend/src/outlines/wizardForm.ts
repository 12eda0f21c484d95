import type { LocationQueryValue } from 'vue-router'
import type { OutlineChannel, OutlineMode, OutlineRequest, OutlineTargetWords, RecipeEntry } from '@/api/outline'

export const WIZARD_STEPS = ['思路', '基本信息', '挑配方', '生成'] as const
export const GENERATING_STEP = 3
export const MAX_CHOICES = 3
export const MAX_TITLE = 30
export const MAX_MAIN_LINE = 200

export const CHANNEL_CHIPS: readonly { value: OutlineChannel; label: string }[] = [
  { value: 1, label: '男频' },
  { value: 2, label: '女频' },
  { value: 3, label: '不限' },
]

export const TARGET_CHIPS: readonly { value: OutlineTargetWords; label: string }[] = [
  { value: 0, label: '不设目标' },
  { value: 100000, label: '10 万字' },
  { value: 300000, label: '30 万字' },
  { value: 1000000, label: '100 万字' },
]

export interface WizardForm {
  mode: OutlineMode
  name: string
  channel: OutlineChannel
  genre: string
  target_words: OutlineTargetWords
  character_ids: string[]
  archetype_ids: string[]
  main_line: string
}

export const emptyWizardForm = (): WizardForm => ({
  mode: 'character',
  name: '',
  channel: 1,
  genre: '',
  target_words: 0,
  character_ids: [],
  archetype_ids: [],
  main_line: '',
})

/** The book the wizard was opened for: digits only, and 0 is no book. */
export function fromBookOf(value: LocationQueryValue | LocationQueryValue[] | undefined): number | null {
  const raw = Array.isArray(value) ? value[0] : value
  if (typeof raw !== 'string' || !/^\d+$/.test(raw)) return null
  const id = Number(raw)
  return Number.isSafeInteger(id) && id > 0 ? id : null
}

const lensOf = (entry: RecipeEntry): string[] => (Array.isArray(entry.lens) && entry.lens.length ? entry.lens : ['both'])

/** Whether the readership filter shows an entry; it only hides, choices stay. */
export function isVisibleFor(entry: RecipeEntry, channel: OutlineChannel): boolean {
  if (channel === 3) return true
  const lens = lensOf(entry)
  return lens.includes('both') || lens.includes(channel === 1 ? 'male' : 'female')
}

export interface AudienceChip {
  label: '男频' | '女频'
  /** Colours come from the first lens value. */
  tone: 'male' | 'female'
}

export function audienceChip(entry: RecipeEntry): AudienceChip | null {
  const lens = Array.isArray(entry.lens) ? entry.lens : []
  if (!lens.length || lens.includes('both')) return null
  const label = lens.includes('female') ? '女频' : lens.includes('male') ? '男频' : null
  if (!label) return null
  return { label, tone: lens[0] === 'female' ? 'female' : 'male' }
}

/**
 * Toggles a choice. A fourth is refused; the limit counts choices hidden by the filter, which are still sent.
 * Answers the new list, or null when refused.
 */
export function toggleChoice(chosen: readonly string[], id: string, max = MAX_CHOICES): string[] | null {
  if (chosen.includes(id)) return chosen.filter((c) => c !== id)
  if (chosen.length >= max) return null
  return [...chosen, id]
}

export const limitWarning = (max = MAX_CHOICES) => `最多选 ${max} 个`

export function canAdvance(step: number, form: WizardForm): boolean {
  if (step === 0) return form.mode === 'character' || form.mode === 'event'
  if (step === 1) return form.name.trim() !== ''
  return false
}

export function canGenerate(form: WizardForm, generating: boolean): boolean {
  if (generating || !form.archetype_ids.length) return false
  if (form.mode === 'character') return form.character_ids.length > 0
  return form.main_line.trim() !== ''
}

export function buildOutlineRequest(form: WizardForm, bookId: number | null): OutlineRequest {
  const request: OutlineRequest = {
    archetype_ids: [...form.archetype_ids],
    character_ids: form.mode === 'character' ? [...form.character_ids] : [],
    extra: { title_hint: form.name.trim(), channel: form.channel, target_words: form.target_words, mode: form.mode },
  }
  if (form.genre) request.genre = form.genre
  if (form.mode === 'event') request.main_line = form.main_line.trim()
  if (bookId !== null) request.book_id = bookId
  return request
}

/** The lines shown while generating, lit as progress reaches 1, 2 and 3. */
export const PROGRESS_LINES = ['✓ 解析人物构型 / 故事原型', '✓ 设计 logline 和章节节拍', '✓ 生成角色卡 + 章节梗概'] as const
/** When each progress value is reached, counted from the start. */
export const PROGRESS_AT_MS = [0, 4_000, 12_000] as const
