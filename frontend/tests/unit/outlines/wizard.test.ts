import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, AxiosHeaders } from 'axios'
import type { Outline, OutlineSummary, RecipeEntry } from '@/api/outline'
import { createRecordingToast } from '@/services/toast'
import { audienceChip, buildOutlineRequest, canAdvance, canGenerate, emptyWizardForm, fromBookOf, isVisibleFor, toggleChoice } from '@/outlines/wizardForm'
import { createWizardSession, emptyWizardState, type WizardApi } from '@/outlines/wizardSession'

const entry = (lens: RecipeEntry['lens'] | 'missing'): RecipeEntry =>
  lens === 'missing' ? { id: 'x', name: 'x', tagline: '' } : { id: 'x', name: 'x', tagline: '', lens }

describe('readership filter and audience chip', () => {
  it.each([
    // lens, shown for 男频, 女频, 不限, chip
    ['missing', [true, true, true], null],
    [[], [true, true, true], null],
    [['both'], [true, true, true], null],
    [['male'], [true, false, true], { label: '男频', tone: 'male' }],
    [['female'], [false, true, true], { label: '女频', tone: 'female' }],
    [['male', 'female'], [true, true, true], { label: '女频', tone: 'male' }],
    [['female', 'both'], [true, true, true], null],
  ] as const)('lens %j', (lens, shown, chip) => {
    const e = entry(lens as RecipeEntry['lens'] | 'missing')
    expect([1, 2, 3].map((c) => isVisibleFor(e, c as 1 | 2 | 3))).toEqual(shown)
    expect(audienceChip(e)).toEqual(chip)
  })
})

describe('wizard form', () => {
  it('refuses a fourth choice and lets one go again', () => {
    expect(toggleChoice(['a', 'b', 'c'], 'd')).toBeNull()
    expect(toggleChoice(['a', 'b', 'c'], 'b')).toEqual(['a', 'c'])
    expect(toggleChoice(['a'], 'b')).toEqual(['a', 'b'])
  })

  it.each([
    ['12', 12],
    ['12a', null],
    ['0', null],
    ['', null],
    [undefined, null],
    [['7', '8'], 7],
  ] as const)('from_book %j is book %j', (value, book) => {
    expect(fromBookOf(value as string)).toBe(book)
  })

  it('builds the request of each mode; event mode drops character choices made before', () => {
    const form = { ...emptyWizardForm(), name: '  长夜 ', channel: 2 as const, character_ids: ['tsundere'], archetype_ids: ['revenge'] }
    expect(buildOutlineRequest(form, null)).toEqual({
      archetype_ids: ['revenge'],
      character_ids: ['tsundere'],
      extra: { title_hint: '长夜', channel: 2, target_words: 0, mode: 'character' },
    })
    const event = { ...form, mode: 'event' as const, main_line: ' 一句主线 ', genre: 'lishi', target_words: 300000 as const }
    expect(canGenerate(event, false)).toBe(true)
    expect(buildOutlineRequest(event, 12)).toEqual({
      genre: 'lishi',
      main_line: '一句主线',
      archetype_ids: ['revenge'],
      character_ids: [],
      book_id: 12,
      extra: { title_hint: '长夜', channel: 2, target_words: 300000, mode: 'event' },
    })
  })

  it('enables next and generate only when the step is complete', () => {
    const form = emptyWizardForm()
    expect(canAdvance(0, form)).toBe(true)
    expect(canAdvance(1, { ...form, name: '   ' })).toBe(false)
    expect(canAdvance(1, { ...form, name: '书' })).toBe(true)
    expect(canGenerate({ ...form, archetype_ids: ['a'] }, false)).toBe(false)
    expect(canGenerate({ ...form, archetype_ids: ['a'], character_ids: ['c'] }, false)).toBe(true)
    expect(canGenerate({ ...form, archetype_ids: ['a'], character_ids: ['c'] }, true)).toBe(false)
    expect(canGenerate({ ...form, mode: 'event', archetype_ids: ['a'], main_line: '  ' }, false)).toBe(false)
  })
})

const summary = (id: number, title: string, status = 'done'): OutlineSummary => ({ id, title, status, chapters_count: 4, created_at: '' })
const lost = () => new AxiosError('timeout of 240000ms exceeded', 'ECONNABORTED', { headers: new AxiosHeaders() })
const refused = () =>
  new AxiosError('HTTP 422', 'ERR_BAD_REQUEST', { headers: new AxiosHeaders() }, {}, {
    status: 422,
    statusText: '',
    headers: {},
    config: { headers: new AxiosHeaders() },
    data: { code: 422, message: '请选择 1-3 个故事原型' },
  })

