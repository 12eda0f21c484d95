/** The raw `setting-ref` element that chapter Markdown keeps for a setting reference. */

export const SETTING_TYPES = ['character', 'place', 'faction', 'item', 'system', 'world', 'timeline'] as const
export type SettingType = (typeof SETTING_TYPES)[number]

/** One setting reference as it passes between the editor, the editor page and the dock tabs. */
export interface SettingRefPayload {
  id: number
  type: SettingType | string
  name: string
  bookId?: number | null
}

export const SETTING_REF_TAG = 'SETTING-REF'

/** "&" first, then the quote and the angle brackets: values and text can never close a tag. */
export function escapeHtml(value: string): string {
  // Most values (names, ids, prose) hold none of the four; they are answered as they are.
  if (!HTML_SPECIAL.test(value)) return value
  return value.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
}

const HTML_SPECIAL = /[&"<>]/

export interface SettingRefAttrs {
  id: string
  type: string
  name: string
  bookId: string | null
}

/** `<setting-ref data-id data-type data-name [data-book-id]>`, every value escaped. */
export function settingRefOpenTag(attrs: SettingRefAttrs): string {
  const book = attrs.bookId ? ` data-book-id="${escapeHtml(attrs.bookId)}"` : ''
  return (
    `<setting-ref data-id="${escapeHtml(attrs.id)}" data-type="${escapeHtml(attrs.type)}"` +
    ` data-name="${escapeHtml(attrs.name)}"${book}>`
  )
}
