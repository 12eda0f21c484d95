import { AxiosError, type AxiosResponse } from 'axios'
import { describe, expect, it, vi } from 'vitest'
import type { Book, BookCreateFields } from '@/api/books'
import { confirmRows, createBookWizard, createFields, emptyWizardForm, toggleKeyword, WIZARD_RESET_DELAY_MS, type WizardForm } from '@/bookshelf/wizard'
import { MalformedAnswerError } from '@/errors'
import { createRecordingToast } from '@/services/toast'
import { fakeClock } from './fakeClock'
import { SHELF_RECHECK_MS } from '@/bookshelf/shelfCheck'

const form = (over: Partial<WizardForm>): WizardForm => ({ ...emptyWizardForm(), ...over })

describe('wizard create body', () => {
  it.each([
    ['name only', form({ name: '  长安春雨 ' }), { name: '长安春雨', type: 1 }],
    ['blank optional text and a zero target stay out', form({ name: 'x', intro: '  ', one_liner: ' ', target_words: 0, keywords: [] }), { name: 'x', type: 1 }],
    [
      'full form',
      form({ name: '书', type: 2, category_id: 16, keywords: ['重生', '权谋'], target_words: 1_000_000, one_liner: ' 一句 ', intro: ' 简介\n' }),
      { name: '书', type: 2, category_id: 16, keywords: ['重生', '权谋'], target_words: 1_000_000, one_liner: '一句', intro: '简介' },
    ],
  ])('%s', (_case, given, body) => {
    expect(createFields(given)).toEqual(body)
  })
})

describe('keyword limit', () => {
  const five = ['热血', '爽文', '逆袭', '系统', '重生']
  it.each([
    ['adds a keyword under the limit', ['热血'], '系统', ['热血', '系统']],
    ['refuses a sixth', five, '机甲', null],
    ['frees a place when a chosen one is clicked', five, '逆袭', ['热血', '爽文', '系统', '重生']],
  ])('%s', (_case, keywords, keyword, result) => {
    expect(toggleKeyword(keywords, keyword)).toEqual(result)
  })
})

describe('confirmation card', () => {
  it.each([
    [form({ name: 'a', type: 1, target_words: 1_000_000 }), [['作品名', 'a'], ['频道 · 题材', '男频 · 未选'], ['关键词', '—'], ['字数目标', '100 万字']]],
    [
      form({ name: 'b', type: 3, category_id: 1, keywords: ['热血', '系统'], one_liner: '讲', intro: '简' }),
      [['作品名', 'b'], ['频道 · 题材', '不限 · 玄幻'], ['关键词', '热血 · 系统'], ['字数目标', '不设'], ['一句话', '讲'], ['简介', '简']],
    ],
  ])('rows for %#', (given, rows) => {
    expect(confirmRows(given).map((r) => [r.label, r.value])).toEqual(rows)
  })
})

function setup(createBook: (f: BookCreateFields) => Promise<Book>, listMyBooks: () => Promise<Book[]> = async () => []) {
  const clock = fakeClock()
  const toast = createRecordingToast()
  const events: string[] = []
  const wizard = createBookWizard({
    createBook,
    listMyBooks,
    toast,
    created: (b) => events.push(`created:${b.id}`),
    unsure: () => events.push('unsure'),
    close: () => events.push('close'),
    ...clock,
  })
  return { wizard, clock, toast, events }
}

