import { Marked } from 'marked'
import { CjkFriendlyTokenizer } from './cjkEmphasis'

// One private instance: the global `marked` object stays untouched for other callers.
// `setOptions` keeps the tokenizer instance itself (`use` would copy only its own fields).
const renderer = new Marked().setOptions({
  async: false,
  gfm: true,
  breaks: false,
  tokenizer: new CjkFriendlyTokenizer(),
})

/**
 * Chapter Markdown to the editor's HTML. Raw HTML (setting references) passes through unchanged,
 * so the result must only reach a page through the editor's schema parse or the sanitiser.
 */
export function markdownToHtml(markdown: string | null | undefined): string {
  if (!markdown) return ''
  return renderer.parse(markdown, { async: false }) as string
}
