import type { State } from '../state.js'
import { library, type BookRecord, type ChapterRecord } from './library.js'
import { fakeNumber } from './fakeAi.js'
import { settingsOfBook, type SettingRecord } from './worldSettings.js'

export interface ConversationRecord {
  id: number
  chapter_id: number
  messages: { role: 'user' | 'assistant'; content: string }[]
}

export interface SuggestionRecord {
  id: number
  user_id: number
  chapter_id: number
  setting_id: number | null
  setting_name: string
  setting_type: string
  suggested_name: string
  is_new: boolean
  context_snippet: string
  /** "match" for the character matching on save, "ai" for the mention scan. */
  source: 'match' | 'ai'
  confidence: number
  /** Which occurrence of the name in the chapter it is, so a repeated scan finds it again. */
  occurrence: number
  status: 'pending' | 'ignored' | 'accepted'
}

interface ChapterAiArea {
  conversations: ConversationRecord[]
  suggestions: SuggestionRecord[]
}

const chapterAiArea = { name: 'chapterAi', seed: (): ChapterAiArea => ({ conversations: [], suggestions: [] }) }

export function chapterAi(state: State): ChapterAiArea {
  return state.area(chapterAiArea)
}

export function conversationOf(state: State, chapterId: number, create: boolean): ConversationRecord | undefined {
  const area = chapterAi(state)
  let c = area.conversations.find((x) => x.chapter_id === chapterId)
  if (!c && create) {
    c = { id: state.nextId('conversation', 300), chapter_id: chapterId, messages: [] }
    area.conversations.push(c)
  }
  return c
}

/** The book's chapters in reading order: volumes as ordered, chapters by their order. */
export function chaptersInOrder(state: State, book: BookRecord): ChapterRecord[] {
  const order = book.volume_order.includes(0) ? book.volume_order : [0, ...book.volume_order]
  return library(state)
    .chapters.filter((c) => c.book_id === book.id)
    .sort((a, b) => order.indexOf(a.volume_id) - order.indexOf(b.volume_id) || a.order - b.order)
}

/** The text a scan reads: markup removed, setting references blanked out so names inside them are not found again. */
export function scannableText(markdown: string): string {
  return markdown
    .replace(/<setting-ref\b[^>]*>[\s\S]*?<\/setting-ref>/g, (m) => '\u0000'.repeat([...m.replace(/<[^>]*>/g, '')].length))
    .replace(/<[^>]*>/g, '')
}

/** The sentence around a position. */
function sentenceAt(text: string, at: number, length: number): string {
  const stops = /[。！？\n]/
  let start = at
  while (start > 0 && !stops.test(text[start - 1]!)) start--
  let end = at + length
  while (end < text.length && !stops.test(text[end]!)) end++
  if (end < text.length && text[end] !== '\n') end++
  return text.slice(start, end).replace(/\u0000/g, '').trim()
}

interface Found {
  name: string
  at: number
  occurrence: number
}

/** Every occurrence of each name outside references; longer names win where names overlap. */
function findNames(text: string, names: string[]): Found[] {
  const taken = new Array<boolean>(text.length).fill(false)
  const found: Found[] = []
  for (const name of [...new Set(names)].filter(Boolean).sort((a, b) => b.length - a.length)) {
    let occurrence = 0
    for (let at = text.indexOf(name); at >= 0; at = text.indexOf(name, at + name.length)) {
      if (taken.slice(at, at + name.length).some(Boolean)) continue
      taken.fill(true, at, at + name.length)
      found.push({ name, at, occurrence: occurrence++ })
    }
  }
  return found.sort((a, b) => a.at - b.at)
}

type Proposal = Omit<SuggestionRecord, 'id' | 'status'>

/** A suggestion for a name found in the text that points to an existing record. */
function recordHit(userId: number, chapter: ChapterRecord, text: string, hit: Found, setting: SettingRecord, source: 'match' | 'ai', confidence: number): Proposal {
  return {
    user_id: userId,
    chapter_id: chapter.id,
    setting_id: setting.id,
    setting_name: setting.name,
    setting_type: setting.type,
    suggested_name: hit.name,
    is_new: false,
    context_snippet: sentenceAt(text, hit.at, hit.name.length),
    source,
    confidence,
    occurrence: hit.occurrence,
  }
}

