import { Marked, type Tokens } from 'marked'
import { CjkFriendlyTokenizer } from './cjkEmphasis'

// One private instance: the global `marked` object stays untouched for other callers.
// `setOptions` keeps the tokenizer instance itself (`use` would copy only its own fields).
const renderer = new Marked().setOptions({
  async: false,
  gfm: true,
  breaks: false,
  tokenizer: new CjkFriendlyTokenizer(),
})

const escapeCode = (text: string) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')

// The code's own text only: the usual renderer appends a line break the author never typed. The
// lexer keeps one line break too many when the code ends in blank lines; that one goes as well.
renderer.use({
  renderer: {
    // Images are blocks in the editor; a paragraph holding only images would leave an empty
    // paragraph in front of each.
    paragraph({ tokens }: Tokens.Paragraph) {
      const onlyImages =
        tokens.some((t) => t.type === 'image') &&
        tokens.every((t) => t.type === 'image' || (t.type === 'text' && !t.raw.trim()))
      if (!onlyImages) return false
      return this.parser.parseInline(tokens.filter((t) => t.type === 'image'))
    },
    code({ text: raw, lang }: Tokens.Code) {
      const text = raw.endsWith('\n') ? raw.slice(0, -1) : raw
      const language = (lang || '').trim().split(/\s+/)[0]
      const cls = language ? ` class="language-${escapeCode(language).replace(/"/g, '&quot;')}"` : ''
      return `<pre><code${cls}>${escapeCode(text)}</code></pre>\n`
    },
  },
})

/**
 * Chapter Markdown to the editor's HTML. Raw HTML (setting references) passes through unchanged,
 * so the result must only reach a page through the editor's schema parse or the sanitiser.
 */
export function markdownToHtml(markdown: string | null | undefined): string {
  if (!markdown) return ''
  return renderer.parse(markdown, { async: false }) as string
}
