import TurndownService from 'turndown'
import { gfm } from 'turndown-plugin-gfm'
import { escapeHtml, SETTING_REF_TAG, settingRefOpenTag } from './settingRef'
import { isCjk, isPunctuation, isWhitespace } from './chars'

/** Elements as the converter hands them to rules, with the facts it has worked out about them. */
type TdNode = HTMLElement & {
  flankingWhitespace?: { leading: string; trailing: string }
  isBlock?: boolean
  isCode?: boolean
}

/**
 * Text escapes. Besides the usual Markdown marks, "~" (single-tilde strike-through), "<" that could
 * open a tag and "&" that could start an entity are escaped, so typed text never turns into markup.
 * Line-start escapes look past leading white space: the paragraph rule trims U+3000 / U+00A0 indents
 * afterwards, and "　　1. 第一" must not become a list once they are gone.
 */
const ANYWHERE = /[\\*_`[\]~]/g
const TAG_START = /<(?=[A-Za-z/!?])/g
const ENTITY_START = /&(?=#?[A-Za-z0-9]+;)/g
// Addresses and e-mail addresses in plain text would become links on reading (GFM autolinks).
const AUTOLINK_START = /\b(https?|ftp):(?=\/\/)|\b(www)\.|(?<=[A-Za-z0-9._+-])@(?=[A-Za-z0-9])/gi
const LINE_START =
  /^(\s*)(?:(-)|(\+)(?=\s|$)|(=+)|(#{1,6})(?=\s|$)|(>)|(\d{1,9})([.)])(?=\s|$))/

// Any character some escape below starts with; most text nodes of prose hold none of them.
const MAY_ESCAPE = /[\\*_`[\]~<&:@wW]/
const PLAIN_LINE_START = /^[^\s\-+=#>\d]/u

export function escapeMarkdownText(text: string): string {
  if (!MAY_ESCAPE.test(text) && (text === '' || PLAIN_LINE_START.test(text))) return text
  let out = text.replace(ANYWHERE, '\\$&').replace(TAG_START, '\\<').replace(ENTITY_START, '\\&')
  if (out.includes('://') || out.includes('@') || /www\./i.test(out)) {
    out = out.replace(AUTOLINK_START, (_m, scheme?: string, www?: string) =>
      scheme ? `${scheme}\\:` : www ? `${www}\\.` : '\\@',
    )
  }
  out = out.replace(LINE_START, (_m, ws: string, dash, plus, eq, hash, gt, num, numMark) => {
    if (dash) return `${ws}\\-`
    if (plus) return `${ws}\\+`
    if (eq) return `${ws}\\${eq}`
    if (hash) return `${ws}\\${hash}`
    if (gt) return `${ws}\\>`
    return `${ws}${num}\\${numMark}`
  })
  return out
}

// --- emphasis that still reads back -------------------------------------------------------------

function isInlineContainer(node: Node | null): boolean {
  return !!node && node.nodeType === 1 && !BLOCK_NAMES.has(node.nodeName)
}

const BLOCK_NAMES = new Set([
  'P', 'DIV', 'LI', 'UL', 'OL', 'BLOCKQUOTE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'TD', 'TH',
  'TR', 'TABLE', 'TBODY', 'THEAD', 'TFOOT', 'BODY', 'X-TURNDOWN', 'SECTION', 'ARTICLE',
])

/** The character the reader will see right before the opening delimiter. */
function charBefore(node: TdNode): string {
  if (node.flankingWhitespace?.leading) return ' '
  const prev = node.previousSibling
  if (!prev) return isInlineContainer(node.parentNode) ? '*' : ' '
  if (prev.nodeType === 3) {
    const data = prev.nodeValue ?? ''
    return data ? data[data.length - 1]! : ' '
  }
  if (prev.nodeName === 'BR') return ' '
  // Other inline elements end with a mark of their own ("*", "`", ")", ">").
  return '*'
}

function charAfter(node: TdNode): string {
  if (node.flankingWhitespace?.trailing) return ' '
  const next = node.nextSibling
  if (!next) return isInlineContainer(node.parentNode) ? '*' : ' '
  if (next.nodeType === 3) {
    const data = next.nodeValue ?? ''
    return data ? data[0]! : ' '
  }
  if (next.nodeName === 'BR') return ' '
  return '*'
}

function canOpen(prev: string, first: string): boolean {
  if (isWhitespace(first)) return false
  return !isPunctuation(first) || isWhitespace(prev) || isPunctuation(prev) || isCjk(prev)
}

function canClose(last: string, next: string): boolean {
  if (isWhitespace(last)) return false
  return !isPunctuation(last) || isWhitespace(next) || isPunctuation(next) || isCjk(next)
}

/**
 * Wraps content in a delimiter when the reader will take it as one; otherwise (a Latin letter
 * right after closing punctuation, for instance) the raw HTML element keeps the formatting.
 */
function delimited(content: string, node: TdNode, delimiter: string, tag: string): string {
  if (!content.trim()) return ''
  const first = content[content[0] === LINK_MARK ? 1 : 0]!
  const last = content[content.length - 1]!
  if (canOpen(charBefore(node), first) && canClose(last, charAfter(node))) {
    return delimiter + content + delimiter
  }
  return `<${tag}>${content}</${tag}>`
}

// --- tables -----------------------------------------------------------------------------------

function firstRow(table: Element): Element | null {
  for (const child of Array.from(table.children)) {
    if (child.nodeName === 'TR') return child
    if (child.nodeName === 'THEAD' || child.nodeName === 'TBODY' || child.nodeName === 'TFOOT') {
      const tr = Array.from(child.children).find((c) => c.nodeName === 'TR')
      if (tr) return tr
    }
  }
  return null
}

function cellsOf(tr: Element): Element[] {
  return Array.from(tr.children).filter((c) => c.nodeName === 'TH' || c.nodeName === 'TD')
}

function isHeaderRow(tr: Element | null): boolean {
  if (!tr) return false
  const cells = cellsOf(tr)
  return cells.length > 0 && cells.every((c) => c.nodeName === 'TH')
}

function tableOf(node: Element): Element | null {
  let cur: Element | null = node
  while (cur && cur.nodeName !== 'TABLE') cur = cur.parentElement
  return cur
}

function isPipeTable(table: Element | null): boolean {
  return !!table && isHeaderRow(firstRow(table))
}

function inTableCell(node: Node): boolean {
  for (let cur = node.parentNode; cur; cur = cur.parentNode) {
    if (cur.nodeName === 'TD' || cur.nodeName === 'TH') return true
    if (cur.nodeName === 'TABLE') return false
  }
  return false
}

const ALIGN_MARKS: Record<string, string> = { left: ':--', right: '--:', center: ':-:' }

function cellAlign(cell: Element): string {
  const attr = (cell.getAttribute('align') || '').toLowerCase()
  if (attr) return attr
  const m = /text-align\s*:\s*(left|right|center)/i.exec(cell.getAttribute('style') || '')
  return m ? m[1]!.toLowerCase() : ''
}

/** One cell on one line: pipes escaped (also inside code), breaks and paragraph ends as <br>. */
function cellText(content: string): string {
  return content
    .trim()
    .replace(/\|/g, '\\|')
    .replace(/ *\n+/g, '<br>')
}

// --- lists ------------------------------------------------------------------------------------

export type ListKind = 'bullet' | 'task' | 'ordered'

function isCheckbox(node: Node | null): node is HTMLInputElement {
  return !!node && node.nodeName === 'INPUT' && (node as HTMLInputElement).type === 'checkbox'
}

function firstContentChild(node: Node): Node | null {
  let child = node.firstChild
  while (child && child.nodeType === 3 && !(child.nodeValue ?? '').trim()) child = child.nextSibling
  return child
}

/** The checkbox (or the editor's label around it) that opens a task item, if the item has one. */
function taskMarker(li: Element): Node | null {
  const first = firstContentChild(li)
  if (isCheckbox(first)) return first
  if (first?.nodeName === 'LABEL' && isCheckbox(firstContentChild(first))) return first
  return null
}

/** Ticked, unticked, or null for an item without a check box. */
function taskState(li: Element): boolean | null {
  if (li.getAttribute('data-type') === 'taskItem') {
    const checked = li.getAttribute('data-checked')
    return checked === '' || checked === 'true'
  }
  const marker = taskMarker(li)
  if (!marker) return null
  const box = isCheckbox(marker) ? marker : (firstContentChild(marker) as HTMLInputElement)
  return box.checked || box.hasAttribute('checked')
}

function listKind(node: Node): ListKind | null {
  if (node.nodeName === 'OL') return 'ordered'
  if (node.nodeName !== 'UL') return null
  if ((node as Element).getAttribute('data-type') === 'taskList') return 'task'
  const items = Array.from((node as Element).children).filter((c) => c.nodeName === 'LI')
  return items.length > 0 && items.every((li) => taskState(li) !== null) ? 'task' : 'bullet'
}

// An empty list item is written as its bare marker, so a list is never blank.
const WRITTEN_WHEN_BLANK = 'img[src], hr, input, table, setting-ref, li'

/** Blocks with no text (empty paragraphs) write nothing, so the blocks around them meet. */
function writesNothing(el: Element): boolean {
  if ((el.textContent ?? '').trim()) return false
  return !el.matches(WRITTEN_WHEN_BLANK) && !el.querySelector(WRITTEN_WHEN_BLANK)
}

function previousWritten(el: Element): Element | null {
  for (let cur = el.previousSibling; cur; cur = cur.previousSibling) {
    if (cur.nodeType === 3) {
      if ((cur.nodeValue ?? '').trim()) return null
      continue
    }
    if (cur.nodeType !== 1) continue
    if (!writesNothing(cur as Element)) return cur as Element
  }
  return null
}

const alternateCache = new WeakMap<Element, boolean>()

/**
 * Two lists of one kind written one after the other would read back as one list. Every second
 * list of such a run takes the other marker ("*" for "-", ")" for "."), which starts a new list.
 */
function usesAlternateMarker(list: Element): boolean {
  let alt = alternateCache.get(list)
  if (alt === undefined) {
    const prev = previousWritten(list)
    const kind = listKind(list)
    alt = !!prev && !!kind && listKind(prev) === kind && !usesAlternateMarker(prev)
    alternateCache.set(list, alt)
  }
  return alt
}

/**
 * The Markdown of a whole top-level list with the alternate marker. Only the list's own item
 * lines start at the left margin; everything inside an item is indented.
 */
export function withAlternateMarker(markdown: string, kind: ListKind): string {
  return kind === 'ordered'
    ? markdown.replace(/^(\d+)\.(?=  |$)/gm, '$1)')
    : markdown.replace(/^-(?=   |$)/gm, '*')
}

// --- the converter ----------------------------------------------------------------------------

function codeFence(code: string): string {
  let size = 3
  for (const m of code.matchAll(/^`{3,}/gm)) size = Math.max(size, m[0].length + 1)
  return '`'.repeat(size)
}

function listItem(content: string, node: TdNode, options: TurndownService.Options): string {
  const parent = node.parentNode as Element
  const alternate = usesAlternateMarker(parent)
  let prefix = `${alternate ? '*' : options.bulletListMarker}   `
  if (parent.nodeName === 'OL') {
    const start = parent.getAttribute('start')
    const index = Array.prototype.indexOf.call(parent.children, node)
    prefix = `${(start ? Number(start) : 1) + index}${alternate ? ')' : '.'}  `
  }
  const checked = taskState(node)
  const box = checked === null ? '' : checked ? '[x] ' : '[ ] '
  const isParagraph = /\n$/.test(content)
  const body = content.replace(/^\n+/, '').replace(/\n+$/, '') + (isParagraph ? '\n' : '')
  const indented = body.replace(/\n(?=[^\n])/g, `\n${' '.repeat(prefix.length)}`).replace(/\n+$/, '')
  // An empty item is its bare marker ("-", "5."): it keeps its place and the numbers after it.
  const line = indented ? prefix + box + indented : (prefix + box).trimEnd()
  // Items are always apart by a blank line: the editor's items hold paragraphs (a loose list).
  return line + (node.nextSibling ? '\n\n' : '')
}

function listBlock(content: string, node: TdNode): string {
  const parent = node.parentNode
  if (parent?.nodeName === 'LI' && (parent as Element).lastElementChild === node) return `\n\n${content}`
  return `\n\n${content}\n\n`
}

/**
 * A trailing run of "#" after a space would read as the heading's closing sequence and vanish;
 * its first "#" gets a backslash. A hard break would end the heading, so it stays an element.
 */
function headingText(content: string): string {
  const text = content.includes('  \n') ? content.replace(/ {2}\n/g, '<br>') : content
  return text.replace(/(^|[ \t])#(#*[ \t]*)$/, '$1\\#$2')
}

/**
 * "!" written right before a link's "[" would turn the link into an image. The text before a
 * link is written without knowing what follows it, so each link starts with this mark and, once
 * the output is joined, a "!" before the mark takes a backslash and the marks go. It is a
 * noncharacter, and text can never put a bare "[" after it ("[" in text is escaped).
 */
const LINK_MARK = '\uFDD0'
const LINK_MARK_RUN = /(!?)\uFDD0(?=\[)/g

function resolveLinkMarks(markdown: string): string {
  if (!markdown.includes(LINK_MARK)) return markdown
  return markdown.replace(LINK_MARK_RUN, (_m, bang: string) => (bang ? '\\!' : ''))
}

function matches(filter: TurndownService.Filter, node: HTMLElement, options: TurndownService.Options): boolean {
  if (typeof filter === 'string') return filter === node.nodeName.toLowerCase()
  if (Array.isArray(filter)) return filter.includes(node.nodeName.toLowerCase() as TurndownService.TagName)
  return filter.call(undefined, node, options)
}

/**
 * Blocks whose text is blank write nothing, except where a list item is inside: an empty item is
 * part of its list (it holds a number, a place), so such blocks are written by their own rule.
 */
function blankBlock(service: TurndownService, content: string, node: TdNode, options: TurndownService.Options): string {
  if (node.nodeName === 'LI' || node.getElementsByTagName('li').length > 0) {
    const rule = (service as unknown as { rules: TurndownService.Rules }).rules.array.find((r) =>
      matches(r.filter, node, options),
    )
    if (rule?.replacement) return rule.replacement(content, node, options)
    return node.isBlock ? `\n\n${content}\n\n` : content
  }
  return node.isBlock ? '\n\n' : ''
}

function createService(): TurndownService {
  const service: TurndownService = new TurndownService({
    headingStyle: 'atx',
    bulletListMarker: '-',
    codeBlockStyle: 'fenced',
    emDelimiter: '*',
    blankReplacement: (content, node, options): string => blankBlock(service, content, node as TdNode, options),
  })
  service.use(gfm)
  service.escape = escapeMarkdownText

  // Rules added later take precedence over the converter's own and the plugin's, and are looked
  // at first: the rare ones come first here.
  service.addRule('atxHeading', {
    filter: ['h1', 'h2', 'h3', 'h4', 'h5', 'h6'],
    replacement: (content, node) => {
      const text = headingText(content)
      // A heading with nothing in it writes nothing, as an empty paragraph does.
      if (!text.trim()) return '\n\n'
      return `\n\n${'#'.repeat(Number(node.nodeName.charAt(1)))} ${text}\n\n`
    },
  })

  service.addRule('inlineLink', {
    filter: (node) => node.nodeName === 'A' && !!node.getAttribute('href'),
    replacement: (content, node) => {
      // A link around nothing visible would be gone once read back; what it held stays.
      if (!content.trim()) return content
      const dest = node.getAttribute('href')!.replace(/([<>()])/g, '\\$1')
      const href = dest.includes(' ') ? `<${dest}>` : dest
      const title = (node.getAttribute('title') || '').replace(/(\n+\s*)+/g, '\n').replace(/"/g, '\\"')
      const mark = (node as TdNode).isCode ? '' : LINK_MARK
      return `${mark}[${content}](${href}${title ? ` "${title}"` : ''})`
    },
  })

  // As the converter's own item rule, without indenting the blank line between loose items.
  service.addRule('listItemMarker', { filter: 'li', replacement: listItem })

  // A nested list always starts after a blank line, also in a tight item ("一" then the list):
  // a list item's lines are then written the same way whether the item held a paragraph or not.
  service.addRule('listBlock', { filter: ['ul', 'ol'], replacement: listBlock })

  // The item rule writes the check box; the box itself (and the editor's label) writes nothing.
  service.addRule('taskMarker', {
    filter: (node) => {
      const li = node.parentNode as Element | null
      return li?.nodeName === 'LI' && taskMarker(li) === node
    },
    replacement: () => '',
  })

  service.addRule('strongDelimited', {
    filter: ['strong', 'b'],
    replacement: (content, node) => delimited(content, node as TdNode, '**', 'strong'),
  })
  service.addRule('emphasisDelimited', {
    filter: ['em', 'i'],
    replacement: (content, node) => delimited(content, node as TdNode, '*', 'em'),
  })
  service.addRule('strikeDelimited', {
    filter: ['del', 's', 'strike'] as unknown as TurndownService.TagName[],
    replacement: (content, node) => delimited(content, node as TdNode, '~', 'del'),
  })

  // Keeps the code's own trailing line break, so a code block reads back with the same text.
  service.addRule('fencedCode', {
    filter: (node) => node.nodeName === 'PRE' && node.firstChild?.nodeName === 'CODE',
    replacement: (_content, node) => {
      const code = node.firstChild as HTMLElement
      const language = /language-(\S+)/.exec(code.getAttribute('class') || '')?.[1] ?? ''
      const text = code.textContent ?? ''
      const fence = codeFence(text)
      return `\n\n${fence}${language}\n${text}\n${fence}\n\n`
    },
  })

  // The editor's images are blocks of their own; two in a row must not share a paragraph.
  service.addRule('blockImage', {
    filter: (node) => node.nodeName === 'IMG' && !isInlineContainer(node.parentNode) && node.parentNode?.nodeName !== 'P',
    replacement: (_content, node) => {
      const src = node.getAttribute('src') || ''
      if (!src) return ''
      const alt = escapeMarkdownText((node.getAttribute('alt') || '').replace(/\s+/g, ' '))
      const title = (node.getAttribute('title') || '').replace(/\s+/g, ' ').replace(/"/g, '\\"')
      const dest = src.replace(/([<>()])/g, '\\$1')
      const href = dest.includes(' ') ? `<${dest}>` : dest
      return `\n\n![${alt}](${href}${title ? ` "${title}"` : ''})\n\n`
    },
  })

  service.addRule('pipeTable', {
    filter: (node) => node.nodeName === 'TABLE' && isPipeTable(node),
    replacement: (content) => `\n\n${content.replace(/\n+/g, '\n').trim()}\n\n`,
  })
  service.addRule('pipeTableSection', {
    filter: (node) => ['THEAD', 'TBODY', 'TFOOT'].includes(node.nodeName) && isPipeTable(tableOf(node)),
    replacement: (content) => content,
  })
  service.addRule('pipeTableColumns', {
    filter: (node) => (node.nodeName === 'COLGROUP' || node.nodeName === 'COL') && isPipeTable(tableOf(node)),
    replacement: () => '',
  })
  service.addRule('pipeTableRow', {
    filter: (node) => node.nodeName === 'TR' && isPipeTable(tableOf(node)),
    replacement: (content, node) => {
      const table = tableOf(node)!
      if (firstRow(table) !== node) return `\n${content}\n`
      const rule = cellsOf(node)
        .map((cell) => ALIGN_MARKS[cellAlign(cell)] ?? '---')
        .join(' | ')
      return `\n${content}\n| ${rule} |\n`
    },
  })
  service.addRule('pipeTableCell', {
    filter: (node) => (node.nodeName === 'TH' || node.nodeName === 'TD') && isPipeTable(tableOf(node)),
    replacement: (content, node) => {
      const first = cellsOf(node.parentNode as Element)[0] === node
      return `${first ? '| ' : ' '}${cellText(content)} |`
    },
  })

  service.addRule('settingRef', {
    filter: (node) => node.nodeName === SETTING_REF_TAG,
    replacement: (content, node) => {
      const name = node.getAttribute('data-name') || (node.textContent ?? '').replace(/\s+/g, ' ').trim()
      return (
        settingRefOpenTag({
          id: node.getAttribute('data-id') ?? '',
          type: node.getAttribute('data-type') || 'character',
          name,
          bookId: node.getAttribute('data-book-id') || null,
        }) +
        escapeHtml(unescapeHtmlMarks(content)) +
        '</setting-ref>'
      )
    },
  })

  // Added last, so looked at first: paragraphs are most of a chapter's elements.
  service.addRule('paragraphIndent', {
    filter: 'p',
    replacement: (content, node) => {
      const text = content.trim()
      if (inTableCell(node)) return text ? `\n${text}\n` : ''
      return text ? `\n\n${text}\n\n` : ''
    },
  })

  return service
}

/**
 * Inside a setting reference the HTML escapes take over from the backslash escapes of "&", "<",
 * ">" and '"'; an escaped backslash pair stays as it is.
 */
function unescapeHtmlMarks(markdown: string): string {
  if (!markdown.includes('\\')) return markdown
  return markdown.replace(/\\([\\&<>"])/g, (m, c: string) => (c === '\\' ? m : c))
}

let shared: TurndownService | null = null

function service(): TurndownService {
  shared ??= createService()
  return shared
}

/** The editor's HTML back to chapter Markdown. */
export function htmlToMarkdown(html: string | null | undefined): string {
  if (!html) return ''
  return resolveLinkMarks(service().turndown(html)).trim()
}

/** The same conversion from DOM nodes (a fragment or an element whose children are converted). */
export function domToMarkdown(root: DocumentFragment | HTMLElement): string {
  return resolveLinkMarks(service().turndown(root)).trim()
}
