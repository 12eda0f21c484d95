import { Marked, type Token, type Tokens } from 'marked'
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

// An item holding only a box: the writer's form of an empty task item ("-   [ ]").
const EMPTY_TASK = /^\[([ xX])\]$/

function isTaskItem(item: Tokens.ListItem): boolean {
  return item.task || EMPTY_TASK.test(item.text.trim())
}

function runsOf(items: Tokens.ListItem[]): Tokens.ListItem[][] {
  const runs: Tokens.ListItem[][] = []
  for (const item of items) {
    const last = runs.at(-1)
    if (last && isTaskItem(last[0]!) === isTaskItem(item)) last.push(item)
    else runs.push([item])
  }
  return runs
}

/** The item's blocks without the check box (a token of its own, or the first paragraph's first). */
function withoutCheckbox(tokens: Token[]): Token[] {
  return tokens.flatMap((t): Token[] => {
    if (t.type === 'checkbox') return []
    if ((t.type === 'paragraph' || t.type === 'text') && 'tokens' in t && t.tokens?.[0]?.type === 'checkbox') {
      return [{ ...t, tokens: t.tokens.slice(1) } as Token]
    }
    return [t]
  })
}

function opensWithParagraph(tokens: Token[]): boolean {
  const first = tokens.find((t) => t.type !== 'space' && t.type !== 'checkbox')
  return !first || first.type === 'paragraph' || first.type === 'text'
}

function taskBody(html: string, tokens: Token[]): string {
  return opensWithParagraph(withoutCheckbox(tokens)) ? html : `<p></p>${html}`
}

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
    // Runs of task items become the editor's task list; other items stay a bullet list.
    list(token: Tokens.List) {
      if (token.ordered || !token.items.some(isTaskItem)) return false
      let html = ''
      for (const run of runsOf(token.items)) {
        if (!isTaskItem(run[0]!)) {
          html += this.list({ ...token, items: run })
          continue
        }
        html += '<ul data-type="taskList">\n'
        for (const item of run) {
          const checked = item.task ? !!item.checked : EMPTY_TASK.exec(item.text.trim())![1] !== ' '
          html +=
            `<li data-type="taskItem" data-checked="${checked}">` +
            `<label><input type="checkbox"${checked ? ' checked' : ''} disabled></label>` +
            `<div>${item.task ? taskBody(this.parser.parse(withoutCheckbox(item.tokens)), item.tokens) : ''}</div></li>\n`
        }
        html += '</ul>\n'
      }
      return html
    },
    // An item that opens with another block (a nested list, a heading: its own paragraph left
    // empty) gets that paragraph back: the editor's items always start with one and would
    // otherwise split the list around the block.
    listitem(item: Tokens.ListItem) {
      if (opensWithParagraph(item.tokens)) return false
      return `<li><p></p>${this.parser.parse(item.tokens)}</li>\n`
    },
    // Left only in ordered items, which the editor cannot hold as tasks: the box stays visible.
    checkbox({ checked }: Tokens.Checkbox) {
      return checked ? '[x] ' : '[ ] '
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
