import { ARCHETYPES, CHARACTER_TYPES, genreLabel, type RecipeRecord } from './outlineRecipes.js'
import type { OutlineBackgroundRecord, OutlineChapterRecord, OutlineCharacterRecord } from './outlines.js'

/** A checked generation request. */
export interface GenerationInput {
  title: string
  mode: 'character' | 'event'
  genre: string
  mainLine: string
  characterIds: string[]
  archetypeIds: string[]
  /** A setting of the bound book that one beat cites, when the book has any. */
  citable: { id: number; name: string } | null
  /** The hostile seed set: a citation of no record and a heading no page knows. */
  hostile: boolean
}

export interface GeneratedOutline {
  logline: string
  characters: OutlineCharacterRecord[]
  chapters: OutlineChapterRecord[]
  background: OutlineBackgroundRecord
}

const NAMES = ['林秋', '沈砚', '苏晚', '顾长风']
const ROLES = ['主角', '女主', '对手']
const BEAT_TITLES = ['雨夜初逢', '各怀心事', '真相一角', '背水一战', '余波']

const pick = (table: RecipeRecord[], ids: string[]) => ids.map((id) => table.find((r) => r.id === id)!).filter(Boolean)

function characterCards(input: GenerationInput, archetypes: RecipeRecord[]): OutlineCharacterRecord[] {
  if (input.mode === 'character') {
    const types = pick(CHARACTER_TYPES, input.characterIds)
    return types.map((type, i) => {
      const card: OutlineCharacterRecord = {
        name: NAMES[i % NAMES.length],
        archetype: type.name,
        frame: type.tagline,
        core: `${type.behaviors?.[0] ?? '沉默'}背后藏着不肯说出口的执念`,
        arc: `从「${type.behaviors?.[0] ?? '退缩'}」走到直面真心`,
      }
      // The last card is a side character the AI did not give a role.
      if (i < types.length - 1 || types.length === 1) card.role = ROLES[i % ROLES.length]
      return card
    })
  }
  return [
    { name: NAMES[0], role: '主角', archetype: archetypes[0]!.name, frame: `卷入「${input.mainLine}」的普通人`, core: '不肯向命运低头', arc: '被事件推着走，最终主动出手' },
    { name: NAMES[1], archetype: archetypes[archetypes.length - 1]!.name, frame: '站在事件另一端的人', core: '有自己的正义' },
  ]
}

function beats(input: GenerationInput, archetypes: RecipeRecord[], lead: string): OutlineChapterRecord[] {
  const count = Math.max(4, archetypes.length + 2)
  return Array.from({ length: count }, (_, i) => {
    const archetype = archetypes[i % archetypes.length]!
    let summary = `${lead}${i === 0 ? '登场，' : ''}故事在「${archetype.name}」的骨架上推进：${archetype.tagline}。`
    if (i === 1) {
      // A citation of the bound book's records; the hostile set adds one that is not a citation at all.
      const cited = input.citable ? `与@[${input.citable.name}](setting:${input.citable.id})狭路相逢，` : ''
      summary = `${lead}${cited}在${input.hostile ? '@[旧案](setting:abc)' : '旧案'}的卷宗里发现了第一条线索。`
    }
    return {
      index: i + 1,
      title: BEAT_TITLES[i % BEAT_TITLES.length]!,
      summary,
      key_events: [`${lead}做出第 ${i + 1} 个选择`, `${archetype.name}的冲突升级`],
      archetype_used: archetype.name,
    }
  })
}

function background(input: GenerationInput): OutlineBackgroundRecord {
  const genre = genreLabel(input.genre) || '架空'
  if (input.mode === 'event') {
    return [
      { key: '时代', value: `${genre}题材的动荡年代` },
      { key: '核心事件', value: input.mainLine },
      { value: '每一章都让主角离真相更近一步，也离退路更远一步。' },
    ]
  }
  return {
    setting: `${genre}世界里一座终年下雨的城`,
    world_rules: ['承诺一旦说出口便会应验', '城门只在月圆之夜打开'],
    tone: '克制、温柔，偶有锋芒',
    factions: ['守城人', '雨巷里的旧书商'],
    ...(input.hostile ? { inspiration: '旧信、雨声和一把没有名字的伞' } : {}),
  }
}

/** The same request always gives the same outline. */
export function generateFromRequest(input: GenerationInput): GeneratedOutline {
  const archetypes = pick(ARCHETYPES, input.archetypeIds)
  const characters = characterCards(input, archetypes)
  const lead = characters[0]?.name ?? NAMES[0]!
  const logline =
    input.mode === 'event'
      ? `${input.mainLine}——${lead}必须在${archetypes.map((a) => a.name).join('与')}之间找到自己的路。`
      : `${characters.map((c) => c.name).join('、')}在${archetypes.map((a) => a.name).join('与')}的纠缠中彼此成全。`
  return { logline, characters, chapters: beats(input, archetypes, lead), background: background(input) }
}