function setup(generate: WizardApi['generateOutline'], lists: OutlineSummary[][] = [[], []]) {
  const state = emptyWizardState()
  const toast = createRecordingToast()
  const opened: (number | 'list')[] = []
  let listCall = 0
  const api: WizardApi = {
    getOutlineRecipes: async () => state.recipes,
    generateOutline: generate,
    listMyOutlines: async () => ({ items: lists[Math.min(listCall++, lists.length - 1)]! }),
  }
  const session = createWizardSession(state, { toast, api, bookId: null, openOutline: (id) => opened.push(id), openList: () => opened.push('list') })
  Object.assign(state.form, { name: '长夜', character_ids: ['c'], archetype_ids: ['a'] })
  state.step = 2
  return { state, toast, opened, session }
}

describe('wizard generation', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('lights the progress lines at 0, 4 and 12 seconds, then opens the outline', async () => {
    let answer!: (o: Outline) => void
    const { state, toast, opened, session } = setup(() => new Promise((r) => (answer = r)))
    const running = session.generate()
    expect(state).toMatchObject({ step: 3, generating: true, progress: 1 })
    await vi.advanceTimersByTimeAsync(3_999)
    expect(state.progress).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(state.progress).toBe(2)
    await vi.advanceTimersByTimeAsync(8_000)
    expect(state.progress).toBe(3)
    answer({ id: 41, status: 'done' } as Outline)
    await running
    expect(opened).toEqual([41])
    expect(toast.shown).toEqual([{ kind: 'success', text: '大纲已生成' }])
    expect(state.generating).toBe(false)
    expect(vi.getTimerCount()).toBe(0)
  })

  it.each([
    ['an unfinished outline', async () => ({ id: 3, status: 'pending' }) as Outline, '生成失败：生成未完成'],
    ['a refusal', async () => Promise.reject(refused()), '生成失败：请选择 1-3 个故事原型'],
  ])('returns to step 2 with the choices kept after %s', async (_name, generate, text) => {
    const { state, toast, opened, session } = setup(generate)
    await session.generate()
    expect(toast.shown).toEqual([{ kind: 'error', text }])
    expect(state).toMatchObject({ step: 2, generating: false })
    expect(state.form.character_ids).toEqual(['c'])
    expect(opened).toEqual([])
    expect(vi.getTimerCount()).toBe(0)
  })

  it('after a lost answer opens the one new outline with the working title, else the list', async () => {
    const before = [summary(1, '长夜')]
    const found = setup(() => Promise.reject(lost()), [before, [summary(9, '长夜'), summary(8, '别的'), ...before]])
    await found.session.generate()
    expect(found.opened).toEqual([9])
    expect(found.toast.shown).toEqual([{ kind: 'success', text: '大纲已生成' }])

    const unfinished = setup(() => Promise.reject(lost()), [before, [summary(9, '长夜', 'pending'), ...before]])
    await unfinished.session.generate()
    expect(unfinished.opened).toEqual(['list'])
    expect(unfinished.toast.shown[0]!.kind).toBe('warning')
  })

  it('after leaving, stops its timers and only says the outline is made', async () => {
    let answer!: (o: Outline) => void
    const { state, toast, opened, session } = setup(() => new Promise((r) => (answer = r)))
    const running = session.generate()
    await vi.advanceTimersByTimeAsync(1_000)
    session.dispose()
    expect(vi.getTimerCount()).toBe(0)
    answer({ id: 5, status: 'done' } as Outline)
    await running
    expect(opened).toEqual([])
    expect(toast.shown).toEqual([{ kind: 'success', text: '大纲已生成' }])
    expect(state.progress).toBe(1)
  })

  it('warns at a fourth choice and ignores a second click while generating', async () => {
    const generate = vi.fn(() => new Promise<Outline>(() => undefined))
    const { state, toast, session } = setup(generate)
    state.form.archetype_ids = ['a', 'b', 'c']
    session.toggle('archetype_ids', 'd')
    expect(toast.shown).toEqual([{ kind: 'warning', text: '最多选 3 个' }])
    expect(state.form.archetype_ids).toEqual(['a', 'b', 'c'])
    void session.generate()
    void session.generate()
    await vi.advanceTimersByTimeAsync(0)
    expect(generate).toHaveBeenCalledTimes(1)
    session.dispose()
  })
})
