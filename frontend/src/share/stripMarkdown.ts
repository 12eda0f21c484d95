/**
 * Chapter Markdown reduced to the text the author wrote, for text export and the long image.
 *
 * Escaped characters and setting-reference names are set aside under placeholders before the mark
 * rules run, so a written "\*" or a name holding "*" or "_" reads back literally instead of being
 * taken for emphasis, and is restored at the very end.
 */

// Noncharacters never occur in interchanged text, so they cannot collide with what the author typed.
const HOLD_OPEN = '\uFDD0'
const HOLD_CLOSE = '\uFDD1'
const HOLD_RE = /\uFDD0(\d+)\uFDD1/g

const ENTITIES: Record<string, string> = { amp: '&', quot: '"', lt: '<', gt: '>', apos: "'", nbsp: '\u00A0' }

function decodeEntities(text: string): string {
  return text.replace(/&(#x[0-9a-f]+|#\d+|[a-z]+);/gi, (whole, body: string) => {
    if (body[0] === '#') {
      const code = body[1] === 'x' || body[1] === 'X' ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10)
      return Number.isFinite(code) && code > 0 && code <= 0x10ffff ? String.fromCodePoint(code) : whole
    }
    return ENTITIES[body.toLowerCase()] ?? whole
  })
}

const ESCAPABLE = '!"#$%&\'()*+,\\-./:;<=>?@[\\\\\\]^_`{|}~'
const ESCAPE_RE = new RegExp(`\\\\([${ESCAPABLE}])`, 'g')

/** Code (fenced or inline) keeps its backslashes; elsewhere "\x" is a literal x. */
const ESCAPE_SCAN_RE = new RegExp(`(\`{3,})[\\s\\S]*?\\1|\`[^\`]+\`|\\\\([${ESCAPABLE}])`, 'g')

const SETTING_REF_RE = /<setting-ref\b[^>]*>([\s\S]*?)<\/setting-ref\s*>/gi

/** The inline tags the Markdown writer falls back to where a delimiter would not read back. */
const WRITER_TAG_RE = /<\/?(?:strong|b|em|i|del|s|strike)>/gi
const BREAK_RE = /<br\s*\/?>/gi

const PIPE_ROW_RE = /^[^\S\r\n]*\|.*\|[^\S\r\n]*$/
const PIPE_RULE_RE = /^[^\S\r\n]*\|(?:[^\S\r\n]*:?-+:?[^\S\r\n]*\|)+[^\S\r\n]*$/
/** Between the cells of a flattened table row. */
const CELL_GAP = '\u3000'

/** One table row as text: its cells apart, a break inside a cell read as a space. */
function rowText(line: string): string {
  const cells = line.trim().slice(1, -1).split(/(?<!\\)\|/)
  return cells
    .map((cell) => cell.replace(/\\\|/g, '|').replace(BREAK_RE, ' ').trim())
    .join(CELL_GAP)
}

/** Pipe tables (a row of cells, the rule row under it, further rows) become lines of text. */
function flattenTables(text: string): string {
  const lines = text.split('\n')
  const out: string[] = []
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i]!
    if (!PIPE_ROW_RE.test(line) || !PIPE_RULE_RE.test(lines[i + 1] ?? '')) {
      out.push(line)
      continue
    }
    out.push(rowText(line))
    i++ // the rule row
    while (i + 1 < lines.length && PIPE_ROW_RE.test(lines[i + 1]!)) out.push(rowText(lines[++i]!))
  }
  return out.join('\n')
}

export function stripMarkdown(text: string | null | undefined): string {
  if (!text) return ''
  const held: string[] = []
  const hold = (value: string) => `${HOLD_OPEN}${held.push(value) - 1}${HOLD_CLOSE}`

  let out = text.replace(SETTING_REF_RE, (_whole, inner: string) =>
    hold(decodeEntities(inner.replace(/<[^>]*>/g, '')).replace(ESCAPE_RE, '$1')),
  )
  out = out.replace(ESCAPE_SCAN_RE, (whole, _fence: string | undefined, escaped: string | undefined) =>
    escaped === undefined ? whole : hold(escaped),
  )

  // Escaped pipes are held by now, so the cells split only at real column marks.
  out = flattenTables(out)
  out = out.replace(WRITER_TAG_RE, '').replace(BREAK_RE, '\n')
  // Horizontal rules ("* * *") would otherwise be half-eaten by the single-asterisk rule.
  out = out.replace(/^[^\S\r\n]*([-*_])(?:[^\S\r\n]*\1){2,}[^\S\r\n]*$/gm, '')
  out = out.replace(/^#+[^\S\r\n]+/gm, '')
  out = out.replace(/\*\*([^\r\n]+?)\*\*/g, '$1')
  out = out.replace(/\*([^\r\n]+?)\*/g, '$1')
  out = out.replace(/__([^\r\n]+?)__/g, '$1')
  out = out.replace(/_([^\r\n]+?)_/g, '$1')
  // Typed tildes are escaped by the writer, so a pair that is left marks strike-through.
  out = out.replace(/~~([^\r\n]+?)~~/g, '$1')
  out = out.replace(/~([^\r\n]+?)~/g, '$1')
  // A fence closes with a run as long as the one that opened it.
  out = out.replace(/(`{3,})[\s\S]*?\1/g, '')
  out = out.replace(/`([^`]+)`/g, '$1')
  out = out.replace(/^(?:>[^\S\r\n]+)+/gm, '')
  out = out.replace(/^([^\S\r\n]*)[-*+][^\S\r\n]+/gm, '$1· ')
  out = out.replace(/^([^\S\r\n]*)\d+\.[^\S\r\n]+/gm, '$1')
  out = out.replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')

  return out.replace(HOLD_RE, (_whole, index: string) => held[Number(index)] ?? '')
}
