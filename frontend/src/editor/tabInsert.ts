/**
 * A tab's text appended to the end of the chapter's Markdown, set off as a paragraph of its own.
 * Null when there is nothing to add.
 */
export function appendTabText(content: string, text: string): string | null {
  if (!text) return null
  return content + (content.endsWith('\n\n') ? '' : '\n\n') + text
}
