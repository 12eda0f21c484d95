import { describe, expect, it } from 'vitest'
import { mount, type DOMWrapper } from '@vue/test-utils'
import AliasTagInput from '@/components/worldbuild/AliasTagInput.vue'
import type { Setting } from '@/api/worldbuild'
import { keptQuery, readPageQuery, idOf } from '@/worldbuild/pageQuery'
import { createBody, normaliseAliases, updateBody, type SettingForm } from '@/worldbuild/settingForm'
import { binName, importanceLevel, namePlaceholder, SETTING_TYPES, typeLabel } from '@/worldbuild/settingTypes'
import { refChapterText, refKindLabel } from '@/worldbuild/outlineRefs'

const form = (over: Partial<SettingForm> = {}): SettingForm => ({ name: ' 沈棠 ', aliases: [], summary: '', content: '', importance: 5, ...over })

describe('setting types', () => {
  it('lists the seven types in tab order with their labels', () => {
    expect(SETTING_TYPES.map((t) => `${t.type}:${t.label}:${t.binName}:${t.images}`)).toEqual([
      'character:人物档案:人物:true',
      'place:场景:场景:true',
      'world:世界观:世界观:true',
      'system:功法体系:功法体系:false',
      'faction:组织势力:组织势力:true',
      'item:道具器物:道具:true',
      'timeline:时间线:时间线:false',
    ])
  })
  it('shows an unknown type as given and a default name example', () => {
    expect([typeLabel('spell'), binName('spell'), namePlaceholder('spell'), namePlaceholder('item')]).toEqual(['spell', 'spell', '例如：陈某某', '例如：诛仙剑'])
  })
  it.each([
    [10, 'high'],
    [8, 'high'],
    [7, 'mid'],
    [4, 'mid'],
    [3, 'low'],
    [1, 'low'],
  ] as const)('importance %i is %s', (n, level) => expect(importanceLevel(n)).toBe(level))
})

describe('page query', () => {
  it.each([
    [{ type: 'place', setting: '42' }, { type: 'place', setting: 42, highlight: null }],
    [{ type: 'spell', highlight: '7' }, { type: null, setting: null, highlight: 7 }],
    [{ setting: '0', highlight: 'x7' }, { type: null, setting: null, highlight: null }],
    [{ setting: ['5', '6'] }, { type: null, setting: 5, highlight: null }],
  ])('reads %j', (query, read) => expect(readPageQuery(query as never)).toEqual(read))

  it('keeps only type once the ids were acted on', () => {
    expect(keptQuery({ type: 'place', setting: '42', highlight: '3' })).toEqual({ type: 'place' })
    expect(keptQuery({ setting: '42' })).toEqual({})
  })
  it.each([[undefined], ['0'], ['abc'], ['-1'], ['1.5']])('book id %j counts as none', (raw) => expect(idOf(raw)).toBeNull())
})

describe('form bodies', () => {
  it('trims aliases, drops blanks and later repeats, keeps order and the first twenty', () => {
    expect(normaliseAliases([' 阿陈 ', '阿陈', '', '小陈'])).toEqual(['阿陈', '小陈'])
    const many = Array.from({ length: 21 }, (_, i) => `名${i}`)
    expect(normaliseAliases(many)).toEqual(many.slice(0, 20))
  })

  const held = { summary: '旧简介', content: '旧内容' } as Pick<Setting, 'summary' | 'content'>
  const none = { summary: null, content: '' } as Pick<Setting, 'summary' | 'content'>
  it.each([
    ['create leaves blanks out', () => createBody('place', form({ summary: '  ', aliases: ['a', 'a'] })), { type: 'place', name: '沈棠', aliases: ['a'], importance: 5 }],
    ['create sends trimmed texts', () => createBody('character', form({ summary: ' 一句 ', content: '全文\n' })), { type: 'character', name: '沈棠', aliases: [], summary: '一句', content: '全文', importance: 5 }],
    ['edit sends a cleared text as empty', () => updateBody(held, form({ summary: ' ', content: '' })), { name: '沈棠', aliases: [], summary: '', content: '', importance: 5 }],
    ['edit leaves a field blank before and after out', () => updateBody(none, form({ importance: 9 })), { name: '沈棠', aliases: [], importance: 9 }],
    ['edit sends a changed text', () => updateBody(held, form({ summary: '新的' })), { name: '沈棠', aliases: [], summary: '新的', content: '', importance: 5 }],
  ])('%s', (_name, build, body) => expect(build()).toEqual(body))
})

describe('outline reference lines', () => {
  it.each([
    [{ chapter_index: 2, chapter_title: '夜雾' }, ' · 第 3 章「夜雾」'],
    [{ chapter_index: 0, chapter_title: '' }, ' · 第 1 章'],
    [{ chapter_index: null, chapter_title: '夜雾' }, ''],
  ])('%j reads %j', (ref, text) => expect(refChapterText(ref)).toBe(text))
  it('names each kind and passes an unknown one through', () => {
    expect(['character_root', 'background_root', 'chapter_ref', 'mystery'].map(refKindLabel)).toEqual(['角色卡来源', '背景设定来源', '章节引用', 'mystery'])
  })
})

describe('alias tags', () => {
  it.each([
    ['a blur', (input: DOMWrapper<HTMLInputElement>) => input.trigger('blur')],
    ['Enter', (input: DOMWrapper<HTMLInputElement>) => input.trigger('keydown', { key: 'Enter' })],
  ])('%s turns the typed alias into a tag and empties the field', async (_n, leave) => {
    const wrapper = mount(AliasTagInput, { props: { modelValue: ['阿棠'], 'onUpdate:modelValue': (tags: string[]) => wrapper.setProps({ modelValue: tags }) } })
    const input = wrapper.find<HTMLInputElement>('.alias-draft')
    await input.setValue(' 小沈 ')
    await leave(input)
    expect(wrapper.props('modelValue')).toEqual(['阿棠', '小沈'])
    expect(input.element.value).toBe('')
    wrapper.unmount()
  })
})
