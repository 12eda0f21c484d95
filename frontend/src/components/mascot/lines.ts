import { SHORTCUT_LABELS } from '@/shortcuts'

export type MascotTone = 'idle' | 'cheer' | 'joke' | 'tip' | 'target'

/** The facts the bubble speaks about; every field optional. */
export interface MascotContext {
  targetReached?: boolean
  minutesIdle?: number
  wordsPerMinute?: number
  wordsToday?: number
}

export const MASCOT_LINES: Readonly<Record<MascotTone, readonly string[]>> = Object.freeze({
  idle: ['今天写些什么？', '已经准备好倾听你的故事了', '从最近的一段开始，慢慢来'],
  cheer: ['节奏不错，保持', '这一段写得很顺手', '今天的笔尖很流畅'],
  joke: ['卡住了？要不先去散散步', '有时候离开一会儿，灵感就来了', '空白很正常 — 给它一点时间'],
  tip: [
    `${SHORTCUT_LABELS.save} 随时存档，${SHORTCUT_LABELS.slash} 让 AI 帮你接一段`,
    '右侧统计面板能看到你今天的字数节奏',
    '试试把章节标题先写下来再填内容',
  ],
  target: ['今日目标达成 ✨', '完成了！该给自己一点奖励', '又一段完整的旅程'],
})

const num = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)

/** The tone for a context when none is given: the first rule that holds. */
export function deriveTone(context: MascotContext | null | undefined): MascotTone {
  const c = context ?? {}
  if (c.targetReached === true) return 'target'
  if (num(c.minutesIdle) > 5) return 'joke'
  if (num(c.wordsPerMinute) > 30) return 'cheer'
  if (num(c.wordsToday) === 0) return 'idle'
  return 'tip'
}

/** The line for a tone at a moment: the custom text when given, else the tone's line for the current minute. */
export function chooseLine(tone: string | null | undefined, custom?: string | null, nowMs: number = Date.now()): string {
  if (custom) return custom
  const lines = tone && Object.hasOwn(MASCOT_LINES, tone) ? MASCOT_LINES[tone as MascotTone] : MASCOT_LINES.idle
  return lines[Math.floor(nowMs / 60_000) % lines.length]!
}