/**
 * The character matching that runs on every save: each name or alias of the book's settings that
 * occurs outside a reference becomes a pending suggestion; the earlier pending matches are replaced.
 */
export function matchCharacters(state: State, userId: number, chapter: ChapterRecord): void {
  const area = chapterAi(state)
  area.suggestions = area.suggestions.filter((s) => !(s.chapter_id === chapter.id && s.source === 'match' && s.status === 'pending'))
  const text = scannableText(chapter.content)
  const settings = settingsOfBook(state, chapter.book_id)
  const owner = new Map<string, SettingRecord>()
  for (const s of settings) for (const n of [s.name, ...s.aliases]) if (!owner.has(n)) owner.set(n, s)
  for (const hit of findNames(text, [...owner.keys()])) {
    const proposal = recordHit(userId, chapter, text, hit, owner.get(hit.name)!, 'match', 100)
    area.suggestions.push({ ...proposal, id: state.nextId('suggestion', 700), status: 'pending' })
  }
}

const ADDRESS_FORMS = (surname: string) => [`阿${surname}`, `老${surname}`, `小${surname}`, `${surname}姑娘`, `${surname}同学`, `${surname}老板`]
const NEW_NAME = /(?:名叫|叫做|叫|名为)([\u4e00-\u9fff]{2,3}?)(?=[，。、！？”\s]|的|$)/g

/**
 * The AI mention scan: forms of address of the book's characters that are not one of their
 * names (阿梅 for 梅秀兰), and names introduced in the text that have no record at all.
 */
export function aiScan(state: State, userId: number, chapter: ChapterRecord): { added: number; total_proposed: number } {
  const area = chapterAi(state)
  const text = scannableText(chapter.content)
  const settings = settingsOfBook(state, chapter.book_id)
  const known = new Set(settings.flatMap((s) => [s.name, ...s.aliases]))
  const forms = new Map<string, SettingRecord>()
  for (const s of settings) {
    if (s.type !== 'character' || [...s.name].length < 2) continue
    for (const form of ADDRESS_FORMS([...s.name][0]!)) if (!known.has(form) && !forms.has(form)) forms.set(form, s)
  }
  const proposals: Proposal[] = []
  for (const hit of findNames(text, [...forms.keys()])) {
    proposals.push(recordHit(userId, chapter, text, hit, forms.get(hit.name)!, 'ai', fakeNumber(`${chapter.id}|${hit.name}|${hit.occurrence}`, 62, 96)))
  }
  const newNames = new Map<string, number>()
  for (const m of text.matchAll(NEW_NAME)) {
    const name = m[1]!
    if (known.has(name)) continue
    const occurrence = newNames.get(name) ?? 0
    newNames.set(name, occurrence + 1)
    const at = m.index + m[0].length - name.length
    proposals.push({
      user_id: userId,
      chapter_id: chapter.id,
      setting_id: null,
      setting_name: name,
      setting_type: 'character',
      suggested_name: name,
      is_new: true,
      context_snippet: sentenceAt(text, at, name.length),
      source: 'ai',
      confidence: fakeNumber(`${chapter.id}|new|${name}|${occurrence}`, 55, 90),
      occurrence,
    })
  }
  let added = 0
  for (const p of proposals) {
    const already = area.suggestions.some(
      (s) => s.chapter_id === p.chapter_id && s.source === 'ai' && s.status === 'pending' && s.suggested_name === p.suggested_name && s.occurrence === p.occurrence,
    )
    if (already) continue
    area.suggestions.push({ ...p, id: state.nextId('suggestion', 700), status: 'pending' })
    added++
  }
  return { added, total_proposed: proposals.length }
}

export function suggestionView(s: SuggestionRecord) {
  return {
    id: s.id,
    setting_id: s.setting_id,
    setting_name: s.setting_name,
    setting_type: s.setting_type,
    suggested_name: s.suggested_name,
    is_new: s.is_new,
    context_snippet: s.context_snippet,
    source: s.source,
    confidence: s.confidence,
  }
}
