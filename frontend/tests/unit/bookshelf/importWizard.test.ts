import { afterEach, describe, expect, it, vi } from 'vitest'
import * as books from '@/api/books'
import type { ImportPreview, PreviewImportOptions } from '@/api/books'
import { AuthorError, EnvelopeCodeError } from '@/errors'
import { http } from '@/http'
import {
  bookMadeSince,
  createImportWizard,
  dragStep,
  fileSizeText,
  importBook,
  importedToast,
  importVolumes,
  nameFromFile,
  parseErrorText,
  parseProgressText,
  type DragState,
  type ImportWizardDeps,
} from '@/bookshelf/importWizard'
import { DIALOG_RESET_DELAY_MS } from '@/bookshelf/closingReset'
import { createRecordingToast } from '@/services/toast'
import { envelope, fakeService, type SentRequest } from '../books/fakeAdapter'
import { fakeClock } from './fakeClock'
import { SHELF_RECHECK_MS } from '@/bookshelf/shelfCheck'

const chapter = (name: string, content = '正文') => ({ name, content, words_count: content.length })
const preview = (): ImportPreview => ({
  volumes: [
    { name: '第一卷', chapters: [chapter('第一章'), chapter('第二章')] },
    { name: '第二卷', chapters: [chapter('第三章')] },
  ],
  total_words: 6,
  ai_assisted: false,
})
const file = (name = '雾港.txt', text = '第一章\n正文') => new File([text], name, { type: 'text/plain' })

describe('import wizard rules', () => {
  it.each([
    ['雾港.txt', '雾港'],
    ['长安春雨.DOCX', '长安春雨'],
    ['notes.Text', 'notes'],
    ['a.b.md', 'a.b'],
    ['稿子.pdf', '稿子.pdf'],
    ['无扩展名', '无扩展名'],
    [`${'长'.repeat(35)}.txt`, '长'.repeat(30)],
    // Whole characters: a character outside the basic plane is not cut in half.
    [`${'字'.repeat(29)}𠀀尾.txt`, `${'字'.repeat(29)}𠀀`],
  ])('name from %s', (fileName, name) => {
    expect(nameFromFile(fileName)).toBe(name)
  })

  it.each([
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1_048_575, '1024.0 KB'],
    [1_048_576, '1.00 MB'],
    [5.5 * 1_048_576, '5.50 MB'],
  ])('size %d reads %s', (bytes, text) => {
    expect(fileSizeText(bytes)).toBe(text)
  })

  it('sends edited volumes: emptied ones dropped, blank names defaulted, content unchanged', () => {
    const p = preview()
    p.volumes[0]!.chapters = []
    p.volumes[1]!.name = '  '
    p.volumes[1]!.chapters.push(chapter(' ', '尾声的正文'))
    p.volumes.push({ name: '第三卷', chapters: [chapter('终章')] })
    expect(importVolumes(p)).toEqual([
      { name: '未命名卷', chapters: [{ name: '第三章', content: '正文' }, { name: '未命名章节', content: '尾声的正文' }] },
      { name: '第三卷', chapters: [{ name: '终章', content: '正文' }] },
    ])
  })

  it.each([
    ['no genre is 0 and an empty intro is left out', { name: ' 雾港 ', type: 1, category_id: null, intro: ' ' }, { name: '雾港', type: 1, category_id: 0 }],
    ['a full form', { name: '雾港', type: 2, category_id: 16, intro: '简介' }, { name: '雾港', type: 2, category_id: 16, intro: '简介' }],
  ])('book fields: %s', (_case, form, book) => {
    expect(importBook(form)).toEqual(book)
  })

  it('keeps the zone lit across nested enter/leave pairs and resets on drop', () => {
    const run = (events: Parameters<typeof dragStep>[1][]) =>
      events.reduce<DragState[]>((seen, e) => [...seen, dragStep(seen.at(-1) ?? { depth: 0, over: false }, e)], []).at(-1)
    expect(run(['enter', 'enter', 'leave'])).toEqual({ depth: 1, over: true })
    expect(run(['enter', 'enter', 'leave', 'leave'])).toEqual({ depth: 0, over: false })
    expect(run(['leave', 'over'])).toEqual({ depth: 0, over: true })
    expect(run(['enter', 'enter', 'drop'])).toEqual({ depth: 0, over: false })
  })

  it('reports counts, and warns with both numbers when fewer chapters arrived than were sent', () => {
    expect(importedToast({ book_id: 1, chapters_count: 12, total_words: 123_456 }, 12)).toEqual({ kind: 'success', text: '已导入：12 章 · 123,456 字' })
    expect(importedToast({ book_id: 1, chapters_count: 10, total_words: 900 }, 12)).toEqual({
      kind: 'warning',
      text: '只导入了 10 章（提交了 12 章）· 900 字，请在编辑器里核对',
    })
  })

  it('shows the upload share, then the wait for the answer', () => {
    expect([0, 42, 99, 100].map(parseProgressText)).toEqual(['上传中 0%', '上传中 42%', '上传中 99%', '解析中…'])
  })

  it('takes only a same-named book that was not on the shelf before', () => {
    const shelf = [{ id: 1, name: '雾港' }, { id: 7, name: '雾港 ' }, { id: 8, name: '别的' }] as books.Book[]
    expect(bookMadeSince(shelf, '雾港', new Set([1, 8]))?.id).toBe(7)
    expect(bookMadeSince(shelf, '雾港', new Set([1, 7, 8]))).toBeNull()
  })

  it('words a failed parse from the service, our own error, or the fixed text', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(parseErrorText(new EnvelopeCodeError(422, '文件格式不支持'))).toBe('文件格式不支持')
    expect(parseErrorText(new AuthorError('读不出来'))).toBe('读不出来')
    expect(parseErrorText(new TypeError("Cannot read properties of undefined (reading 'volumes')"))).toBe('解析失败')
    expect(parseErrorText({})).toBe('解析失败')
    vi.restoreAllMocks()
  })
})

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

