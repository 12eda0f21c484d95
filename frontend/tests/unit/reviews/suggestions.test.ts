import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AxiosError, type AxiosResponse } from 'axios'
import type { ChapterSuggestion } from '@/api/aiAssistant'
import type { ConfirmOptions } from '@/services/dialog'
import { createRecordingToast } from '@/services/toast'
import { createSuggestions, groupSuggestions, markableCount } from '@/editor/suggestions'
import { markNextOccurrence, markReferences } from '@/editor/referenceMarks'
import { destroyEditors, editorWith, markdownOf, undoOnce } from './editorFixture'

afterEach(() => {
  destroyEditors()
  vi.useRealTimers()
})

let nextId = 1
function sug(suggested_name: string, setting_id: number | null, extra: Partial<ChapterSuggestion> = {}): ChapterSuggestion {
  return {
    id: nextId++,
    setting_id,
    setting_name: extra.setting_name ?? suggested_name,
    setting_type: 'character',
    suggested_name,
    is_new: setting_id === null,
    context_snippet: `${suggested_name}来了。`,
    source: 'match',
    confidence: 100,
    ...extra,
  }
}

const ref = (id: number, name: string) => `<setting-ref data-id="${id}" data-type="character" data-name="${name}" data-book-id="1">${name}</setting-ref>`

describe('grouping and order', () => {
  it('groups by record and name; groups with a record first, larger first, ties in first-seen order', () => {
    const list = [
      sug('阿梅', null),
      sug('沈棠', 1),
      sug('陆同学', 2, { setting_name: '陆川' }),
      sug('小沈', 1),
      sug('陆同学', 2, { setting_name: '陆川' }),
      sug('阿梅', null),
      sug('阿梅', null),
      sug('周海生', 3),
    ]
    const groups = groupSuggestions(list)
    expect(groups.map((g) => [g.key, g.items.length])).toEqual([
      ['2|陆同学', 2],
      ['1|沈棠', 1],
      ['1|小沈', 1],
      ['3|周海生', 1],
      ['new:阿梅|阿梅', 3],
    ])
    expect(groups[0]!.setting_name).toBe('陆川')
    expect(markableCount(groups)).toBe(5)
  })
})

describe('marking occurrences in the document', () => {
  it.each([
    ['the first unmarked occurrence, with a blank after it', '陆同学说。陆同学走。', `${ref(5, '陆同学')} 说。陆同学走。`, true],
    ['past a run that already is a reference', `${ref(5, '陆同学')} 说。陆同学走。`, `${ref(5, '陆同学')} 说。${ref(5, '陆同学')} 走。`, true],
    ['not a name split by formatting', '**陆**同学说。', '**陆**同学说。', false],
    ['not inside inline code or a code block', '`陆同学`\n\n```\n陆同学\n```', '`陆同学`\n\n```\n陆同学\n```', false],
    ['not a name that is gone', '他走了。', '他走了。', false],
  ])('%s', (_name, md, expected, found) => {
    const ed = editorWith(md)
    expect(markNextOccurrence(ed, '陆同学', 5, 'character')).toBe(found)
    expect(markdownOf(ed)).toBe(expected)
  })

  it('keeps the formatting of the run it marks', () => {
    const ed = editorWith('**陆同学说**。')
    markNextOccurrence(ed, '陆同学', 5, 'character')
    expect(markdownOf(ed)).toContain(ref(5, '陆同学'))
    expect(markdownOf(ed).startsWith('**')).toBe(true)
  })

  it('places longer names first, so a short name never splits a longer one, in one undo step', () => {
    const md = '陆说：陆同学来了。陆同学笑。陆走了。'
    const ed = editorWith(md)
    const short = { name: '陆', id: 7, type: 'character', count: 5 }
    const long = { name: '陆同学', id: 5, type: 'character', count: 2 }
    const counts = markReferences(ed, [short, long])
    expect(counts.get(long)).toBe(2)
    expect(counts.get(short)).toBe(2)
    expect(markdownOf(ed)).toBe(`${ref(7, '陆')} 说：${ref(5, '陆同学')} 来了。${ref(5, '陆同学')} 笑。${ref(7, '陆')} 走了。`)
    undoOnce(ed)
    expect(markdownOf(ed)).toBe(md)
  })
})

