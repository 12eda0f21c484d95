import { hashText, seededRandom } from '../sse.js'

/** The stand-in's "model": fixed sentences picked by a hash of the request, so answers repeat exactly. */
const CORPUS = [
  '雾从海面上慢慢爬上来，先吞掉了栈桥，又吞掉了码头边的路灯。',
  '远处传来一声汽笛，短促，像是谁在雾里咳嗽了一下。',
  '她把手按在冰凉的铁栏杆上，指尖沾了一层细密的水珠。',
  '风停了，连海浪都像是屏住了呼吸。',
  '楼梯在脚下吱呀作响，每一级都比上一级更旧。',
  '他没有回答，只是把帽檐压得更低了一些。',
  '桌上的煤油灯忽明忽暗，把墙上的影子拉得很长。',
  '那声音很轻，却清清楚楚地落进了每个人的耳朵里。',
  '她数着自己的心跳，一下，两下，直到第七下才敢回头。',
  '港口的钟敲了三下，比平时慢了半拍。',
  '潮水退得很远，露出一大片黑色的礁石。',
  '信纸已经发黄，折痕处几乎要断开。',
  '有人在门外停了很久，最后还是走开了。',
  '灯室里的玻璃罩上，留着一个模糊的手印。',
  '他笑了一下，那笑容很快就被海风吹散了。',
  '雨点打在铁皮屋顶上，密得像一阵急促的鼓声。',
]

/** Sentences that carry the characters a reader must keep as text. */
const MARKED = {
  lt: '水位标尺上刻着一行小字：潮高 < 三尺，勿近。',
  amp: '门牌上并排写着“周 & 梅”两个名字。',
  star: '信封的角落，有人用铅笔画了一个小小的 * 号。',
}

const chars = (text: string) => [...text]
const take = (text: string, n: number) => chars(text).slice(0, n).join('')

function picker(seed: string) {
  const next = seededRandom(hashText(seed))
  return () => CORPUS[Math.floor(next() * CORPUS.length)]!
}

/**
 * A continuation of exactly `length` characters holding a line break, a paragraph break and
 * "<", "&" and "*"; a styled one opens with "【目标：<style>】".
 */
export function fakeContinuation(cursorText: string, length: number, style?: string): string {
  const pick = picker(`continue|${cursorText}|${length}|${style ?? ''}`)
  let text = (style ? `【目标：${style}】` : '') + pick() + MARKED.lt + '\n' + MARKED.amp + '\n\n' + MARKED.star
  while (chars(text).length < length) text += pick()
  return take(text, length)
}

/** An answer to a question on a chapter: it quotes the question, then talks about the chapter. */
export function fakeAnswer(question: string, chapterName: string, chapterText: string): string {
  const pick = picker(`ask|${question}|${chapterName}`)
  const opening = chars(chapterText.replace(/<[^>]*>/g, '').replace(/\s+/g, '')).slice(0, 24).join('')
  return `关于「${question}」：《${chapterName}》从“${opening}”写起。${pick()}${pick()}可以在下一段里把这条线索再推进一步。`
}

/** A rewrite of a selection along a prompt: the selection's sentences joined anew, plus one line. */
export function fakeRewrite(prompt: string, selection: string): string {
  const pick = picker(`inline|${prompt}|${selection}`)
  const body = selection.trim().replace(/。(?=.)/g, '，')
  return `${body}${/[。！？”]$/.test(body) ? '' : '。'}${pick()}`
}

/** New text for the cursor, along a prompt and the text before it: two sentences of the corpus. */
export function fakeGeneration(prompt: string, context: string): string {
  const pick = picker(`generate|${prompt}|${context.slice(-200)}`)
  return pick() + pick()
}

export interface AiSceneRecord {
  id: number
  slug: string
  name: string
  description: string
  icon: string
  category: string
  apply: (selection: string, pick: () => string) => string
}

const firstSentence = (text: string) => (text.match(/^[^。！？]*[。！？]?/)?.[0] ?? text).trim() || text.trim()

export const AI_SCENES: AiSceneRecord[] = [
  { id: 1, slug: 'expand', name: '扩写', description: '把这段写得更丰满', icon: 'apps-outline', category: '写作', apply: (s, pick) => `${s.trim()}${pick()}${pick()}` },
  { id: 2, slug: 'shorten', name: '精简', description: '只留下最要紧的一句', icon: 'glasses-outline', category: '写作', apply: (s) => firstSentence(s) },
  { id: 3, slug: 'dialogue', name: '改成对话', description: '把叙述改写成人物的对白', icon: 'chatbubbles-outline', category: '改写', apply: (s) => `“${s.trim().replace(/[。！？]$/, '')}。”他压低声音说。` },
  { id: 4, slug: 'tension', name: '加强紧张感', description: '在段落末尾埋下一个悬念', icon: 'flame-outline', category: '改写', apply: (s) => `${s.trim()}就在这时，身后传来一声闷响。` },
  { id: 5, slug: 'scenery', name: '补环境描写', description: '在前面加一笔环境', icon: 'image-outline', category: '描写', apply: (s, pick) => `${pick()}${s.trim()}` },
]

export function fakeSceneResult(scene: AiSceneRecord, selection: string): string {
  return scene.apply(selection, picker(`scene|${scene.slug}|${selection}`))
}

export const POLISH_STYLES = ['natural', 'expressive', 'concise', 'formal'] as const

/** Polishing per style; each is a plain rewrite of the input. */
export function fakePolish(content: string, style: string): string {
  const text = content.trim().replace(/[ \t]+/g, ' ').replace(/([。！？，])\1+/g, '$1')
  switch (style) {
    case 'expressive':
      return text.replace(/。(?=[^。]*$)/, '！') + picker(`polish|${text}`)()
    case 'concise':
      return text.replace(/非常|特别|真的|其实|一下|有点/g, '')
    case 'formal':
      return text.replace(/咋/g, '怎么').replace(/啥/g, '什么').replace(/挺/g, '颇').replace(/！/g, '。')
    default:
      return text
  }
}

/** A deterministic whole number in [min, max] for a key. */
export function fakeNumber(key: string, min: number, max: number): number {
  return min + (hashText(key) % (max - min + 1))
}

export function fakePick<T>(key: string, list: readonly T[]): T {
  return list[hashText(key) % list.length]!
}

const EMOTIONS = ['平静', '警惕', '好奇', '低落', '欣喜', '迟疑'] as const

/** A character's reply in the first person, and the mood word that goes with it. */
export function fakeCharacterReply(characterName: string, summary: string, content: string): { reply: string; emotion: string } {
  const pick = picker(`chat|${characterName}|${content}`)
  const heard = take(content.replace(/\s+/g, ''), 12)
  const about = summary ? `我只知道，${summary.replace(/[。！？]$/, '')}。` : ''
  return {
    reply: `你问“${heard}”？${about}${pick()}${pick()}`,
    emotion: fakePick(`emotion|${characterName}|${content}`, EMOTIONS),
  }
}