const CREATE = '/api/mobile/notebook/import/create'
const SHELF = '/api/mobile/notebook/my/books'

/** The wizard over the real API modules; `overrides` replace single calls. */
function setup(overrides: Partial<ImportWizardDeps> = {}) {
  const clock = fakeClock()
  const toast = createRecordingToast()
  const events: string[] = []
  const wizard = createImportWizard({
    previewImport: books.previewImport,
    createImport: books.createImport,
    startBookScan: books.startBookScan,
    listMyBooks: books.listMyBooks,
    toast,
    created: (id) => events.push(`created:${id}`),
    openEditor: (id) => events.push(`editor:${id}`),
    close: () => events.push('close'),
    ...clock,
    ...overrides,
  })
  return { wizard, clock, toast, events }
}

/** A wizard on its last step with a parsed preview and a name. */
function ready(overrides: Partial<ImportWizardDeps> = {}) {
  const s = setup(overrides)
  s.wizard.state.preview = preview()
  s.wizard.state.form.name = ' 雾港 '
  s.wizard.state.step = 2
  return s
}

const creates = (sent: SentRequest[]) => sent.filter((r) => r.url === CREATE)

describe('parsing', () => {
  it('names the book from the file, sends the switch, and opens the preview', async () => {
    svc = fakeService(() => envelope(preview()))
    const { wizard } = setup()
    wizard.chooseFile(file('雾港.DOCX'))
    wizard.state.aiAssist = false
    const first = wizard.parse()
    void wizard.parse()
    await first
    expect(svc.sent).toHaveLength(1)
    expect((svc.sent[0]!.body as FormData).get('ai_assist')).toBe('0')
    expect([wizard.state.form.name, wizard.state.step, wizard.state.parsing]).toEqual(['雾港', 1, false])

    // A name the author typed stays when another file is chosen.
    wizard.state.form.name = '自己起的名'
    wizard.chooseFile(file('别的.txt'))
    expect(wizard.state.form.name).toBe('自己起的名')
  })

  it.each([
    ['a refusal keeps the file and shows the service message', () => ({ status: 422, body: { code: 422, message: '文件超过 10 MB' } }), '文件超过 10 MB'],
    ['an empty preview', () => envelope({ volumes: [], total_words: 0, ai_assisted: false }), '解析后没找到任何内容'],
    ['no answer at all', () => new Error('offline'), '网络连接失败，请检查网络'],
  ])('%s', async (_case, reply, line) => {
    svc = fakeService(reply)
    const { wizard } = setup()
    const f = file()
    wizard.chooseFile(f)
    await wizard.parse()
    expect([wizard.state.step, wizard.state.file, wizard.state.error]).toEqual([0, f, line])
  })

  it('follows the upload share, and aborts the parse when the wizard goes away', async () => {
    const seen: PreviewImportOptions[] = []
    let answer!: (p: ImportPreview) => void
    const { wizard, events } = setup({
      previewImport: (_f, _ai, options) => (seen.push(options), new Promise((r) => (answer = r))),
    })
    wizard.chooseFile(file())
    const running = wizard.parse()
    seen[0]!.onUploadProgress!(40)
    expect(parseProgressText(wizard.state.uploadPercent)).toBe('上传中 40%')
    seen[0]!.onUploadProgress!(100)
    expect(parseProgressText(wizard.state.uploadPercent)).toBe('解析中…')
    wizard.dispose()
    expect(seen[0]!.signal!.aborted).toBe(true)
    answer(preview())
    await running
    expect([wizard.state.step, events]).toEqual([0, []])
  })

  it('turns the transport progress into whole per cent', async () => {
    const original = http.defaults.adapter
    const percents: number[] = []
    http.defaults.adapter = async (config) => {
      for (const loaded of [0, 333, 1000]) config.onUploadProgress?.({ loaded, total: 1000, bytes: 0, lengthComputable: true })
      return { data: envelope(preview()).body, status: 200, statusText: '', headers: {}, config }
    }
    try {
      await books.previewImport(file(), true, { onUploadProgress: (p) => percents.push(p) })
    } finally {
      http.defaults.adapter = original
    }
    expect(percents).toEqual([0, 33, 100])
  })
})

