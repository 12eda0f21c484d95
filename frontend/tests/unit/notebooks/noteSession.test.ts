import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { markdownToHtml } from '@/markdown'
import { draftOnlyText, LEAVE_UNSAVED_TITLE, NOTE_DRAFT_TITLE, NOTE_STORAGE_WARNING, STATUS_EDITING, STATUS_SWITCH_PENDING } from '@/notebooks/noteSession'
import { httpError } from '../editor-page/fakes'
import { makeNoteSession } from './noteFakes'

const flush = () => vi.advanceTimersByTimeAsync(0)

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

async function opened(options: { full?: boolean } = {}) {
  const t = makeNoteSession(options)
  await t.session.start(9)
  t.service.calls.length = 0
  return t
}

const updates = (t: Awaited<ReturnType<typeof opened>>) => t.service.calls.filter((c) => c.op === 'update')

describe('NoteSession autosave', () => {
  it('opens the first note; title and text within a second give one save a second after the last key', async () => {
    const t = await opened()
    expect(t.s.openId).toBe(1)
    expect(t.s.content).toBe('雾。')
    t.session.titleInput('甲一')
    await vi.advanceTimersByTimeAsync(600)
    t.type('又起风')
    expect(t.s.status).toBe(STATUS_EDITING)
    await vi.advanceTimersByTimeAsync(999)
    expect(updates(t)).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(updates(t).map((c) => c.fields)).toEqual([{ title: '甲一', content_html: markdownToHtml('雾。又起风') }])
    expect(t.s.status).toMatch(/^已保存 · \d\d:\d\d$/)
    expect(t.s.rows.find((r) => r.id === 1)!.title).toBe('甲一')
    expect(t.drafts.map.has(1)).toBe(false)
  })

  it('keeps one save in flight; the held save sends the newest text, then the draft goes', async () => {
    const t = await opened()
    t.service.state.hold = true
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    t.type('二')
    await vi.advanceTimersByTimeAsync(1000)
    t.type('三')
    await vi.advanceTimersByTimeAsync(1000)
    expect(updates(t)).toHaveLength(1)
    t.service.release('update', 1)
    await flush()
    expect(updates(t).map((c) => c.fields!.content_html)).toEqual([markdownToHtml('雾。一'), markdownToHtml('雾。一二三')])
    // The first answer confirmed older text: the draft stays until the newest text is confirmed.
    expect(JSON.parse(t.drafts.map.get(1)!).content).toBe('雾。一二三')
    expect(t.s.status).toBe(STATUS_EDITING)
    t.service.release('update', 1)
    await flush()
    expect(t.service.state.maxInFlight).toBe(1)
    expect(t.drafts.map.has(1)).toBe(false)
    expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。一二三'))
  })

  it('a failed save stays unsaved: the status says so, the draft holds the text, no retry until asked', async () => {
    const t = await opened()
    t.service.failNext.push(httpError(500, '服务器开小差了'))
    t.type('风')
    await vi.advanceTimersByTimeAsync(1000)
    expect(t.s.status).toBe('保存失败：服务器开小差了')
    expect(t.session.unsaved).toBe(true)
    expect(JSON.parse(t.drafts.map.get(1)!)).toMatchObject({ title: '甲', content: '雾。风', saved_remote_at: t.service.note(1)!.updated_at })
    await vi.advanceTimersByTimeAsync(10_000)
    expect(updates(t)).toHaveLength(1)
    await t.session.saveIfUnsaved()
    expect(updates(t)).toHaveLength(2)
    expect(t.session.unsaved).toBe(false)
  })
})

describe('NoteSession leaving a note', () => {
  it.each([
    ['another note', (t: Awaited<ReturnType<typeof opened>>) => t.session.openNote(2)],
    ['another notebook', (t: Awaited<ReturnType<typeof opened>>) => t.session.switchNotebook(8)],
    ['the page end', (t: Awaited<ReturnType<typeof opened>>) => t.session.dispose()],
  ])('%s waits for the flight, then saves what is unsaved before anything else', async (_name, leave) => {
    const t = await opened()
    t.service.state.hold = true
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    t.type('二')
    const left = leave(t)
    await flush()
    expect(t.service.calls.map((c) => c.op)).toEqual(['update'])
    t.service.release('update', 1)
    await flush()
    expect(t.service.calls.map((c) => c.op)).toEqual(['update', 'update'])
    t.service.state.hold = false
    t.service.release('update', 1)
    await left
    expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。一二'))
    expect(t.drafts.map.has(1)).toBe(false)
  })

  it('saves again after a failed save when the note is left, and the status line empties for the next note', async () => {
    const t = await opened()
    t.service.failNext.push(httpError(500, '坏了'))
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    await t.session.openNote(2)
    expect(t.ops()).toEqual(['update:1', 'update:1', 'get:2'])
    expect(t.s.openId).toBe(2)
    expect(t.s.status).toBe('')
  })

  it('sends nothing for an unedited note, so HTML of other clients is not rewritten', async () => {
    const t = await opened()
    await t.session.openNote(3)
    const html = t.service.note(3)!.content_html
    await t.session.openNote(1)
    await t.session.dispose()
    expect(updates(t)).toHaveLength(0)
    expect(t.service.note(3)!.content_html).toBe(html)
  })

  it('a title edit alone is saved when another note is clicked', async () => {
    const t = await opened()
    t.session.titleInput('新题')
    await t.session.openNote(2)
    expect(t.service.note(1)!.title).toBe('新题')
  })

  it('deleting the open note saves it first, then deletes and closes it with no timer left', async () => {
    const t = await opened()
    t.type('最后一句')
    expect(await t.session.deleteNote(1)).toBe(true)
    expect(t.ops()).toEqual(['update:1', 'delete:1'])
    expect(t.s.openId).toBeNull()
    expect(t.s.rows.map((r) => r.id)).toEqual([2, 3])
    await vi.advanceTimersByTimeAsync(5000)
    expect(updates(t)).toHaveLength(1)
  })
})

