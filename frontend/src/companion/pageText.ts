import type { AiBotAttachmentType, AiBotReference, AiBotReferences } from '@/api/aiBot'

export type PickerKind = 'book' | 'chapter' | 'custom_note' | 'quick_note'

export interface PickedResource {
  type: PickerKind
  id: number
  name: string
}

export const MAX_ATTACHMENTS = 6

export const PICKER_KINDS: { kind: PickerKind; label: string; list: keyof AiBotReferences }[] = [
  { kind: 'book', label: '作品', list: 'books' },
  { kind: 'chapter', label: '章节', list: 'chapters' },
  { kind: 'custom_note', label: '笔记', list: 'custom_notes' },
  { kind: 'quick_note', label: '闪念', list: 'quick_notes' },
]

export const kindLabel = (kind: AiBotAttachmentType | string) => PICKER_KINDS.find((k) => k.kind === kind)?.label ?? kind

/** The text that goes to the service: the attachments as a quotation line above the author's words. */
export function composeMessage(text: string, picked: readonly PickedResource[]): string {
  if (!picked.length) return text
  const quoted = picked.map((p) => `${kindLabel(p.type)}「${p.name}」`).join('、')
  return `> 📎 引用：${quoted}\n\n${text}`
}

/** Each kind's resources whose name or subtitle holds the search text, case-insensitively. */
export function filterReferences(refs: AiBotReferences, search: string): AiBotReferences {
  const needle = search.trim().toLowerCase()
  const keep = (list: AiBotReference[]) =>
    needle ? list.filter((r) => String(r.name ?? '').toLowerCase().includes(needle) || String(r.sub ?? '').toLowerCase().includes(needle)) : list
  return { books: keep(refs.books), chapters: keep(refs.chapters), custom_notes: keep(refs.custom_notes), quick_notes: keep(refs.quick_notes) }
}

const MINUTE = 60_000
const HOUR = 60 * MINUTE
const DAY = 24 * HOUR

/** How long ago, as the side list shows it; a week or older as month/day. */
export function relativeTime(iso: string | null | undefined, now: number): string {
  if (!iso) return ''
  const at = new Date(iso)
  const time = at.getTime()
  if (Number.isNaN(time)) return ''
  const ago = Math.max(0, now - time)
  if (ago < MINUTE) return '刚刚'
  if (ago < HOUR) return `${Math.floor(ago / MINUTE)}分钟前`
  if (ago < DAY) return `${Math.floor(ago / HOUR)}小时前`
  if (ago < 7 * DAY) return `${Math.floor(ago / DAY)}天前`
  return `${at.getMonth() + 1}/${at.getDate()}`
}

/** A message's time as HH:MM. */
export function clockTime(iso: string | null | undefined): string {
  if (!iso) return ''
  const at = new Date(iso)
  if (Number.isNaN(at.getTime())) return ''
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(at.getHours())}:${two(at.getMinutes())}`
}

/**
 * An "@" the author just typed opens the picker and is taken out of the text: the input with it
 * removed and where the caret goes. Deleting, pasting or composing text that leaves an "@" behind
 * opens nothing (null), so the author's own "@" stays.
 */
export function atTyped(
  event: Pick<InputEvent, 'inputType' | 'data' | 'isComposing'>,
  composing: boolean,
  text: string,
  caret: number,
): { text: string; caret: number } | null {
  if (composing || event.isComposing || event.inputType !== 'insertText' || event.data !== '@') return null
  const at = caret - 1
  if (at < 0 || text[at] !== '@') return null
  return { text: text.slice(0, at) + text.slice(caret), caret: at }
}
