import { describe, expect, it } from 'vitest'
import { mount } from '@vue/test-utils'
import PracticePromptRenderer from '@/components/practice/PracticePromptRenderer.vue'
import { parsePracticePrompt } from '@/practice/prompt'

const SCENE_WORDS = { kind: 'rows', rows: [
  { key: 'scene', label: '场景', value: '深夜的便利店' },
  { key: 'words', label: '关键词', value: ['雨伞', '硬币'] },
] }

describe('parsePracticePrompt', () => {
  it.each([
    ['a plain object', '{"scene": "深夜的便利店", "words": ["雨伞", "硬币"]}'],
    ['a fenced object', '```json\n{"scene": "深夜的便利店", "words": ["雨伞", "硬币"]}\n```'],
    ['a fence in capitals', '  ```JSON\n{"scene": "深夜的便利店", "words": ["雨伞", "硬币"]}```  '],
    ['an object encoded twice', JSON.stringify(JSON.stringify({ scene: '深夜的便利店', words: ['雨伞', '硬币'] }))],
    ['an object valid only once decoded', '{"scene": "\\u6df1\\u591c\\u7684\\u4fbf\\u5229\\u5e97", "words": ["雨伞", "\\u786c\\u5e01"]}'],
  ])('reads %s as labelled rows', (_name, content) => {
    expect(parsePracticePrompt(content)).toEqual(SCENE_WORDS)
  })

  it.each([
    ['two lines', '第一行\n第二行', '第一行\n第二行'],
    ['empty', '', ''],
    ['absent', undefined, ''],
    ['a top-level array, as received', ' [1, 2] ', ' [1, 2] '],
    ['broken JSON after a brace', '{不是 JSON', '{不是 JSON'],
    ['a bare fence', '```json\n```', '```json\n```'],
    ['an escape in plain text', '写\\u6545\\u4e61', '写故乡'],
    ['a surrogate pair', '\\ud83d\\ude00 开心', '😀 开心'],
    ['a JSON string that is no object', '"只是一句话"', '"只是一句话"'],
  ])('shows %s as text', (_name, content, text) => {
    expect(parsePracticePrompt(content)).toEqual({ kind: 'text', text })
  })

  it('never throws on a value nested deeper than the engine can write out: the prompt reads as text', () => {
    const deep = `{"scene": ${'['.repeat(5000)}${']'.repeat(5000)}}`
    expect(parsePracticePrompt(deep)).toEqual({ kind: 'text', text: deep })
  })

  it('labels unknown members by name and writes values as text', () => {
    const parsed = parsePracticePrompt('{"mood": "怀旧", "strict": true, "limit": 800, "extra": {"a": [1, 2]}, "none": null, "list": [[1], {"b": 2}, null]}')
    expect(parsed).toEqual({
      kind: 'rows',
      rows: [
        { key: 'mood', label: 'mood', value: '怀旧' },
        { key: 'strict', label: 'strict', value: 'true' },
        { key: 'limit', label: '字数限制', value: '800' },
        { key: 'extra', label: 'extra', value: '{"a":[1,2]}' },
        { key: 'none', label: 'none', value: '' },
        { key: 'list', label: 'list', value: ['[1]', '{"b":2}', ''] },
      ],
    })
  })

  it('keeps the reader\'s member order, integer-like names first', () => {
    const parsed = parsePracticePrompt('{"topic": "冬至", "2": "二", "1": "一", "constructor": "x"}')
    expect(parsed.kind === 'rows' && parsed.rows.map((r) => [r.key, r.label])).toEqual([['1', '1'], ['2', '2'], ['topic', '主题'], ['constructor', 'constructor']])
  })
})

describe('PracticePromptRenderer', () => {
  it('draws rows with list items, and text with its line breaks, never as HTML', async () => {
    const w = mount(PracticePromptRenderer, { props: { content: '{"scene": "<b>便利店</b>", "words": ["雨伞", "硬币"]}' } })
    expect(w.findAll('.prompt-label').map((l) => l.text())).toEqual(['场景', '关键词'])
    expect(w.findAll('.prompt-item').map((l) => l.text())).toEqual(['雨伞', '硬币'])
    expect(w.find('.prompt-value').text()).toBe('<b>便利店</b>')
    expect(w.find('b').exists()).toBe(false)
    await w.setProps({ content: '一\n二' })
    expect(w.find('.prompt-text').element.textContent).toBe('一\n二')
    await w.setProps({ content: null })
    expect(w.find('.prompt-text').text()).toBe('')
  })
})