describe('NoteSession when saving keeps failing', () => {
  it('deleting the open note stops with the failure shown; the bin never gets the older text', async () => {
    const t = await opened()
    t.service.failNext.push(httpError(500, '坏了'), httpError(500, '坏了'))
    t.type('最后一句')
    await vi.advanceTimersByTimeAsync(1000)
    expect(await t.session.deleteNote(1)).toBe(false)
    expect(t.ops()).toEqual(['update:1', 'update:1'])
    expect(t.service.note(1)).toBeDefined()
    expect(t.s.openId).toBe(1)
    expect(t.toast.shown.map((x) => x.text)).toEqual(['未删除：保存失败：坏了'])
  })

  it('a switch after the leave-save failed too tells the note is a local draft only, in a toast and its row', async () => {
    const t = await opened()
    t.service.failNext.push(httpError(500, '坏了'), httpError(500, '坏了'))
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    await t.session.openNote(2)
    expect(t.s.openId).toBe(2)
    expect(t.toast.shown.map((x) => x.text)).toEqual([draftOnlyText('甲')])
    expect(t.ops()).toEqual(['update:1', 'update:1', 'get:2'])
    expect(t.s.draftOnly).toEqual([1])
    expect(t.drafts.read(1)!.content).toBe('雾。一')
    // Back on it, the draft is offered; once restored and saved the row is an ordinary one again.
    t.dialogs.plan(NOTE_DRAFT_TITLE, 'positive')
    await t.session.openNote(1)
    await t.session.draftCheck
    await vi.advanceTimersByTimeAsync(1000)
    expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。一'))
    expect(t.s.draftOnly).toEqual([])
  })

  it.each([
    ['stays', 'positive', 1, '雾。一'],
    ['closes the question and stays', null, 1, '雾。一'],
    ['drops the text and goes', 'negative', 2, '灯。'],
  ] as const)('with storage full and the save failing, a switch asks first; the author %s', async (_, answer, openId, content) => {
    const t = await opened({ full: true })
    t.dialogs.plan(LEAVE_UNSAVED_TITLE, answer)
    t.service.failNext.push(httpError(500, '坏了'), httpError(500, '坏了'))
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    await t.session.openNote(2)
    expect(t.dialogs.asked.map((q) => q.title)).toEqual([LEAVE_UNSAVED_TITLE])
    expect(t.s.openId).toBe(openId)
    expect(t.s.content).toBe(content)
    expect(t.s.pendingId).toBeNull()
  })

  it('a switch waiting on a slow save shows as pending, and a click back on the open note calls it off', async () => {
    const t = await opened()
    t.service.state.hold = true
    t.type('一')
    await vi.advanceTimersByTimeAsync(1000)
    const toB = t.session.openNote(2)
    await flush()
    expect(t.s.pendingId).toBe(2)
    expect(t.s.status).toBe(STATUS_SWITCH_PENDING)
    const back = t.session.openNote(1)
    expect(t.s.pendingId).toBeNull()
    t.service.state.hold = false
    t.service.release('update', 1)
    await Promise.all([toB, back])
    expect(t.s.openId).toBe(1)
    expect(t.ops()).toEqual(['update:1'])
    expect(t.s.status).not.toBe(STATUS_SWITCH_PENDING)
  })
})

