/** The practice types, their periods, banks and works as the stand-in first holds them. */

export interface TypeSeed {
  url: string
  name: string
  description: string
  difficulty: number | string
  /** "own": a banner the stand-in serves; "broken": an address that answers 404; null: none. */
  banner: 'own' | 'broken' | null
  is_recommend: boolean
  need_level: number
  /** The current period's prompt; null: the type has no open period. */
  prompt: { title: string; content: string | null } | null
}

/** A prompt in each form the service writes: plain, fenced JSON, JSON encoded twice, JSON valid only after \u decoding. */
export const PROMPTS = {
  plain: '写一个清晨的菜市场。\n要有声音，也要有气味。',
  fenced: '```json\n{"scene": "深夜的便利店", "words": ["雨伞", "硬币"], "limit": 800}\n```',
  twice: JSON.stringify(JSON.stringify({ characterA: '退休的钟表匠', characterB: '来修表的少女', goal: '只用对话写出两人的关系' })),
  escaped: '{"topic": "\\u6545\\u4e61\\u7684\\u6cb3", "mood": "怀旧", "tips": "从一个气味写起"}',
} as const

export const FORTY_FIVE_CHAR_DESCRIPTION = '用三个互不相关的词写一段完整的故事，考验联想、结构与收束的能力，越自然越好，越意外越精彩哦'

export const TYPE_SEEDS: TypeSeed[] = [
  { url: 'santi', name: '三题故事', description: FORTY_FIVE_CHAR_DESCRIPTION, difficulty: 3, banner: 'own', is_recommend: true, need_level: 1, prompt: { title: '钥匙、灯塔、旧照片', content: '{"word_a": "钥匙", "word_b": "灯塔", "word_c": "旧照片"}' } },
  { url: 'freedom', name: '自由练笔', description: '想写什么就写什么。', difficulty: 1, banner: null, is_recommend: true, need_level: 1, prompt: { title: '今天想写点什么', content: PROMPTS.plain } },
  { url: 'scene', name: '场景描写', description: '把一个地方写活。', difficulty: 2, banner: 'broken', is_recommend: false, need_level: 1, prompt: { title: '深夜便利店', content: PROMPTS.fenced } },
  { url: 'dialogue', name: '对话练习', description: '只用对话推进情节。', difficulty: 3, banner: null, is_recommend: true, need_level: 1, prompt: { title: '修表', content: PROMPTS.twice } },
  { url: 'character', name: '人物塑造', description: '一个细节立住一个人。', difficulty: 3, banner: 'own', is_recommend: false, need_level: 3, prompt: { title: '写一位老师', content: '{"character": "乡村小学的老师", "sense": ["粉笔灰", "旧收音机"], "extra": {"era": "九十年代"}, "strict": true}' } },
  { url: 'prompt', name: '命题作文', description: '按题目写。', difficulty: '中等', banner: null, is_recommend: false, need_level: 1, prompt: { title: '故乡的河', content: PROMPTS.escaped } },
  { url: 'short', name: '短篇', description: '三千字内的完整故事。', difficulty: 4, banner: null, is_recommend: false, need_level: 3, prompt: { title: '一封没寄出的信', content: null } },
  { url: 'poem', name: '诗歌', description: '写一首短诗。', difficulty: 2, banner: 'own', is_recommend: false, need_level: 1, prompt: { title: '冬至', content: '{"topic": "冬至", "meter": "不限", "rhyme": "可不押韵"}' } },
  { url: 'diary', name: '日记体', description: '用日记写一天。', difficulty: 1, banner: null, is_recommend: false, need_level: 1, prompt: { title: '周一', content: '[1, 2, 3]' } },
  { url: 'micro', name: '微小说', description: '三百字讲一个反转。', difficulty: 3, banner: 'broken', is_recommend: false, need_level: 1, prompt: { title: '电梯', content: '{"prompt": "电梯里只剩两个人", "limit": 300}' } },
  { url: 'rewrite', name: '改写', description: '换一个视角重写名篇片段。', difficulty: 4, banner: null, is_recommend: false, need_level: 1, prompt: null },
  { url: 'flash', name: '灵感速写', description: '十分钟写完。', difficulty: 1, banner: null, is_recommend: false, need_level: 1, prompt: { title: '窗外', content: '{不是 JSON' } },
]

export interface QuestionSeed {
  content: string
  difficulty: number | string
  hint?: string
  tags?: string[]
  expected_min_words?: number
  expected_max_words?: number
}

/** Each type's bank; ids are given in this order across types, so the poem's first question is id 5. */
export const BANK_SEEDS: Record<string, QuestionSeed[]> = {
  santi: [
    { content: '{"word_a": "雨", "word_b": "邮票", "word_c": "猫"}', difficulty: 2, tags: ['联想'], expected_min_words: 300, expected_max_words: 800 },
    { content: '火车、糖、遗嘱', difficulty: 3, expected_min_words: 300 },
  ],
  freedom: [{ content: PROMPTS.plain, difficulty: 1, hint: '不必完整，写下来就好' }],
  scene: [{ content: PROMPTS.fenced, difficulty: 2, tags: ['场景', '感官'] }],
  poem: [
    { content: '写一首关于初雪的短诗，不超过十二行。', difficulty: 2, hint: '从一个颜色写起', tags: ['诗', '冬天', '意象', '短诗', '第五个标签'], expected_min_words: 60, expected_max_words: 200 },
    { content: PROMPTS.twice, difficulty: 3 },
  ],
  dialogue: [{ content: PROMPTS.twice, difficulty: 3, expected_min_words: 500, expected_max_words: 1500 }],
  prompt: [{ content: PROMPTS.escaped, difficulty: '中等', hint: '可以写一条真实的河' }],
}

export const OTHER_WRITERS = [
  { id: 7, name: '青衫', avatar: '' },
  { id: 8, name: '白露', avatar: '' },
  { id: 9, name: '', avatar: '' },
] as const

/** A body long enough to submit, varied so the stand-in's scores differ. */
export function sampleBody(seed: number): string {
  const lines = ['雨下了一整夜，巷口的灯一直没有灭。', '她把伞靠在门边，听见楼上有人在练琴。', '第二天早上，邮差送来一封没有署名的信。', '信里只有一句话：你还记得那条河吗？']
  return Array.from({ length: 3 + (seed % 3) }, (_v, i) => lines[(seed + i) % lines.length]).join('\n')
}
