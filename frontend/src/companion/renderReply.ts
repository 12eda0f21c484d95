import { Marked } from 'marked'
import { sanitizeHtml } from '@/sanitize'

// Its own instance, so the editor's Markdown extensions never reach the chat.
const chatMarked = new Marked({ gfm: true, breaks: true, async: false })

function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;').replace(/\n/g, '<br>')
}

/** A chat message as safe HTML: Markdown through the sanitiser, or the plain text when rendering fails. */
export function renderChatMarkdown(text: string, render: (markdown: string) => string = (m) => chatMarked.parse(m) as string): string {
  try {
    return sanitizeHtml(render(text))
  } catch {
    return escapeText(text)
  }
}