describe('importing', () => {
  it('sends one import, toasts the counts and opens the new book', async () => {
    let release!: () => void
    const gate = new Promise<void>((r) => (release = r))
    svc = fakeService(async (req) => {
      if (req.url === SHELF) return envelope({ items: [] })
      await gate
      return envelope({ book_id: 42, chapters_count: 3, total_words: 1234 })
    })
    const { wizard, toast, events } = ready()
    const first = wizard.startImport()
    void wizard.startImport()
    wizard.requestClose()
    wizard.goTo(0)
    expect([wizard.state.step, wizard.state.progress]).toEqual([3, '正在创建作品…'])
    release()
    await first
    expect(creates(svc.sent)).toHaveLength(1)
    expect(creates(svc.sent)[0]!.body).toEqual({
      book: { name: '雾港', type: 1, category_id: 0 },
      volumes: importVolumes(preview()),
    })
    expect(toast.shown).toEqual([{ kind: 'success', text: '已导入：3 章 · 1,234 字' }])
    expect(events).toEqual(['created:42', 'close', 'editor:42'])
  })

  it('warns with both counts when the service kept fewer chapters', async () => {
    svc = fakeService((req) => (req.url === SHELF ? envelope({ items: [] }) : envelope({ book_id: 5, chapters_count: 2, total_words: 4 })))
    const { wizard, toast, events } = ready()
    await wizard.startImport()
    expect(toast.shown).toEqual([{ kind: 'warning', text: '只导入了 2 章（提交了 3 章）· 4 字，请在编辑器里核对' }])
    expect(events.at(-1)).toBe('editor:5')
  })

  it.each([
    ['a refusal with its reason', () => ({ status: 422, body: { code: 422, message: '作品名已存在' } }), '创建失败：作品名已存在'],
    ['an answer without book_id', () => envelope(null, 200, ''), '创建失败：后端返回数据为空'],
  ])('returns to step 2 with the preview intact after %s', async (_case, reply, text) => {
    svc = fakeService((req) => (req.url === SHELF ? envelope({ items: [] }) : reply()))
    const { wizard, toast, events } = ready()
    await wizard.startImport()
    expect(toast.shown).toEqual([{ kind: 'error', text }])
    expect([wizard.state.step, wizard.state.creating, wizard.state.preview, events]).toEqual([2, false, preview(), []])
    // A known outcome needs no second look at the shelf.
    expect(svc.sent.filter((r) => r.url === SHELF)).toHaveLength(1)
  })

  it('a missing chapter count is unknown, not a warning of 0 chapters', async () => {
    svc = fakeService((req) => (req.url === SHELF ? envelope({ items: [] }) : envelope({ book_id: 6, total_words: 1234 })))
    const { wizard, toast, events } = ready()
    await wizard.startImport()
    expect(toast.shown).toEqual([{ kind: 'success', text: '已导入：1,234 字' }])
    expect(events).toEqual(['created:6', 'close', 'editor:6'])
  })

  it('does nothing on a second press once the import landed', async () => {
    svc = fakeService((req) => (req.url === SHELF ? envelope({ items: [] }) : envelope({ book_id: 7, chapters_count: 3, total_words: 6 })))
    const { wizard } = ready()
    await wizard.startImport()
    wizard.state.step = 2
    await wizard.startImport()
    expect(creates(svc.sent)).toHaveLength(1)
  })
})

