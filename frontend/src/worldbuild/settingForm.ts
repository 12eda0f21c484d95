import type { Setting, SettingCreateFields, SettingKind, SettingUpdateFields } from '@/api/worldbuild'

export const MAX_ALIASES = 20
export const MAX_NAME = 200
export const MAX_SUMMARY = 500

export interface SettingForm {
  name: string
  aliases: string[]
  summary: string
  content: string
  importance: number
}

export const emptyForm = (): SettingForm => ({ name: '', aliases: [], summary: '', content: '', importance: 5 })

export function formOf(setting: Setting): SettingForm {
  return {
    name: setting.name ?? '',
    aliases: Array.isArray(setting.aliases) ? [...setting.aliases] : [],
    summary: setting.summary ?? '',
    content: setting.content ?? '',
    importance: typeof setting.importance === 'number' ? setting.importance : 5,
  }
}

/** Trimmed, blanks dropped, later repeats dropped, the first twenty kept. */
export function normaliseAliases(tags: readonly string[]): string[] {
  const out: string[] = []
  for (const tag of tags) {
    const t = String(tag).trim()
    if (t && !out.includes(t)) out.push(t)
    if (out.length === MAX_ALIASES) break
  }
  return out
}

const blank = (text: string | null | undefined) => !text || !text.trim()

/** The text fields as sent: trimmed, a blank left out. */
function texts(form: SettingForm) {
  return { name: form.name.trim(), aliases: normaliseAliases(form.aliases), summary: form.summary.trim(), content: form.content.trim() }
}

export function createBody(type: SettingKind, form: SettingForm): SettingCreateFields {
  const t = texts(form)
  const body: SettingCreateFields = { type, name: t.name, aliases: t.aliases, importance: form.importance }
  if (t.summary) body.summary = t.summary
  if (t.content) body.content = t.content
  return body
}

/**
 * The edit of a record. A text the record held that the author emptied is sent as "", so the service
 * clears it; a text blank before and after stays out.
 */
export function updateBody(original: Pick<Setting, 'summary' | 'content'> | null, form: SettingForm): SettingUpdateFields {
  const t = texts(form)
  const body: SettingUpdateFields = { name: t.name, aliases: t.aliases }
  for (const key of ['summary', 'content'] as const) {
    if (t[key]) body[key] = t[key]
    else if (!blank(original?.[key])) body[key] = ''
  }
  body.importance = form.importance
  return body
}
