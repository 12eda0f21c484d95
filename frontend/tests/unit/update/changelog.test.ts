import { describe, expect, it } from 'vitest'
import { groupChangelog } from '@/update'

describe('groupChangelog', () => {
  it('sorts lines into groups by their leading keyword, in display order', () => {
    const rows: [line: string, group: string | null, item?: string][] = [
      ['- 新增：导出 PDF', '新增', '导出 PDF'],
      ['* fix: 崩溃', '修复', '崩溃'],
      ['优化 启动速度', '优化', '启动速度'],
      ['Feature - dark mode', '新增', 'dark mode'],
      ['修改了图标', '其它', '修改了图标'],
      ['addition of X', '其它', 'addition of X'],
      ['bug fix: x', '修复', 'x'],
      ['FIXED: y', '修复', 'y'],
      ['• 删除—旧入口', '移除', '旧入口'],
      ['· refactor   编辑器', '调整', '编辑器'],
      ['新增：', null],
      ['', null],
      ['•   ', null],
    ]
    for (const [line, group, item] of rows) {
      const groups = groupChangelog(line)
      if (group === null) expect(groups, line).toEqual([])
      else expect(groups.map((g) => [g.title, g.items]), line).toEqual([[group, [item]]])
    }
  })

  it('takes CRLF lines and keeps the display order whatever the input order', () => {
    const groups = groupChangelog('其它说明\r\n移除：旧主题\r\n修复：保存失败\r\n新增：统计页\r\nperf: 更快\r\n')
    expect(groups.map((g) => g.key)).toEqual(['feature', 'fix', 'perf', 'remove', 'other'])
    expect(groups.find((g) => g.key === 'remove')?.items).toEqual(['旧主题'])
    expect(groups.every((g) => g.items.every((i) => !i.includes('\r')))).toBe(true)
    expect(groups[0]).toMatchObject({ title: '新增', color: '#2e7d32', background: 'rgba(76, 175, 80, 0.12)' })
  })
})