describe('NoteSession loads', () => {
  it('a failed list of the notebook is its failure, not an empty notebook; loading it again opens the first note', async () => {
    const t = makeNoteSession()
    t.service.failNext.push(httpError(503, '笔记本暂时打不开'))
    await t.session.start(9)
    expect(t.s).toMatchObject({ failure: '笔记本暂时打不开', loading: false, rows: [], openId: null })
    expect(t.toast.shown).toEqual([])
    await t.session.loadNotebook()
    expect(t.s).toMatchObject({ failure: '', openId: 1 })
    expect(t.s.rows.map((r) => r.title)).toEqual(['甲', '乙', '丙'])
  })

  it('opens the note of the latest click; an older answer is dropped', async () => {
    const t = await opened()
    t.service.state.hold = true
    const slow = t.session.openNote(2)
    await flush()
    const fast = t.session.openNote(3)
    await flush()
    t.service.release('get', 3)
    await fast
    t.service.release('get', 2)
    await slow
    expect(t.s.openId).toBe(3)
    expect(t.s.title).toBe('丙')
  })

  it('a failed load keeps the open note, and its edits go to its own id', async () => {
    const t = await opened()
    t.service.failNext.push(httpError(500, '读不出来'))
    await t.session.openNote(2)
    expect(t.toast.shown).toContainEqual({ kind: 'error', text: '加载笔记失败：读不出来' })
    expect(t.s.openId).toBe(1)
    t.type('续')
    await vi.advanceTimersByTimeAsync(1000)
    expect(updates(t).map((c) => c.id)).toEqual([1])
  })

  it('typing in the open note while another loads is saved to the open note before the switch', async () => {
    const t = await opened()
    t.service.state.hold = true
    const switching = t.session.openNote(2)
    await flush()
    t.type('等待时写的')
    t.service.release('get', 2)
    await flush()
    expect(t.s.openId).toBe(1)
    t.service.release('update', 1)
    await switching
    expect(t.s.openId).toBe(2)
    expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。等待时写的'))
  })

  it('a notebook answer for an older route id is dropped', async () => {
    const t = makeNoteSession()
    t.service.state.hold = true
    const first = t.session.start(9)
    await flush()
    const second = t.session.switchNotebook(8)
    await flush()
    t.service.release('list', 8)
    await flush()
    t.service.release('get', 4)
    await second
    t.service.release('list', 9)
    await first
    expect(t.s.notebookId).toBe(8)
    expect(t.s.rows.map((r) => r.id)).toEqual([4])
    expect(t.s.openId).toBe(4)
  })
})

describe('NoteSession drafts', () => {
  it('a draft equal to the loaded note goes silently, also when only its HTML matches', async () => {
    const t = makeNoteSession()
    const draft = (content: string) => JSON.stringify({ title: '甲', content, saved_remote_at: null, stashed_at: new Date().toISOString() })
    t.drafts.map.set(1, draft('雾。'))
    t.drafts.map.set(3, draft('**外来**  \n的HTML'))
    t.service.note(3)!.content_html = markdownToHtml('**外来**  \n的HTML')
    t.service.note(3)!.title = '甲'
    await t.session.start(9)
    await t.session.openNote(3)
    expect(t.dialogs.asked).toHaveLength(0)
    expect(t.drafts.map.size).toBe(0)
  })

  it.each([
    ['恢复本地', 'positive' as const, '雾。离线写的', true],
    ['丢弃本地', 'negative' as const, '雾。', false],
    ['closing', null, '雾。', true],
  ])('a differing draft is asked about: %s', async (_name, choice, content, kept) => {
    const t = makeNoteSession()
    t.drafts.map.set(1, JSON.stringify({ title: '甲', content: '雾。离线写的', saved_remote_at: '2031-05-01T07:59:00.000Z', stashed_at: new Date(Date.now() - 5 * 60_000).toISOString() }))
    t.dialogs.plan(NOTE_DRAFT_TITLE, choice)
    await t.session.start(9)
    await t.session.draftCheck
    expect(t.dialogs.asked[0]!.content).toContain('这篇笔记在 5 分钟前有一份本地修改没成功上传到云端，而云端版本在那之后又被保存过')
    expect(t.s.content).toBe(content)
    const stored = [...t.drafts.map.values(), ...t.drafts.unanswered.values()].join()
    expect(stored.includes('离线写的')).toBe(kept)
    if (choice === 'positive') {
      expect(t.s.status).toBe(STATUS_EDITING)
      await vi.advanceTimersByTimeAsync(1000)
      expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。离线写的'))
      expect(t.drafts.map.size + t.drafts.unanswered.size).toBe(0)
    }
  })

  it('a full storage warns once per visit and the text still saves', async () => {
    const t = await opened({ full: true })
    t.type('一')
    t.type('二')
    await vi.advanceTimersByTimeAsync(1000)
    expect(t.toast.shown.filter((m) => m.text === NOTE_STORAGE_WARNING)).toHaveLength(1)
    expect(t.session.hasUnprotectedWork()).toBe(false)
    expect(t.service.note(1)!.content_html).toBe(markdownToHtml('雾。一二'))
  })
})

describe('NoteSession creating', () => {
  it('a new blank note and the cheat sheet go to the top and open at once', async () => {
    const t = await opened()
    await t.session.createBlank()
    expect(t.s.rows[0]!.id).toBe(t.s.openId)
    expect(t.s.title).toBe('')
    await t.session.insertCheatSheet()
    expect(t.s.rows[0]!.title).toBe('Markdown 速查表 · 30 秒上手')
    expect(t.s.openId).toBe(t.s.rows[0]!.id)
    expect(t.s.content.startsWith('# Markdown 速查表')).toBe(true)
    expect(t.toast.shown).toContainEqual({ kind: 'success', text: '速查表已插入，可随时编辑' })
  })
})
