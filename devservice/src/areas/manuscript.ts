import mammoth from 'mammoth'
import { countChars } from './library.js'

export interface ParsedChapter {
  name: string
  content: string
  words_count: number
}
export interface ParsedVolume {
  name: string
  chapters: ParsedChapter[]
}
export interface ImportPreview {
  volumes: ParsedVolume[]
  total_words: number
  ai_assisted: boolean
}

export class ManuscriptError extends Error {}

export const MAX_MANUSCRIPT_BYTES = 10 * 1024 * 1024
export const MAX_MANUSCRIPT_WORDS = 2_000_000
/** Size of the pieces the fallback splitter cuts a text without headings into. */
const FALLBACK_CHAPTER_CHARS = 3000

/** One line of the source: its text and, for Markdown or Word headings, the heading level. */
interface Line {
  text: string
  level?: number
}

const NUM = '[0-9０-９零〇一二三四五六七八九十百千万两壹贰叁肆伍陆柒捌玖拾佰仟]+'
const VOLUME_RE = new RegExp(`^(第${NUM}[卷部集册](?:[\\s:：·、.-].*)?|卷${NUM}(?:[\\s:：·、.-].*)?|Volume\\s+\\d+.*)$`, 'i')
const CHAPTER_RE = new RegExp(
  `^(第${NUM}[章节回话](?:[\\s:：·、.-].*)?|(?:序章|序言|楔子|引子|尾声|后记|终章)(?:[\\s:：·、.-].*)?|番外.*|Chapter\\s+\\d+.*)$`,
  'i',
)
const MAX_HEADING_CHARS = 40

function isBinary(buf: Buffer): boolean {
  const sample = buf.subarray(0, 8192)
  let control = 0
  for (const byte of sample) {
    if (byte === 0) return true
    if (byte < 9 || (byte > 13 && byte < 32)) control++
  }
  return sample.length > 0 && control / sample.length > 0.05
}

/** UTF-8 (with or without BOM, or UTF-16 with BOM); falls back to GB18030, common for Chinese manuscripts. */
export function decodeText(buf: Buffer): string {
  if (buf[0] === 0xff && buf[1] === 0xfe) return new TextDecoder('utf-16le').decode(buf.subarray(2))
  if (buf[0] === 0xfe && buf[1] === 0xff) return new TextDecoder('utf-16be').decode(buf.subarray(2))
  if (isBinary(buf)) throw new ManuscriptError('文件内容无法识别，请确认是文本、Markdown 或 Word 文件')
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(buf).replace(/^\uFEFF/, '')
  } catch {
    try {
      return new TextDecoder('gb18030', { fatal: true }).decode(buf)
    } catch {
      throw new ManuscriptError('文件编码无法识别，请另存为 UTF-8 后重试')
    }
  }
}

const clean = (s: string) => s.replace(/[\u3000\t ]+/g, ' ').trim()

function textLines(text: string): Line[] {
  return text.split(/\r\n|\r|\n/).map((t) => ({ text: clean(t) }))
}

