import { afterEach, describe, expect, it } from 'vitest'
import { MalformedAnswerError } from '@/errors'
import { AxiosError, type AxiosResponse } from 'axios'
import type { Setting, SettingMentions } from '@/api/worldbuild'
import type { ConsistencyReport } from '@/api/aiAssistant'
import { createRecordingToast } from '@/services/toast'
import { cardPosition, createSettingCard } from '@/editor/settingCard'
import { createConsistencyCheck, createPolish } from '@/editor/reviews'
import { destroyEditors, editorWith, markdownOf, rangeOf, undoOnce } from './editorFixture'
import { TextSelection } from '@tiptap/pm/state'

afterEach(() => destroyEditors())

function httpError(status: number, message: string): AxiosError {
  const response = { status, data: { code: status, message }, statusText: '', headers: {}, config: {} } as AxiosResponse
  return new AxiosError(message, 'ERR_BAD_REQUEST', undefined, undefined, response)
}

function deferred<T>() {
  let resolve!: (v: T) => void
  let reject!: (e: unknown) => void
  const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)))
  return { promise, resolve, reject }
}

const settle = () => new Promise((r) => setTimeout(r, 0))
const setting = (id: number, name: string) => ({ id, name, type: 'character', importance: 5, summary: '守灯人' }) as Setting
const mentions: SettingMentions = { items: [{ chapter_id: 102, chapter_name: '第二章', mentions_count: 2, snippets: ['甲'] }], total_chapters: 1, total_mentions: 2 }

describe('the setting card', () => {
  it('places itself by the caret inside the window, centred without one', () => {
    expect(cardPosition({ x: 5, y: 100 }, 1200, 800)).toEqual({ x: 20, y: 108 })
    expect(cardPosition({ x: 1000, y: 700 }, 1200, 800)).toEqual({ x: 820, y: 400 })
    expect(cardPosition(null, 1200, 800)).toEqual({ x: 410, y: 120 })
  })

  it.each([
    ['a 404 reads as deleted', () => Promise.reject(httpError(404, '设定不存在')), true, ''],
    ['an answer without a record reads as deleted', () => Promise.resolve(null), true, ''],
    ['any other failure is shown as one', () => Promise.reject(httpError(500, '服务繁忙')), false, '加载档案失败：服务繁忙'],
  ])('%s', async (_name, getSetting, deleted, error) => {
    const card = createSettingCard({ getSetting, listSettingMentions: async () => mentions })
    await card.open(1, 'character', { x: 0, y: 0 })
    expect([card.state.deleted, card.state.error, card.state.loading]).toEqual([deleted, error, false])
  })

  it('shows totals of 0 when the mentions fail, and a second click wins over a late first answer', async () => {
    const first = deferred<Setting | null>()
    const answers = [first.promise, Promise.resolve(setting(2, '老周'))]
    const card = createSettingCard({
      getSetting: () => answers.shift()!,
      listSettingMentions: () => Promise.reject(new Error('down')),
    })
    const one = card.open(1, 'character', { x: 0, y: 0 })
    await card.open(2, 'character', { x: 0, y: 0 })
    first.resolve(setting(1, '沈棠'))
    await one
    expect(card.state.setting?.name).toBe('老周')
    expect([card.state.totalChapters, card.state.totalMentions, card.state.mentions]).toEqual([0, 0, []])
  })
})

describe('the consistency check', () => {
  function check() {
    const toast = createRecordingToast()
    const calls: string[] = []
    let answer = deferred<ConsistencyReport>()
    const c = createConsistencyCheck({
      toast,
      openId: () => 1,
      flushSave: async () => void calls.push('flush'),
      consistencyCheck: async (id, scope) => {
        calls.push(`check ${id} ${scope}`)
        return answer.promise
      },
    })
    return { c, toast, calls, next: () => (answer = deferred()), answer: () => answer }
  }

  it.each([
    ['the service’s refusal', httpError(500, '审稿服务不可用'), '检文失败：审稿服务不可用'],
    ['a report it cannot read', new MalformedAnswerError(), '检文失败：服务返回了无法识别的数据'],
  ])('saves first, then reads; a failure (%s) goes back to the scopes', async (_n, failure, text) => {
    const { c, toast, calls, answer } = check()
    c.open()
    const run = c.run('whole_book')
    expect(c.state.stage).toBe('loading')
    await settle()
    expect(calls).toEqual(['flush', 'check 1 whole_book'])
    answer().reject(failure)
    await run
    expect(c.state.stage).toBe('scope')
    expect(c.state.loading).toBe(false)
    expect(toast.shown).toEqual([{ kind: 'error', text }])
  })

  it('drops the answer of a closed check', async () => {
    const { c, toast, answer } = check()
    c.open()
    const run = c.run('current')
    c.close()
    c.open()
    answer().resolve({ chapters_count: 1, issues: [] })
    await run
    expect(c.state.stage).toBe('scope')
    expect(c.state.result).toBeNull()
    expect(toast.shown).toEqual([])
  })
})

