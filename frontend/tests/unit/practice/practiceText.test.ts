import { describe, expect, it } from 'vitest'
import { avatarChar, oneDecimal, relativeTime, timeLeft, truncateText } from '@/practice/format'
import { typeGlyph } from '@/practice/glyphs'
import { practiceCharCount, practiceDraftKey, positiveId, questionIdOf, readyToSubmit, typeOf } from '@/practice/writing'
import { imageBaseName, isOwner, longImageMeta, passageMeta, passageOf, scoreFromSummary, shareButtonPlace } from '@/practice/topic'
import type { Topic } from '@/api/practice'

const NOW = Date.parse('2026-03-10T12:00:00Z')
const ago = (ms: number) => new Date(NOW - ms).toISOString()
const H = 3600_000

describe('practice text forms', () => {
  it.each([
    ['santi', '三'], ['freedom', '自'], ['scene', '景'], ['dialogue', '言'], ['character', '人'], ['prompt', '题'],
    ['short', '短'], ['poem', '诗'], ['diary', '记'], ['micro', '微'], ['rewrite', '改'], ['flash', '题'], ['', '题'],
    [undefined, '题'], ['toString', '题'],
  ])('glyph of %s is %s', (url, glyph) => expect(typeGlyph(url)).toBe(glyph))

  it('truncates at 40 and 50 with "…", counting characters', () => {
    const d45 = '字'.repeat(45)
    expect(truncateText(d45, 40)).toBe(`${'字'.repeat(40)}…`)
    expect(truncateText(d45, 50)).toBe(d45)
    expect(truncateText('😀'.repeat(41), 40)).toBe(`${'😀'.repeat(40)}…`)
    expect(truncateText(null, 40)).toBe('')
  })

  it.each([
    [20 * 60_000, '1 小时前'],
    [5 * H + 59 * 60_000, '5 小时前'],
    [3 * 24 * H, '3 天前'],
    [29 * 24 * H, '29 天前'],
  ])('%d ms ago reads %s', (ms, text) => expect(relativeTime(ago(ms), NOW)).toBe(text))

  it('dates what is 45 days old and leaves unreadable times empty', () => {
    expect(relativeTime(new Date(2026, 0, 24, 12).toISOString(), NOW)).toBe('2026/1/24')
    expect(relativeTime('soon', NOW)).toBe('')
    expect(relativeTime(undefined, NOW)).toBe('')
  })

  it.each([
    [26 * H, '还剩 1 天'],
    [5 * H, '还剩 5 小时'],
    [30 * 60_000, '还剩 0 小时'],
    [-1, '已结束'],
  ])('a deadline %d ms away reads %s', (ms, text) => expect(timeLeft(new Date(NOW + ms).toISOString(), NOW)).toBe(text))

  it('writes scores with one decimal and avatars with the first character', () => {
    expect(oneDecimal(78.26)).toBe('78.3')
    expect(oneDecimal(80)).toBe('80.0')
    expect([avatarChar('林墨'), avatarChar(''), avatarChar(undefined), avatarChar('😀x')]).toEqual(['林', '?', '?', '😀'])
  })
})

describe('the writing page\'s rules', () => {
  it.each([
    ['29 characters', '字'.repeat(29), 29],
    ['30 characters', '字'.repeat(30), 30],
    ['spaces and line breaks', ' 字 字\n字\r\n\t字 ', 4],
    ['full-width space and NBSP', '字\u3000字\u00a0字\u2003', 3],
    ['an emoji', '😀字', 3],
  ])('counts %s', (_name, body, n) => expect(practiceCharCount(body)).toBe(n))

  it('is ready with a title and 30 characters, not with a blank title', () => {
    expect(readyToSubmit('题', '字'.repeat(30))).toBe(true)
    expect(readyToSubmit('题', `${'字'.repeat(29)} \u3000`)).toBe(false)
    expect(readyToSubmit('   ', '字'.repeat(30))).toBe(false)
  })

  it.each([
    ['12a', null, 'practice-draft:31:na'],
    ['0', 0, 'practice-draft:31:0'],
    ['5', 5, 'practice-draft:31:5'],
    [undefined, null, 'practice-draft:31:na'],
    [['7', '8'], 7, 'practice-draft:31:7'],
  ])('question_id %s gives %s and the key %s', (raw, id, key) => {
    expect(questionIdOf(raw)).toBe(id)
    expect(practiceDraftKey(31, questionIdOf(raw))).toBe(key)
  })

  it('takes only positive whole route ids, and freedom without a type', () => {
    expect(['31', '0', '-3', 'abc', '1.5', '', undefined, '99999999999999999999'].map(positiveId)).toEqual([31, 0, 0, 0, 0, 0, 0, 0])
    expect([typeOf(undefined), typeOf(''), typeOf('poem')]).toEqual(['freedom', 'freedom', 'poem'])
  })
})

describe('the work page\'s rules', () => {
  const topic = { id: 9, title: 't', body: 'b', user: { id: 3, name: 'a', avatar: '' }, score_summary: { total_score: 78.26 }, liked: false, collected: false, created_at: '' } as Topic

  it('finds the owner only when both ids are known and equal', () => {
    expect(isOwner(topic, 3)).toBe(true)
    expect(isOwner(topic, 4)).toBe(false)
    expect(isOwner(topic, null)).toBe(false)
    expect(isOwner({ user: null }, 3)).toBe(false)
  })

  it('builds a summary score without breakdown, 78.26 shown as 78.3', () => {
    const score = scoreFromSummary(topic, { name: '自由练笔', url: 'freedom', description: '' })!
    expect(score).toEqual({ topic_id: 9, practice_type: 'freedom', total_score: 78.26, from_cache: true, remaining_points: 0 })
    expect(oneDecimal(score.total_score)).toBe('78.3')
    expect(scoreFromSummary({ ...topic, score_summary: null }, null)).toBeNull()
  })

  it.each([
    ['3 characters', ' 一二三 ', null],
    ['4 characters', '一二三四', '一二三四'],
    ['1,000 characters', '字'.repeat(1000), '字'.repeat(400)],
  ])('passage of %s', (_n, text, passage) => expect(passageOf(text)).toBe(passage))

  it('places the passage button at least 8 px from the corner', () => {
    expect(shareButtonPlace({ left: 2, top: 5, width: 10 })).toEqual({ x: 8, y: 8 })
    expect(shareButtonPlace({ left: 300, top: 200, width: 100 })).toEqual({ x: 270, y: 160 })
  })

  it('names image files safely and writes their meta', () => {
    expect(`${imageBaseName('夜: 雨/灯')}-长图.png`).toBe('夜_ 雨_灯-长图.png')
    expect(imageBaseName('')).toBe('练笔')
    expect(passageMeta({ name: '诗歌', url: 'poem', description: '' }, 4)).toBe('诗歌 · 选段 4 字')
    expect(passageMeta(null, 4)).toBe('选段 4 字')
    expect(longImageMeta(null, 120)).toBe('120 字')
  })
})
