/** A practice prompt as the service writes it: plain text, or a JSON object of the exercise's parts. */

export type PromptValue = string | string[]

export interface PromptRow {
  key: string
  label: string
  value: PromptValue
}

export type ParsedPrompt = { kind: 'rows'; rows: PromptRow[] } | { kind: 'text'; text: string }

const LABELS: Record<string, string> = {
  scene: '场景',
  scenes: '场景',
  setting: '场景',
  context: '背景',
  background: '背景',
  topic: '主题',
  prompt: '题目',
  tips: '提示',
  hint: '提示',
  goal: '目标',
  task: '任务',
  words: '关键词',
  word_a: '词 A',
  word_b: '词 B',
  word_c: '词 C',
  characters: '人物',
  character: '人物',
  characterA: '角色 A',
  characterB: '角色 B',
  sense: '感官',
  senses: '感官',
  timepoints: '时间点',
  timeline: '时间线',
  original: '原文',
  limit: '字数限制',
  word_limit: '字数限制',
  meter: '韵律',
  rhyme: '押韵',
  inspiration: '灵感',
}

export const promptLabel = (key: string): string => (Object.hasOwn(LABELS, key) ? LABELS[key]! : key)

/** Each \uXXXX becomes its UTF-16 unit, so the two escapes of a surrogate pair give one character. */
export function decodeEscapes(text: string): string {
  return text.replace(/\\u([0-9a-fA-F]{4})/g, (_m, hex: string) => String.fromCharCode(parseInt(hex, 16)))
}

type JsonObject = Record<string, unknown>

const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value)

function parse(text: string): unknown {
  try {
    return JSON.parse(text)
  } catch {
    return undefined
  }
}

function objectOf(content: string): JsonObject | null {
  const trimmed = content.trim()
  if (trimmed === '') return null
  const unfenced = trimmed
    .replace(/^```(?:json)?\s*/i, '')
    .replace(/```\s*$/, '')
    .trim()
  if (unfenced === '') return null
  const value = parse(unfenced)
  if (isObject(value)) return value
  if (typeof value === 'string') {
    const inner = parse(value)
    if (isObject(inner)) return inner
  }
  if (!unfenced.startsWith('{')) return null
  const decoded = parse(decodeEscapes(unfenced))
  return isObject(decoded) ? decoded : null
}

function valueText(value: unknown): string {
  if (value === null || value === undefined) return ''
  if (typeof value === 'string') return decodeEscapes(value)
  if (typeof value === 'number' || typeof value === 'boolean') return String(value)
  return JSON.stringify(value)
}

/** Rows in the members' order as the JSON reader keeps them (integer-like names first), else the text itself. */
export function parsePracticePrompt(content: string | null | undefined): ParsedPrompt {
  const text = content ?? ''
  const asText = (): ParsedPrompt => ({ kind: 'text', text: decodeEscapes(text) })
  try {
    const object = objectOf(text)
    if (!object) return asText()
    return {
      kind: 'rows',
      rows: Object.entries(object).map(([key, value]) => ({
        key,
        label: promptLabel(key),
        value: Array.isArray(value) ? value.map(valueText) : valueText(value),
      })),
    }
  } catch {
    // A value nested too deep to write out (the engine runs out of stack): the prompt reads as its text.
    return asText()
  }
}