describe('wizard controller', () => {
  it('sends one request however often create is pressed, then closes and empties the form', async () => {
    let answer!: (b: Book) => void
    const sent: BookCreateFields[] = []
    const { wizard, toast, events } = setup((f) => (sent.push(f), new Promise((r) => (answer = r))))
    wizard.state.form.name = '长安'
    wizard.state.step = 3
    const first = wizard.create()
    void wizard.create()
    wizard.requestClose()
    await vi.waitFor(() => expect(sent).toHaveLength(1))
    void wizard.create()
    expect(events).toEqual([])
    answer({ id: 9, name: '长安（服务）' } as Book)
    await first
    expect(toast.shown).toEqual([{ kind: 'success', text: '已创建《长安（服务）》' }])
    expect(events).toEqual(['created:9', 'close'])
    expect(wizard.state.form).toEqual(emptyWizardForm())
    expect(wizard.state.step).toBe(0)
  })

  it('keeps the form on the confirmation step when creating fails', async () => {
    const refusal = new AxiosError('HTTP 422', 'ERR_BAD_REQUEST', undefined, {}, { status: 422, data: { code: 422, message: '作品名已存在' } } as AxiosResponse)
    const { wizard, toast, events } = setup(() => Promise.reject(refusal))
    wizard.state.form.name = '长安'
    wizard.state.step = 3
    await wizard.create()
    expect(toast.shown).toEqual([{ kind: 'error', text: '创建失败：作品名已存在' }])
    expect(events).toEqual([])
    expect([wizard.state.step, wizard.state.form.name, wizard.state.creating]).toEqual([3, '长安', false])
  })

  describe('an outcome that may have been committed', () => {
    const older = { id: 1, name: '长安' } as Book
    const made = { id: 9, name: '长安' } as Book
    const lost: [string, unknown][] = [
      ['an answer without the book', new MalformedAnswerError()],
      ['a 504', new AxiosError('HTTP 504', 'ERR_BAD_RESPONSE', undefined, {}, { status: 504, data: null } as AxiosResponse)],
      ['no answer', new AxiosError('timeout', 'ECONNABORTED', undefined, {})],
    ]

    /** Runs a create to its end, moving the clock past each pause between shelf reads. */
    async function finish(s: ReturnType<typeof setup>, running: Promise<void>): Promise<void> {
      let over = false
      void running.finally(() => (over = true))
      while (!over) {
        await new Promise((r) => setTimeout(r, 0))
        s.clock.advance(SHELF_RECHECK_MS)
      }
    }
    function shelves(...lists: Book[][]) {
      let reads = 0
      return { read: async () => lists[Math.min(reads++, lists.length - 1)]! }
    }

    it.each(lost)('after %s, the book found on the shelf is the success', async (_n, error) => {
      const shelf = shelves([older], [older, made])
      const s = setup(() => Promise.reject(error), shelf.read)
      s.wizard.state.form.name = '长安'
      s.wizard.state.step = 3
      await finish(s, s.wizard.create())
      expect(s.toast.shown).toEqual([{ kind: 'success', text: '已创建《长安》' }])
      expect(s.events).toEqual(['created:9', 'close'])
      expect(s.wizard.state.form).toEqual(emptyWizardForm())
    })

    it.each(lost)('after %s with no new book, warns that the outcome is unknown and checks again before a retry', async (_n, error) => {
      let shelf = [older]
      let reads = 0
      let sent = 0
      const s = setup(() => (sent++, Promise.reject(error)), async () => (reads++, shelf))
      s.wizard.state.form.name = '长安'
      s.wizard.state.step = 3
      await finish(s, s.wizard.create())
      expect(s.toast.shown).toEqual([{ kind: 'warning', text: expect.stringContaining('创建结果未知：') }])
      expect(s.toast.shown[0]!.text).not.toContain('创建失败')
      expect(s.events).toEqual(['unsure'])
      expect([s.wizard.state.step, s.wizard.state.form.name, s.wizard.state.creating]).toEqual([3, '长安', false])
      expect(reads).toBe(3)
      // The first try landed after all: the retry takes it and sends nothing.
      shelf = [older, made]
      await finish(s, s.wizard.create())
      expect(sent).toBe(1)
      expect(s.events).toEqual(['unsure', 'created:9', 'close'])
    })
  })

  it('does not leave the first step with a blank name and warns on a sixth keyword', () => {
    const { wizard, toast } = setup(async () => ({}) as Book)
    wizard.state.form.name = '   '
    wizard.next()
    expect(wizard.state.step).toBe(0)
    wizard.state.form.name = '书'
    wizard.next()
    for (const k of ['热血', '爽文', '逆袭', '系统', '重生', '穿越']) wizard.toggle(k)
    expect(wizard.state.form.keywords).toHaveLength(5)
    expect(toast.shown).toEqual([{ kind: 'warning', text: '最多 5 个关键词' }])
  })

  it('empties the form 300 ms after closing, and at once when reopened before that', () => {
    const { wizard, clock } = setup(async () => ({}) as Book)
    wizard.state.form.name = '旧'
    wizard.state.step = 2
    wizard.showChanged(false)
    clock.advance(WIZARD_RESET_DELAY_MS - 1)
    expect(wizard.state.form.name).toBe('旧')
    clock.advance(1)
    expect([wizard.state.form.name, wizard.state.step]).toEqual(['', 0])

    wizard.state.form.name = '再开'
    wizard.state.step = 2
    wizard.showChanged(false)
    clock.advance(100)
    wizard.showChanged(true)
    expect([wizard.state.form.name, wizard.state.step]).toEqual(['', 0])
    // What is typed after reopening survives the cancelled reset.
    wizard.state.form.name = '新书'
    clock.advance(WIZARD_RESET_DELAY_MS)
    expect(wizard.state.form.name).toBe('新书')
  })
})