describe('polish', () => {
  function polishOn(markdown: string, selected: string) {
    const ed = editorWith(markdown)
    const toast = createRecordingToast()
    const sent: { text: string; style: string }[] = []
    const answers: ReturnType<typeof deferred<{ polished: string }>>[] = []
    let menuText = selected
    const p = createPolish({
      toast,
      openId: () => 1,
      editor: () => ed,
      contextMenuText: () => menuText,
      closeContextMenu: () => {},
      polishText: (text, style) => {
        sent.push({ text, style })
        const d = deferred<{ polished: string }>()
        answers.push(d)
        return d.promise
      },
    })
    const select = (text: string) => {
      const { from, to } = rangeOf(ed, text)
      ed.view.dispatch(ed.state.tr.setSelection(TextSelection.create(ed.state.doc, from, to)))
      menuText = text
      p.noteContextMenu()
    }
    if (selected) select(selected)
    return { ed, p, toast, sent, answers, select }
  }

  it.each([
    [2_000, 1],
    [2_001, 0],
  ])('a passage of %i characters sends %i requests', async (n, requests) => {
    const text = '字'.repeat(n)
    const { p, sent, toast } = polishOn(text, text)
    void p.open()
    expect(sent).toHaveLength(requests)
    expect(toast.shown.map((t) => t.text)).toEqual(requests ? [] : ['润色单次不超过 2000 字'])
  })

  it('ignores a style switch while loading, then polishes the same passage in the new style', async () => {
    const { p, sent, answers } = polishOn('他很累。她笑了。', '他很累。')
    void p.open()
    p.setStyle('formal')
    expect(sent).toHaveLength(1)
    answers[0]!.resolve({ polished: '他颇累。' })
    await settle()
    p.setStyle('concise')
    expect(sent).toEqual([
      { text: '他很累。', style: 'natural' },
      { text: '他很累。', style: 'concise' },
    ])
  })

  it('replaces the recorded range and inserts below as one undoable step each', async () => {
    const { ed, p, answers, toast } = polishOn('甲乙丙。丁戊己。', '丁戊己。')
    void p.open()
    answers[0]!.resolve({ polished: '新句。' })
    await settle()
    p.apply('replace')
    expect(markdownOf(ed)).toBe('甲乙丙。新句。')
    undoOnce(ed)
    expect(markdownOf(ed)).toBe('甲乙丙。丁戊己。')

    const again = polishOn('甲乙丙。丁戊己。', '甲乙丙。')
    void again.p.open()
    again.answers[0]!.resolve({ polished: '新一段。\n\n第二段。' })
    await settle()
    again.p.apply('below')
    expect(markdownOf(again.ed)).toBe('甲乙丙。\n\n新一段。\n\n第二段。\n\n丁戊己。')
    undoOnce(again.ed)
    expect(markdownOf(again.ed)).toBe('甲乙丙。丁戊己。')
    expect([...toast.shown, ...again.toast.shown].map((t) => t.text)).toEqual(['已替换原文', '已插入下方'])
  })

  it('changes nothing when the passage was edited meanwhile', async () => {
    const { ed, p, answers, toast } = polishOn('甲乙丙。丁戊己。', '丁戊己。')
    void p.open()
    answers[0]!.resolve({ polished: '新句。' })
    await settle()
    ed.commands.insertContentAt(rangeOf(ed, '戊').from, '改')
    const before = markdownOf(ed)
    p.apply('replace')
    expect(markdownOf(ed)).toBe(before)
    expect(toast.shown.at(-1)).toEqual({ kind: 'warning', text: '原文已改动，请重新选择' })
    expect(p.state.visible).toBe(true)
  })

  it('drops a late answer after the panel was closed and opened on another passage', async () => {
    const { ed, p, answers, select } = polishOn('甲乙丙。丁戊己。', '甲乙丙。')
    void p.open()
    p.close()
    select('丁戊己。')
    void p.open()
    answers[0]!.resolve({ polished: '错的。' })
    await settle()
    expect(p.state.polished).toBe('')
    expect(p.state.original).toBe('丁戊己。')
    answers[1]!.resolve({ polished: '对的。' })
    await settle()
    p.apply('replace')
    expect(markdownOf(ed)).toBe('甲乙丙。对的。')
  })

  it.each([
    ['the service’s refusal', httpError(422, '润色内容最多 2000 字'), '润色失败：润色内容最多 2000 字'],
    ['an answer it cannot read', new MalformedAnswerError(), '润色失败：服务返回了无法识别的数据'],
  ])('closes with the error on a failure: %s', async (_n, failure, text) => {
    const { p, answers, toast } = polishOn('甲乙丙。', '甲乙丙。')
    void p.open()
    answers[0]!.reject(failure)
    await settle()
    expect(p.state.visible).toBe(false)
    expect(toast.shown).toEqual([{ kind: 'error', text }])
  })
})
