/** A summary as shown: its plain text and its setting citations, in order. */
export type SummaryPart = { kind: 'text'; text: string } | { kind: 'link'; name: string; id: number }

const SETTING_LINK = /@\[([^\]]+)\]\(setting:(\d+)\)/g

export function parseSettingLinks(summary: string | null | undefined): SummaryPart[] {
  const text = summary ?? ''
  const parts: SummaryPart[] = []
  let at = 0
  for (const m of text.matchAll(SETTING_LINK)) {
    const id = Number(m[2])
    // Digits beyond what a number holds exactly cannot name a record; they stay text.
    if (!Number.isSafeInteger(id)) continue
    if (m.index > at) parts.push({ kind: 'text', text: text.slice(at, m.index) })
    parts.push({ kind: 'link', name: m[1]!, id })
    at = m.index + m[0].length
  }
  if (at < text.length) parts.push({ kind: 'text', text: text.slice(at) })
  return parts
}

export const settingLink = (record: { id: number; name: string }) => `@[${record.name}](setting:${record.id})`

/** Appends a citation: trailing white space becomes one blank, and one blank follows the citation. */
export function insertCitation(summary: string, record: { id: number; name: string }): string {
  const head = summary === '' ? '' : `${summary.replace(/\s+$/u, '')} `
  return `${head}${settingLink(record)} `
}
