import { describe, expect, it } from 'vitest'
import { AxiosError } from 'axios'
import { EnvelopeCodeError, MalformedAnswerError } from '@/errors'
import type { Setting, SettingCandidate, SettingCreateFields } from '@/api/worldbuild'
import { createRecordingToast } from '@/services/toast'
import { chosenCount, createExtraction, emptyExtraction } from '@/worldbuild/extraction'

const cand = (name: string, over: Partial<SettingCandidate> = {}): SettingCandidate => ({ name, summary: `${name}的简介`, content: `${name}的全文`, importance: 6, ...over })

function setup(api: Record<string, unknown>, alive = () => true) {
  const state = emptyExtraction()
  const toast = createRecordingToast()
  let reloads = 0
  const x = createExtraction(state, { toast, reloadList: () => void reloads++, alive, api: { listSettings: async () => ({ items: [] }), ...api } as never })
  return { state, toast, x, reloads: () => reloads }
}

describe('AI extraction', () => {
  it('asks for five of the tab, shows them all chosen and counts the choice', async () => {
    const asked: unknown[] = []
    const t = setup({ aiGenerateSettings: async (b: number, r: unknown) => (asked.push([b, r]), [1, 2, 3, 4, 5].map((i) => cand(`候选${i}`))) })
    await t.x.request(1, 'place')
    expect(asked).toEqual([[1, { type: 'place', count: 5 }]])
    expect([t.state.shown, chosenCount(t.state)]).toEqual([true, 5])
    for (let i = 0; i < 5; i++) t.x.toggle(i)
    expect(chosenCount(t.state)).toBe(0)
    t.x.toggle(2)
    expect(chosenCount(t.state)).toBe(1)
  })

  it.each([
    ['an empty answer', async () => [], { kind: 'warning', text: 'AI 没有生成有效结果' }],
    ['a failure', async () => Promise.reject(new EnvelopeCodeError(504, '超时')), { kind: 'error', text: 'AI 生成失败：超时' }],
  ])('%s opens no dialog', async (_n, answer, shown) => {
    const t = setup({ aiGenerateSettings: answer })
    await t.x.request(1, 'character')
    expect(t.state.shown).toBe(false)
    expect(t.toast.shown).toEqual([shown])
  })

  it('creates the chosen ones with the dialog type, as given and without aliases', async () => {
    const sent: SettingCreateFields[] = []
    const t = setup({
      aiGenerateSettings: async () => [cand('甲'), cand('乙', { summary: '', content: '' }), cand('丙')],
      createSetting: async (_b: number, f: SettingCreateFields) => (sent.push(f), null),
    })
    await t.x.request(1, 'item')
    t.x.toggle(2)
    await t.x.saveChosen()
    expect(sent).toEqual([
      { type: 'item', name: '甲', summary: '甲的简介', content: '甲的全文', importance: 6 },
      { type: 'item', name: '乙', summary: '', content: '', importance: 6 },
    ])
    expect(t.toast.shown.at(-1)).toEqual({ kind: 'success', text: '已保存 2 条' })
    expect([t.state.shown, t.reloads()]).toEqual([false, 1])
  })

  it('after a partial failure keeps the dialog, marks the stored ones and retries only the rest', async () => {
    const sent: string[] = []
    let failNext = true
    const t = setup({
      aiGenerateSettings: async () => [cand('甲'), cand('乙'), cand('丙')],
      createSetting: async (_b: number, f: SettingCreateFields) => {
        sent.push(f.name)
        if (f.name === '乙' && failNext) {
          failNext = false
          throw new EnvelopeCodeError(422, '名称重复')
        }
        return null
      },
    })
    await t.x.request(1, 'character')
    await t.x.saveChosen()
    expect(t.toast.shown.at(-1)?.text).toBe('保存失败：名称重复')
    expect(t.state.shown).toBe(true)
    expect(t.state.proposals.map((p) => [p.saved, p.chosen])).toEqual([[true, false], [false, true], [true, false]])
    expect(t.reloads()).toBe(1)
    await t.x.saveChosen()
    expect(sent).toEqual(['甲', '乙', '丙', '乙'])
    expect(t.toast.shown.at(-1)?.text).toBe('已保存 1 条')
  })

  it('sends nothing twice while a save runs and shows nothing once the page was left', async () => {
    let creates = 0
    let alive = true
    const t = setup({ aiGenerateSettings: async () => [cand('甲')], createSetting: async () => (creates++, null) }, () => alive)
    await t.x.request(1, 'character')
    const first = t.x.saveChosen()
    void t.x.saveChosen()
    alive = false
    await first
    expect(creates).toBe(1)
    expect(t.toast.shown).toEqual([])
  })

  it('drops proposals answered after the page moved to another book; creates go to the proposals\' book', async () => {
    let shown = 1
    let answer!: (items: SettingCandidate[]) => void
    const made: number[] = []
    const api = {
      listSettings: async () => ({ items: [] }),
      aiGenerateSettings: () => new Promise<SettingCandidate[]>((r) => (answer = r)),
      createSetting: async (bookId: number) => (made.push(bookId), null),
    }
    const state = emptyExtraction()
    const toast = createRecordingToast()
    const x = createExtraction(state, { toast, reloadList: () => undefined, alive: () => true, shownBook: () => shown, api: api as never })
    const asked = x.request(1, 'character')
    shown = 2
    answer([cand('甲')])
    await asked
    expect([state.shown, state.proposals, toast.shown]).toEqual([false, [], []])

    const again = x.request(2, 'character')
    answer([cand('乙')])
    await again
    shown = 3
    await x.saveChosen()
    expect(made).toEqual([2])
  })

  it('a create whose answer was lost is looked for in the book; only what is not there is sent again', async () => {
    const held: Setting[] = [{ id: 1, type: 'character', name: '丙' } as Setting]
    const sent: string[] = []
    const lost = (status: number) => new AxiosError('x', 'ERR_BAD_RESPONSE', undefined, undefined, { status, data: {} } as never)
    const t = setup({
      aiGenerateSettings: async () => [cand('甲'), cand('乙'), cand('丙')],
      listSettings: async (_b: number, type: string) => ({ items: held.filter((s) => s.type === type) }),
      createSetting: async (_b: number, f: SettingCreateFields) => {
        sent.push(f.name)
        const first = sent.filter((n) => n === f.name).length === 1
        // 甲 is stored but answered 504; 乙 is answered 503 the first time and stored nothing;
        // 丙 is stored though its answer is garbled, beside an older 丙.
        if (f.name !== '乙' || !first) held.push({ id: 10 + held.length, type: f.type, name: f.name } as Setting)
        if (!first) return held.at(-1)
        if (f.name === '甲') throw lost(504)
        if (f.name === '乙') throw lost(503)
        throw new MalformedAnswerError()
      },
    })
    await t.x.request(1, 'character')
    await t.x.saveChosen()
    expect(t.state.proposals.map((p) => [p.candidate.name, p.saved])).toEqual([['甲', true], ['乙', false], ['丙', true]])
    expect(t.toast.shown.at(-1)).toMatchObject({ kind: 'warning', text: expect.stringContaining('保存结果未知') })
    expect(t.state.shown).toBe(true)
    await t.x.saveChosen()
    expect(sent).toEqual(['甲', '乙', '丙', '乙'])
    expect(held.map((s) => s.name).sort()).toEqual(['丙', '丙', '乙', '甲'])
    expect(t.toast.shown.at(-1)).toEqual({ kind: 'success', text: '已保存 1 条' })
  })
})
