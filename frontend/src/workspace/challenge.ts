/** The one line the challenge card shows out of a challenge's content, which may be plain text or JSON. */

const PREFERRED = ['scenario', 'situation', 'prompt', 'description', 'text'] as const
export const CHALLENGE_LINE_MAX = 80

function lineFromJson(parsed: unknown): string | null {
  if (parsed === null || typeof parsed !== 'object') return null
  const record = parsed as Record<string, unknown>
  const preferred = PREFERRED.find((key) => record[key] !== undefined && record[key] !== null)
  if (preferred !== undefined && typeof record[preferred] === 'string') return record[preferred] as string
  const value = Object.values(record).find((v) => typeof v === 'string' && [...v].length > 4)
  return (value as string | undefined) ?? null
}

export function challengeLine(content: string | null | undefined): string | null {
  if (!content) return null
  const trimmed = content.trim()
  if (!trimmed.startsWith('{') && !trimmed.startsWith('[')) return content
  try {
    return lineFromJson(JSON.parse(trimmed)) ?? content
  } catch {
    return content
  }
}

/** Cut to 80 characters with "…" when longer. */
export function clipLine(line: string, max = CHALLENGE_LINE_MAX): string {
  const chars = [...line]
  return chars.length > max ? `${chars.slice(0, max).join('')}…` : line
}