function httpError(status: number, message: string): AxiosError {
  const response = { status, data: { code: status, message }, statusText: '', headers: {}, config: {} } as AxiosResponse
  return new AxiosError(message, 'ERR_BAD_REQUEST', undefined, undefined, response)
}

/** A controllable stand-in of the suggestion calls: each call waits until the test answers it. */
function harness(markdown = '陆同学说。陆同学走。陆同学笑。') {
  const toast = createRecordingToast()
  const page = { openId: 1 as number | null, length: markdown.length, lastChange: 0, now: 0, dirty: 0 }
  const ed = editorWith(markdown)
  const pending: { op: string; args: unknown[]; resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = []
  const call =
    (op: string) =>
    (...args: unknown[]) =>
      new Promise<never>((resolve, reject) => pending.push({ op, args, resolve: resolve as (v: unknown) => void, reject }))
  const confirm = vi.fn(async (_options: ConfirmOptions) => true)
  const sg = createSuggestions({
    calls: {
      listChapterSuggestions: call('list'),
      aiScanMentions: call('scan'),
      ignoreSuggestion: call('ignore'),
      batchSuggestions: call('batch'),
    },
    toast,
    dialogs: { confirm },
    openId: () => page.openId,
    contentLength: () => page.length,
    lastChangeAt: () => page.lastChange,
    now: () => page.now,
    editor: () => ed,
    markChapterDirty: () => void page.dirty++,
    warn: () => {},
  })
  const take = (op: string) => {
    const i = pending.findIndex((p) => p.op === op)
    if (i < 0) throw new Error(`no pending ${op}`)
    return pending.splice(i, 1)[0]!
  }
  const settle = () => new Promise((r) => setTimeout(r, 0))
  return { sg, toast, page, ed, pending, take, settle, confirm }
}

describe('the suggestion list of the open chapter', () => {
  it('shows the first-load toast once per chapter, and drops a list answered after a switch', async () => {
    const { sg, toast, page, take, settle } = harness()
    sg.resetMentionScan(10)
    void sg.loadChapterSuggestions()
    take('list').resolve({ items: [sug('沈棠', 1), sug('沈棠', 1)] })
    await settle()
    expect(sg.state.items).toHaveLength(2)
    void sg.loadChapterSuggestions()
    take('list').resolve({ items: [sug('沈棠', 1)] })
    await settle()
    expect(toast.shown.filter((t) => t.kind === 'info').map((t) => t.text)).toEqual([
      '本章发现 2 处可标记引用 — 点工具栏「2 处可标记」按钮查看',
    ])

    // Chapter 2 opens while chapter 1's list is still on its way.
    void sg.loadChapterSuggestions()
    page.openId = 2
    sg.resetMentionScan(0)
    expect(sg.state.items).toEqual([])
    take('list').resolve({ items: [sug('老周', 3)] })
    await settle()
    expect(sg.state.items).toEqual([])

    // A failed load of the new chapter never leaves the old list to mark.
    void sg.loadChapterSuggestions()
    take('list').reject(new Error('down'))
    await settle()
    expect(sg.state.items).toEqual([])
  })

  it('marks a group, accepts all of it and reports places not found', async () => {
    const { sg, toast, ed, page, take, settle } = harness(`${ref(5, '陆同学')} 说。${ref(5, '陆同学')} 走。陆同学笑。`)
    sg.resetMentionScan(0)
    sg.state.items = [sug('陆同学', 5, { setting_name: '陆川' }), sug('陆同学', 5), sug('陆同学', 5)]
    const [group] = sg.groups()
    const done = sg.markSuggestionGroup(group!)
    expect(sg.state.busy).toBe(true)
    const batch = take('batch')
    expect(batch.args).toEqual([group!.items.map((s) => s.id), 'accept'])
    batch.resolve({ processed: 3 })
    await done
    expect(markdownOf(ed)).toBe(`${ref(5, '陆同学')} 说。${ref(5, '陆同学')} 走。${ref(5, '陆同学')} 笑。`)
    expect(sg.state.items).toEqual([])
    expect(page.dirty).toBe(1)
    expect(toast.shown.at(-1)).toEqual({ kind: 'success', text: '已标记 1 处「陆同学」（剩 2 处没找到位置）' })
    expect(sg.state.busy).toBe(false)
    await settle()
  })

  it('sends nothing when no place is left, and keeps the list when the batch fails', async () => {
    const { sg, toast, ed, take, pending } = harness('他走了。')
    sg.resetMentionScan(0)
    sg.state.items = [sug('陆同学', 5)]
    await sg.markSuggestionGroup(sg.groups()[0]!)
    expect(pending).toHaveLength(0)
    expect(toast.shown.at(-1)).toEqual({ kind: 'warning', text: '没找到「陆同学」可标记的位置 — 可能你已经手动改过' })

    ed.commands.setContent('<p>陆同学走了。</p>')
    const done = sg.markAllSuggestions()
    take('batch').reject(httpError(500, '服务繁忙'))
    await done
    expect(toast.shown.at(-1)).toEqual({ kind: 'error', text: '一键全标失败：服务繁忙' })
    expect(sg.state.items).toHaveLength(1)
    expect(sg.state.busy).toBe(false)
  })

  it('"一键全标" skips groups without a record and counts only the others', async () => {
    const { sg, toast, ed, take } = harness('陆说，陆同学来了。阿梅也来了。')
    sg.resetMentionScan(0)
    sg.state.items = [sug('陆', 7), sug('陆同学', 5), sug('阿梅', null)]
    const done = sg.markAllSuggestions()
    const batch = take('batch')
    expect((batch.args[0] as number[]).length).toBe(2)
    batch.resolve({})
    await done
    expect(markdownOf(ed)).toBe(`${ref(7, '陆')} 说，${ref(5, '陆同学')} 来了。阿梅也来了。`)
    expect(toast.shown.at(-1)!.text).toBe('已标记 2 处引用')
    expect(sg.state.items.map((s) => s.suggested_name)).toEqual(['阿梅'])
  })

  it('asks before ignoring everything, and a single "×" fails without touching the list', async () => {
    const { sg, toast, take, confirm } = harness()
    sg.resetMentionScan(0)
    sg.state.items = [sug('陆同学', 5), sug('阿梅', null)]
    confirm.mockResolvedValueOnce(false)
    await sg.ignoreAllSuggestions()
    expect(sg.state.items).toHaveLength(2)
    expect(confirm.mock.calls[0]![0]).toMatchObject({ title: '全部忽略 2 处建议？', positiveText: '确定', negativeText: '取消' })

    const one = sg.ignoreOne(sg.state.items[0]!)
    take('ignore').reject(httpError(404, '建议不存在'))
    await one
    expect(toast.shown.at(-1)).toEqual({ kind: 'error', text: '忽略失败：建议不存在' })
    expect(sg.state.items).toHaveLength(2)

    const all = sg.ignoreAllSuggestions()
    await new Promise((r) => setTimeout(r, 0))
    take('batch').resolve({})
    await all
    expect(sg.state.items).toEqual([])
    expect(toast.shown.at(-1)!.text).toBe('已忽略 2 处')
  })
})

describe('a short name inside a longer one the list held', () => {
  it.each([
    ['"全标本组" on the short name', '陆同学推门进来。陆抬头看他。', 'group', `陆同学推门进来。${ref(7, '陆')} 抬头看他。`],
    ['"一键全标" after one of the longer name was ignored', '陆同学推门。陆同学笑。陆抬头。', 'all', `${ref(5, '陆同学')} 推门。陆同学笑。${ref(7, '陆')} 抬头。`],
  ] as const)('%s never splits the longer name', async (_n, md, how, expected) => {
    const { sg, ed, take, settle } = harness(md)
    sg.resetMentionScan(0)
    void sg.loadChapterSuggestions()
    const longer = [sug('陆同学', 5), sug('陆同学', 5)]
    take('list').resolve({ items: [...longer.slice(0, md.split('陆同学').length - 1), sug('陆', 7)] })
    await settle()
    // "×" on one 陆同学: the list no longer holds it, the chapter still does.
    const ignored = sg.ignoreOne(sg.state.items[0]!)
    take('ignore').resolve({})
    await ignored
    const done = how === 'group' ? sg.markSuggestionGroup(sg.groups().find((g) => g.suggested_name === '陆')!) : sg.markAllSuggestions()
    take('batch').resolve({})
    await done
    expect(markdownOf(ed)).toBe(expected)
  })

  it('the next occurrence of a short name skips the longer names it is given', () => {
    const ed = editorWith('陆同学说。陆说。')
    expect(markNextOccurrence(ed, '陆', 7, 'character', ['陆同学'])).toBe(true)
    expect(markdownOf(ed)).toBe(`陆同学说。${ref(7, '陆')} 说。`)
  })
})

describe('the mention scan schedule', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })

  it.each([
    ['499 new characters arm nothing', 499, 0, false],
    ['500 new characters arm a scan a minute later', 500, 0, true],
    ['a change 58 s before the timer ends skips it', 500, 2_000, false],
    ['a change 59 s before the timer ends lets it run', 500, 1_000, true],
  ])('%s', (_name, added, changeAt, runs) => {
    const { sg, page, pending } = harness()
    sg.resetMentionScan(1_000)
    page.length = 1_000 + added
    page.lastChange = changeAt
    sg.scheduleMentionScan()
    page.now = 60_000
    vi.advanceTimersByTime(59_999)
    expect(pending).toHaveLength(0)
    vi.advanceTimersByTime(1)
    expect(pending.filter((p) => p.op === 'scan')).toHaveLength(runs ? 1 : 0)
  })

  it('a save within the minute restarts the wait; a chapter switch cancels it; a scan moves the baseline', async () => {
    const { sg, page, take, pending, toast } = harness()
    sg.resetMentionScan(0)
    page.length = 600
    sg.scheduleMentionScan()
    vi.advanceTimersByTime(30_000)
    sg.scheduleMentionScan()
    vi.advanceTimersByTime(59_000)
    expect(pending).toHaveLength(0)
    page.now = 90_000
    vi.advanceTimersByTime(1_000)
    take('scan').resolve({ added: 0 })
    await vi.runAllTimersAsync()
    expect(toast.shown).toEqual([])

    // The baseline is now 600: another 499 arm nothing.
    page.length = 1_099
    sg.scheduleMentionScan()
    vi.advanceTimersByTime(120_000)
    expect(pending).toHaveLength(0)

    page.length = 1_200
    sg.scheduleMentionScan()
    page.openId = 2
    sg.resetMentionScan(0)
    page.now = 1_000_000
    vi.advanceTimersByTime(120_000)
    expect(pending).toHaveLength(0)
  })

  it('a scan that finds names reloads the list; its answer after a switch is dropped', async () => {
    const { sg, page, take, toast } = harness()
    sg.resetMentionScan(0)
    const scan = sg.runMentionScan()
    take('scan').resolve({ added: 2 })
    await vi.advanceTimersByTimeAsync(0)
    take('list').resolve({ items: [sug('阿梅', null), sug('阿梅', null)] })
    await scan
    expect(toast.shown.map((t) => t.text)[0]).toBe('AI 又发现 2 处可标记引用')
    expect(sg.state.items).toHaveLength(2)

    const late = sg.runMentionScan()
    page.openId = 2
    sg.resetMentionScan(0)
    take('scan').resolve({ added: 3 })
    await late
    expect(toast.shown.filter((t) => t.text.startsWith('AI 又发现'))).toHaveLength(1)
    expect(sg.state.items).toEqual([])
  })
})
