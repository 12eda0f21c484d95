/** Release-note lines grouped by the kind of change their leading keyword names. */

export type ChangelogGroupKey = 'feature' | 'fix' | 'perf' | 'change' | 'remove' | 'other'

export interface ChangelogGroup {
  key: ChangelogGroupKey
  title: string
  color: string
  background: string
  items: string[]
}

const GROUPS: readonly Omit<ChangelogGroup, 'items'>[] = [
  { key: 'feature', title: '新增', color: '#2e7d32', background: 'rgba(76, 175, 80, 0.12)' },
  { key: 'fix', title: '修复', color: '#c62828', background: 'rgba(244, 67, 54, 0.10)' },
  { key: 'perf', title: '优化', color: '#1565c0', background: 'rgba(33, 150, 243, 0.10)' },
  { key: 'change', title: '调整', color: '#6a1b9a', background: 'rgba(155, 93, 229, 0.12)' },
  { key: 'remove', title: '移除', color: '#5d4037', background: 'rgba(120, 80, 60, 0.10)' },
  { key: 'other', title: '其它', color: '#555', background: 'rgba(0, 0, 0, 0.05)' },
]

const KEYWORDS: readonly [ChangelogGroupKey, readonly string[]][] = [
  ['feature', ['新增', '增加', '添加', '加', 'feat', 'feature', 'add']],
  ['fix', ['修复', '修', 'fix', 'fixed', 'bugfix', 'bug fix']],
  ['perf', ['优化', '改进', '提升', 'perf', 'improve', 'polish', 'enhance']],
  ['change', ['调整', '改', '更新', 'update', 'change', 'refactor']],
  ['remove', ['移除', '删除', '去掉', 'remove', 'drop', 'delete']],
]

const escape = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

// Longer keywords first, so "fixed" is not read as "fix" followed by "ed".
const PATTERNS: readonly [ChangelogGroupKey, RegExp][] = KEYWORDS.map(([key, words]) => [
  key,
  new RegExp(`^(?:${[...words].sort((a, b) => b.length - a.length).map(escape).join('|')})[:：\\s\\-—]+`, 'i'),
])

const LEADING_BULLETS = /^[-*·•\s]+/

export function groupChangelog(text: string): ChangelogGroup[] {
  const items = new Map<ChangelogGroupKey, string[]>()
  for (const raw of text.split('\n')) {
    const line = raw.replace(/\r$/, '').replace(LEADING_BULLETS, '').trim()
    if (!line) continue
    let key: ChangelogGroupKey = 'other'
    let item = line
    for (const [group, pattern] of PATTERNS) {
      const match = pattern.exec(line)
      if (match) {
        key = group
        item = line.slice(match[0].length).trim()
        break
      }
    }
    if (!item) continue
    const list = items.get(key) ?? []
    list.push(item)
    items.set(key, list)
  }
  return GROUPS.filter((g) => items.has(g.key)).map((g) => ({ ...g, items: items.get(g.key)! }))
}
