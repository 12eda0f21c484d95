import { describe, expect, it } from 'vitest'
import type { Outline, OutlineSummary } from '@/api/outline'
import { importLabel, metaLine, outlineMarkdown } from '@/outlines/outlineText'
import { insertCitation, parseSettingLinks } from '@/outlines/settingLinks'
import { filterSettings, tabCounts } from '@/outlines/settingPicker'

const outline = (over: Partial<Outline>): Outline => ({ id: 1, title: 't', status: 'done', characters: [], chapters: [], background: {}, ...over })

describe('setting citations', () => {
  it.each([
    ['甲@[林秋](setting:12)乙', [{ kind: 'text', text: '甲' }, { kind: 'link', name: '林秋', id: 12 }, { kind: 'text', text: '乙' }]],
    ['@[林秋](setting:abc)', [{ kind: 'text', text: '@[林秋](setting:abc)' }]],
    // The name ends at the first "]": what comes before it is no citation.
    ['@[a]b](setting:3)', [{ kind: 'text', text: '@[a]b](setting:3)' }]],
    ['@[a](setting:1)@[b](setting:2)', [{ kind: 'link', name: 'a', id: 1 }, { kind: 'link', name: 'b', id: 2 }]],
    ['<img src=x onerror=alert(1)>@[<b>](setting:5)', [{ kind: 'text', text: '<img src=x onerror=alert(1)>' }, { kind: 'link', name: '<b>', id: 5 }]],
    ['', []],
  ])('%s', (summary, parts) => {
    expect(parseSettingLinks(summary)).toEqual(parts)
  })

  it.each([
    ['', '@[沈棠](setting:7) '],
    ['她来了\n  ', '她来了 @[沈棠](setting:7) '],
    ['她来了', '她来了 @[沈棠](setting:7) '],
    ['   ', ' @[沈棠](setting:7) '],
  ])('inserts into %j', (summary, after) => {
    expect(insertCitation(summary, { id: 7, name: '沈棠' })).toBe(after)
  })
})

describe('import label', () => {
  const two = outline({ characters: [{ name: 'a' }, { name: 'b' }], background: { setting: 's', tone: 't', factions: ['x'] } })
  it.each([
    // imported = characters + backgrounds of the counts, total = 2 cards + 3 topics.
    [two, { characters: 2, backgrounds: 3 }, false, '已全部导入 ✓'],
    [two, { characters: 2, backgrounds: 1 }, false, '继续导入（2 项待入）'],
    [two, { characters: 1, backgrounds: 0 }, false, '继续导入（4 项待入）'],
    [two, undefined, false, '导入到Forgeloom'],
    [two, { characters: 1, backgrounds: 0 }, true, '导入中…'],
    [outline({ background: [{ value: 'v' }, { key: 'k', value: 'w' }] }), { characters: 0, backgrounds: 1 }, false, '继续导入（1 项待入）'],
    // Nothing to import and nothing imported reads as not imported yet.
    [outline({}), { characters: 0, backgrounds: 0 }, false, '导入到Forgeloom'],
  ] as const)('%#', (o, counts, importing, label) => {
    expect(importLabel({ ...o, imported_counts: counts }, importing)).toBe(label)
  })
})

describe('list meta line', () => {
  const item = (over: Partial<OutlineSummary>): OutlineSummary => ({ id: 1, title: '', status: 'done', chapters_count: 6, created_at: '2026-03-05T12:00:00', ...over })
  it.each([
    [item({ book_name: '雾港灯塔', genre: '悬疑' }), '📖 雾港灯塔 · 悬疑 · 6 章 · 3/5'],
    [item({}), '6 章 · 3/5'],
    [item({ created_at: 'garbage', genre: '都市' }), '都市 · 6 章'],
  ])('%#', (o, line) => {
    expect(metaLine(o)).toBe(line)
  })
})

describe('setting picker', () => {
  const records = [
    { id: 1, type: 'character', name: '沈棠', summary: '守灯人' },
    { id: 2, type: 'place', name: 'Lighthouse', summary: '' },
    { id: 3, type: 'character', name: '老周', summary: '知道灯塔的真相' },
  ]
  it('filters by tab and by a trimmed, case-blind search in name or summary; counts only types with records', () => {
    expect(filterSettings(records, 'character', '').map((r) => r.id)).toEqual([1, 3])
    expect(filterSettings(records, 'all', '  LIGHT ').map((r) => r.id)).toEqual([2])
    expect(filterSettings(records, 'all', '灯塔').map((r) => r.id)).toEqual([3])
    expect(filterSettings(records, 'place', '灯塔')).toEqual([])
    expect(tabCounts(records)).toEqual({ all: 3, character: 2, place: 1 })
    expect(tabCounts([])).toEqual({ all: 0 })
  })
})

describe('markdown copy', () => {
  it('writes the outline as the golden text', () => {
    const md = outlineMarkdown(
      outline({
        title: '',
        logline: '',
        characters: [
          { name: '林秋', role: '主角', archetype: '冰山', frame: '守灯人', arc: '成长' },
          { name: '老周', core: '秘密' },
        ],
        chapters: [
          { index: 1, title: '起雾', summary: '见@[林秋](setting:12)', key_events: ['发现信', '上塔'], archetype_used: '解谜' },
          { title: '', key_events: [] },
        ],
      }),
    )
    expect(md).toBe(
      [
        '# 大纲',
        '',
        '## 角色卡',
        '',
        '### 林秋 （主角）',
        '- 构型：冰山',
        '- 外框：守灯人',
        '- 弧线：成长',
        '',
        '### 老周 ',
        '- 内核：秘密',
        '',
        '## 章节梗概',
        '',
        '### 第 1 章 · 起雾',
        '',
        '见@[林秋](setting:12)',
        '',
        '关键事件：',
        '- 发现信',
        '- 上塔',
        '',
        '### 第 2 章 · ',
        '',
        '',
        '',
        '',
      ].join('\n'),
    )
    expect(outlineMarkdown(outline({ title: '长夜', logline: '一句话' }))).toBe('# 长夜\n\n> 一句话\n\n## 角色卡\n\n## 章节梗概\n\n')
  })
})
