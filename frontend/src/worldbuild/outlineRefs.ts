import type { SettingOutlineRef } from '@/api/worldbuild'

const KIND_LABELS: Record<string, string> = { character_root: '角色卡来源', background_root: '背景设定来源', chapter_ref: '章节引用' }

export const refKindLabel = (kind: string): string => KIND_LABELS[kind] ?? kind

/** " · 第 <n> 章" with the chapter's title in 「」 when there is one; empty without a chapter. */
export function refChapterText(ref: Pick<SettingOutlineRef, 'chapter_index' | 'chapter_title'>): string {
  if (typeof ref.chapter_index !== 'number') return ''
  return ` · 第 ${ref.chapter_index + 1} 章${ref.chapter_title ? `「${ref.chapter_title}」` : ''}`
}
