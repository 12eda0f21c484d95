/** The banner's greeting, chosen by the local clock at display time. */

export type Mood = 'night' | 'morning' | 'afternoon' | 'evening'

const WEEKDAYS = ['周日', '周一', '周二', '周三', '周四', '周五', '周六'] as const

const TITLES: Record<Mood, string> = {
  night: '夜深了',
  morning: '早上好',
  afternoon: '下午好',
  evening: '晚上好',
}

export function moodOf(now: Date): Mood {
  const hour = now.getHours()
  if (hour < 6) return 'night'
  if (hour < 12) return 'morning'
  if (hour < 18) return 'afternoon'
  return 'evening'
}

/** "12月6日 · 周三" */
export function dateEyebrow(now: Date): string {
  return `${now.getMonth() + 1}月${now.getDate()}日 · ${WEEKDAYS[now.getDay()]}`
}

export function greetingTitle(now: Date, name: string | null | undefined): string {
  const title = TITLES[moodOf(now)]
  return name ? `${title}，${name}` : title
}

export function greetingSubtitle(hasBooks: boolean, today: number, goal: number): string {
  if (!hasBooks) return '从一个故事开始 · 你的作家职业空间'
  if (today <= 0) return '今天还没写字 · 翻开作品继续吧'
  if (today >= goal) return `今日已达成目标 · ${today} 字`
  return `继续保持 · 离目标还有 ${goal - today} 字`
}