/** Runs an import to its end, moving the clock past each pause between shelf reads. */
async function finish(s: ReturnType<typeof ready>, running: Promise<void>): Promise<void> {
  let over = false
  void running.finally(() => (over = true))
  while (!over) {
    await new Promise((r) => setTimeout(r, 0))
    s.clock.advance(SHELF_RECHECK_MS)
  }
}

describe('an import whose outcome may have been committed', () => {
  const older = { id: 1, name: '雾港', words_count: 10 }
  const made = { id: 9, name: '雾港', words_count: 5678 }
  const FOUND = { kind: 'success', text: '已导入：《雾港》· 5,678 字（导入结果没有返回，已在书架上找到）' }
  const garbled = () => ({ status: 200, body: '<html>proxy</html>' })

  it.each([
    ['a lost connection', () => new Error('socket hang up')],
    ['a 500', () => ({ status: 500, body: { code: 500, message: '数据库忙' } })],
    ['a 502', () => ({ status: 502, body: 'bad gateway' })],
    ['a 503', () => ({ status: 503, body: null })],
    ['a 504', () => ({ status: 504, body: null })],
    ['a 2xx that is no envelope', garbled],
  ])('after %s, the new book on the shelf is the result', async (_case, reply) => {
    let shelfCalls = 0
    svc = fakeService((req) => {
      if (req.url !== SHELF) return reply()
      return envelope({ items: ++shelfCalls === 1 ? [older] : [older, made] })
    })
    const s = ready()
    await finish(s, s.wizard.startImport())
    expect(creates(svc.sent)).toHaveLength(1)
    expect(s.toast.shown).toEqual([FOUND])
    expect(s.events).toEqual(['created:9', 'close', 'editor:9'])
  })

  it.each([
    ['lands between the two looks', [[older], [older], [older, made]], [FOUND], ['created:9', 'close', 'editor:9']],
    ['is a namesake from before', [[older], [older], [older]], null, []],
    ['cannot be read', [[older], 'offline', 'offline'], null, []],
  ] as const)('a book that %s', async (_case, shelves, toasts, opened) => {
    let shelfCalls = 0
    svc = fakeService((req) => {
      if (req.url !== SHELF) return { status: 504, body: null }
      const shelf = shelves[Math.min(shelfCalls++, shelves.length - 1)]!
      return shelf === 'offline' ? new Error('offline') : envelope({ items: shelf })
    })
    const s = ready()
    await finish(s, s.wizard.startImport())
    expect(creates(svc.sent)).toHaveLength(1)
    expect(svc.sent.filter((r) => r.url === SHELF)).toHaveLength(3)
    expect(s.events).toEqual(opened)
    if (toasts) expect(s.toast.shown).toEqual(toasts)
    else {
      expect(s.toast.shown).toEqual([{ kind: 'warning', text: expect.stringContaining('导入结果未知：服务返回错误（504）') }])
      expect(s.toast.shown[0]!.text).not.toContain('创建失败')
      expect([s.wizard.state.step, s.wizard.state.preview, s.wizard.state.creating]).toEqual([2, preview(), false])
    }
  })

  it('a retry after an unknown outcome takes the book that landed meanwhile instead of importing again', async () => {
    let landed = false
    svc = fakeService((req) => {
      if (req.url !== SHELF) return { status: 503, body: null }
      return envelope({ items: landed ? [older, made] : [older] })
    })
    const s = ready()
    await finish(s, s.wizard.startImport())
    expect(s.wizard.state.step).toBe(2)
    landed = true
    s.toast.shown.length = 0
    await finish(s, s.wizard.startImport())
    expect(creates(svc.sent)).toHaveLength(1)
    expect(s.toast.shown).toEqual([FOUND])
    expect(s.events).toEqual(['created:9', 'close', 'editor:9'])
  })

  it('a shelf that fails before the import is read again, so the answer can still be checked', async () => {
    let shelfCalls = 0
    svc = fakeService((req) => {
      if (req.url !== SHELF) return new Error('socket hang up')
      shelfCalls++
      if (shelfCalls === 1) return new Error('offline')
      return envelope({ items: shelfCalls === 2 ? [older] : [older, made] })
    })
    const s = ready()
    await finish(s, s.wizard.startImport())
    expect(s.events).toEqual(['created:9', 'close', 'editor:9'])
  })

  it('without a shelf from before the import, takes nothing and says the outcome is unknown', async () => {
    svc = fakeService((req) => (req.url === SHELF ? new Error('offline') : new Error('socket hang up')))
    const s = ready()
    await finish(s, s.wizard.startImport())
    expect([s.wizard.state.step, s.events]).toEqual([2, []])
    expect(svc.sent.filter((r) => r.url === SHELF)).toHaveLength(2)
    expect(s.toast.shown.map((t) => t.kind)).toEqual(['warning'])
  })

  it('waits the full 240 s before it looks at the shelf', async () => {
    vi.useFakeTimers()
    try {
      let shelfCalls = 0
      svc = fakeService((req) => {
        if (req.url !== SHELF) return 'timeout'
        return envelope({ items: ++shelfCalls === 1 ? [older] : [older, made] })
      })
      const timers = { setTimer: (run: () => void, ms: number) => setTimeout(run, ms), clearTimer: (t: unknown) => clearTimeout(t as number) }
      const s = ready(timers)
      const running = s.wizard.startImport()
      await vi.advanceTimersByTimeAsync(239_999)
      expect([s.wizard.state.progress, shelfCalls]).toEqual(['正在创建作品…', 1])
      await vi.advanceTimersByTimeAsync(1)
      await running
      expect(creates(svc.sent)[0]!.timeout).toBe(240_000)
      expect(s.events).toEqual(['created:9', 'close', 'editor:9'])
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('after the import', () => {
  it.each([
    ['a started scan', () => envelope(null), [{ kind: 'info', text: '扫描已在后台启动，稍后在笔记本里查看' }]],
    ['a refused scan with a message', () => ({ status: 429, body: { code: 429, message: '扫描排队中' } }), [{ kind: 'warning', text: '扫描未启动：扫描排队中' }]],
    ['a scan that times out without a message', () => new Error('timeout'), []],
  ])('opens the editor after %s', async (_case, scanReply, scanToasts) => {
    svc = fakeService((req) => {
      if (req.url === SHELF) return envelope({ items: [] })
      if (req.url.endsWith('/scan')) return scanReply()
      return envelope({ book_id: 3, chapters_count: 3, total_words: 6 })
    })
    const { wizard, toast, events } = ready()
    wizard.state.autoScan = true
    await wizard.startImport()
    expect(toast.shown.slice(1)).toEqual(scanToasts)
    expect(events).toEqual(['created:3', 'close', 'editor:3'])
  })

  it('reports an answer that arrives after the wizard went away, and steers nothing', async () => {
    let answer!: () => void
    const { wizard, toast, events } = ready({
      listMyBooks: async () => [],
      createImport: () => new Promise((r) => (answer = () => r({ book_id: 4, chapters_count: 3, total_words: 6 }))),
    })
    const running = wizard.startImport()
    await vi.waitFor(() => expect(answer).toBeTypeOf('function'))
    wizard.dispose()
    answer()
    await running
    expect(toast.shown).toEqual([{ kind: 'success', text: '已导入：3 章 · 6 字' }])
    expect(events).toEqual([])
  })
})

describe('closing', () => {
  it('is refused while busy, and empties everything but the AI switch 300 ms later', async () => {
    let answer!: (p: ImportPreview) => void
    const { wizard, clock, events } = setup({ previewImport: () => new Promise((r) => (answer = r)) })
    wizard.chooseFile(file())
    wizard.state.aiAssist = false
    const parsing = wizard.parse()
    wizard.requestClose()
    expect(events).toEqual([])
    answer(preview())
    await parsing
    wizard.state.autoScan = true
    wizard.requestClose()
    wizard.showChanged(false)
    clock.advance(DIALOG_RESET_DELAY_MS)
    expect(events).toEqual(['close'])
    expect(wizard.state).toMatchObject({ step: 0, file: null, preview: null, form: { name: '' }, autoScan: false, error: '', aiAssist: false })

    // Reopened within the delay: emptied at once, and what is chosen next survives.
    wizard.chooseFile(file('新稿.txt'))
    wizard.showChanged(false)
    clock.advance(100)
    wizard.showChanged(true)
    expect(wizard.state.file).toBeNull()
    wizard.chooseFile(file('新稿.txt'))
    clock.advance(DIALOG_RESET_DELAY_MS)
    expect(wizard.state.form.name).toBe('新稿')
  })

  it('goes back only to done steps, never while busy, and not past an empty preview', () => {
    const { wizard } = ready()
    wizard.goTo(3)
    expect(wizard.state.step).toBe(2)
    wizard.goTo(1)
    for (const v of wizard.state.preview!.volumes) v.chapters.splice(0)
    wizard.next()
    expect(wizard.state.step).toBe(1)
    wizard.removeVolume(0)
    wizard.removeVolume(0)
    expect(wizard.state.preview!.volumes).toHaveLength(1)
  })
})