function markdownLines(text: string): Line[] {
  const lines: Line[] = []
  let fenced = false
  for (const raw of text.split(/\r\n|\r|\n/)) {
    if (/^\s*(```|~~~)/.test(raw)) fenced = !fenced
    const m = !fenced && /^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$/.exec(raw)
    if (m) lines.push({ text: clean(m[2]!), level: m[1]!.length })
    else lines.push({ text: fenced ? raw : raw.replace(/^[\u3000\t ]+/, '').replace(/\s+$/, '') })
  }
  return lines
}

const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', '#39': "'", nbsp: ' ' }
function htmlText(html: string): string {
  return html
    .replace(/<br\s*\/?>/gi, '\n')
    .replace(/<[^>]+>/g, '')
    .replace(/&(#x?[0-9a-f]+|\w+);/gi, (whole, name: string) => {
      if (name.startsWith('#x')) return String.fromCodePoint(parseInt(name.slice(2), 16))
      if (name.startsWith('#') && name !== '#39') return String.fromCodePoint(Number(name.slice(1)))
      return ENTITIES[name] ?? whole
    })
}

async function docxLines(buf: Buffer): Promise<Line[]> {
  let html: string
  try {
    html = (await mammoth.convertToHtml({ buffer: buf })).value
  } catch {
    throw new ManuscriptError('Word 文件无法读取，请确认是 .docx 格式且未加密')
  }
  const lines: Line[] = []
  const re = /<(h[1-6]|p|li)\b[^>]*>([\s\S]*?)<\/\1>/gi
  for (let m = re.exec(html); m; m = re.exec(html)) {
    const tag = m[1]!.toLowerCase()
    const text = htmlText(m[2]!)
    for (const part of text.split('\n')) {
      lines.push(tag.startsWith('h') ? { text: clean(part), level: Number(tag[1]) } : { text: clean(part) })
    }
  }
  return lines
}

function chapter(name: string, paragraphs: string[]): ParsedChapter {
  const content = paragraphs.join('\n\n')
  return { name, content, words_count: countChars(content) }
}

/** Splits lines into volumes and chapters by heading levels and by the usual Chinese heading patterns. */
export function splitLines(lines: Line[], fallbackName: string, aiAssist: boolean): ImportPreview {
  const levels = [...new Set(lines.filter((l) => l.level && l.text).map((l) => l.level!))].sort((a, b) => a - b)
  const volumeLevel = levels.length >= 2 ? levels[0] : undefined
  const chapterLevel = levels.length >= 2 ? levels[1] : levels[0]

  const volumes: ParsedVolume[] = []
  let volume: ParsedVolume | null = null
  let title: string | null = null
  let body: string[] = []
  let foundHeading = false
  let preface: string[] = []

  const flush = () => {
    const paragraphs = body.filter((p) => p.trim() !== '')
    if (title !== null) {
      if (!volume) {
        volume = { name: '正文', chapters: [] }
        volumes.push(volume)
      }
      volume.chapters.push(chapter(title, paragraphs))
    } else if (paragraphs.length) preface.push(...paragraphs)
    title = null
    body = []
  }

  for (const line of lines) {
    const text = line.text
    const plainHeading = !line.level && text.length > 0 && [...text].length <= MAX_HEADING_CHARS
    const isVolume = (line.level !== undefined && line.level === volumeLevel) || (plainHeading && VOLUME_RE.test(text))
    const isChapter = (line.level !== undefined && line.level === chapterLevel) || (plainHeading && CHAPTER_RE.test(text))
    if (isVolume && text) {
      flush()
      foundHeading = true
      volume = { name: text, chapters: [] }
      volumes.push(volume)
    } else if (isChapter && text) {
      flush()
      foundHeading = true
      title = text
    } else if (line.level) {
      body.push(`${'#'.repeat(Math.min(6, line.level))} ${text}`)
    } else {
      body.push(text)
    }
  }
  flush()

  let aiAssisted = false
  if (!foundHeading || volumes.every((v) => v.chapters.length === 0)) {
    const paragraphs = [...preface]
    preface = []
    if (!paragraphs.length) throw new ManuscriptError('文件里没有可导入的正文')
    volumes.length = 0
    if (aiAssist) {
      // No headings to go by: cut at paragraph ends into chapters of about the usual length.
      aiAssisted = true
      const chapters: ParsedChapter[] = []
      let chunk: string[] = []
      let size = 0
      for (const p of paragraphs) {
        chunk.push(p)
        size += countChars(p)
        if (size >= FALLBACK_CHAPTER_CHARS) {
          chapters.push(chapter(`第${chapters.length + 1}章`, chunk))
          chunk = []
          size = 0
        }
      }
      if (chunk.length) chapters.push(chapter(`第${chapters.length + 1}章`, chunk))
      volumes.push({ name: '正文', chapters })
    } else {
      volumes.push({ name: '正文', chapters: [chapter(fallbackName, paragraphs)] })
    }
  } else if (preface.length) {
    // Text before the first heading becomes its own opening chapter rather than being dropped.
    const first = volumes[0]!
    first.chapters.unshift(chapter('开篇', preface))
  }

  const kept = volumes.filter((v) => v.chapters.length > 0)
  const total = kept.reduce((s, v) => s + v.chapters.reduce((t, c) => t + c.words_count, 0), 0)
  if (total === 0) throw new ManuscriptError('文件里没有可导入的正文')
  if (total > MAX_MANUSCRIPT_WORDS) throw new ManuscriptError('总字数超过 200 万，请拆分后分批导入')
  return { volumes: kept, total_words: total, ai_assisted: aiAssisted }
}

/*
 * Chapter content is Markdown. A plain-text line is a paragraph of exactly its characters, so marks
 * that Markdown would read ("* * *" as a rule, "1. " as a list, "**" as emphasis) are escaped the
 * way the client's editor escapes typed text.
 */
const MD_ANYWHERE = /[\\*_`[\]~]/g
const MD_TAG_START = /<(?=[A-Za-z/!?])/g
const MD_ENTITY_START = /&(?=#?[A-Za-z0-9]+;)/g
const MD_AUTOLINK_START = /\b(https?|ftp):(?=\/\/)|\b(www)\.|(?<=[A-Za-z0-9._+-])@(?=[A-Za-z0-9])/gi
const MD_LINE_START = /^(\s*)(?:(-)|(\+)(?=\s|$)|(=+)|(#{1,6})(?=\s|$)|(>)|(\d{1,9})([.)])(?=\s|$))/

export function escapePlainParagraph(text: string): string {
  let out = text.replace(MD_ANYWHERE, '\\$&').replace(MD_TAG_START, '\\<').replace(MD_ENTITY_START, '\\&')
  out = out.replace(MD_AUTOLINK_START, (_m, scheme?: string, www?: string) => (scheme ? `${scheme}\\:` : www ? `${www}\\.` : '\\@'))
  return out.replace(MD_LINE_START, (_m, ws: string, dash, plus, eq, hash, gt, num, numMark) => {
    if (dash) return `${ws}\\-`
    if (plus) return `${ws}\\+`
    if (eq) return `${ws}\\${eq}`
    if (hash) return `${ws}\\${hash}`
    if (gt) return `${ws}\\>`
    return `${ws}${num}\\${numMark}`
  })
}

/** Plain-text chapters as Markdown: every paragraph escaped; the counts stay those of the characters. */
function plainAsMarkdown(preview: ImportPreview): ImportPreview {
  for (const volume of preview.volumes) {
    for (const ch of volume.chapters) ch.content = ch.content.split('\n\n').map(escapePlainParagraph).join('\n\n')
  }
  return preview
}

function baseName(filename: string): string {
  const name = filename.replace(/^.*[\\/]/, '').replace(/\.(txt|text|md|markdown|docx)$/i, '')
  return [...(name.trim() || '正文')].slice(0, 30).join('')
}

/** Parses an uploaded manuscript; throws ManuscriptError with the text to show when it cannot be read. */
export async function parseManuscript(filename: string, data: Buffer, aiAssist: boolean): Promise<ImportPreview> {
  if (!data.length) throw new ManuscriptError('文件是空的')
  if (data.length > MAX_MANUSCRIPT_BYTES) throw new ManuscriptError('文件超过 10 MB，请拆分后分批导入')
  const ext = /\.([^.]+)$/.exec(filename)?.[1]?.toLowerCase() ?? ''
  let lines: Line[]
  if (ext === 'txt' || ext === 'text') return plainAsMarkdown(splitLines(textLines(decodeText(data)), baseName(filename), aiAssist))
  else if (ext === 'md' || ext === 'markdown') lines = markdownLines(decodeText(data))
  else if (ext === 'docx') lines = await docxLines(data)
  else throw new ManuscriptError('只支持 .txt、.md 和 .docx 文件')
  return splitLines(lines, baseName(filename), aiAssist)
}
