import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LOCAL_ERROR_TEXT } from '@/http'
import { AxiosError } from 'axios'
import { EnvelopeCodeError } from '@/errors'
import { CONFLICT_TITLE, DRAFT_TITLE, STORAGE_WARNING } from '@/editor/chapterSession'
import { makeSession } from './fakes'

const flush = () => vi.advanceTimersByTimeAsync(0)
const texts = (toast: { shown: { text: string }[] }) => toast.shown.map((t) => t.text)
/** A draft is kept whether it waits in the current slot or set aside as unanswered. */
const draftKept = (t: { drafts: { map: Map<number, string>; unanswered: Map<number, string> } }, id: number) =>
  t.drafts.map.has(id) || t.drafts.unanswered.has(id)

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2031-05-01T09:00:00.000Z'))
})
afterEach(() => {
  vi.useRealTimers()
})

async function opened(id = 1) {
  const t = makeSession()
  await t.session.start(7, id)
  return t
}

describe('handing the text over', () => {
  it.each([
    ['opening another chapter', (t: Awaited<ReturnType<typeof opened>>) => t.session.openChapter(2)],
    ['closing the open tab', (t: Awaited<ReturnType<typeof opened>>) => t.session.closeTab(1)],
    ['switching book', (t: Awaited<ReturnType<typeof opened>>) => t.session.switchBook(8)],
    ['ending the page', (t: Awaited<ReturnType<typeof opened>>) => t.session.dispose()],
  ])('tells the features before %s, while the editor still holds the text', async (_name, act) => {
    const t = await opened(1)
    t.type('海')
    t.hooks.handedOver.length = 0
    void act(t)
    expect(t.hooks.handedOver[0]).toBe('雾很大。海')
    await flush()
  })

  it('reopening the chapter already open hands nothing over until it is shown anew', async () => {
    const t = await opened(1)
    t.hooks.handedOver.length = 0
    void t.session.openChapter(1)
    expect(t.hooks.handedOver).toEqual([])
    await flush()
    expect(t.hooks.handedOver).toHaveLength(1)
  })
})

describe('autosave', () => {
  it('runs dirty → saving → saved → idle with one stamped PATCH 2.5 s after the last change', async () => {
    const t = await opened(1)
    const loadedStamp = t.s.stamp
    const seen: string[] = [t.s.saveState]
    t.type('海')
    seen.push(t.s.saveState)
    expect(t.drafts.read(1)).toMatchObject({ title: '第一章', content: '雾很大。海', saved_remote_at: loadedStamp })
    await vi.advanceTimersByTimeAsync(2_000)
    t.type('风') // restarts the timer
    await vi.advanceTimersByTimeAsync(2_400)
    expect(t.service.updates()).toHaveLength(0)

    t.service.state.hold = true
    await vi.advanceTimersByTimeAsync(100)
    seen.push(t.s.saveState)
    expect(t.service.updates()).toEqual([
      { op: 'update', id: 1, fields: { name: '第一章', content: '雾很大。海风', if_unchanged_since: loadedStamp } },
    ])
    t.service.release('update')
    await flush()
    seen.push(t.s.saveState)
    expect(t.s.stamp).toBe(t.service.row(1).updated_at)
    expect(t.s.tabs).toEqual([{ id: 1, name: '第一章', dirty: false }])
    expect(t.drafts.read(1)).toBeNull()
    expect(texts(t.toast)).toEqual(['已保存'])
    expect(t.s.structure!.book.words_count).toBe(11)
    expect(t.hooks.saved).toEqual([1])
    await vi.advanceTimersByTimeAsync(4_999)
    seen.push(t.s.saveState)
    await vi.advanceTimersByTimeAsync(1)
    seen.push(t.s.saveState)
    expect(seen).toEqual(['idle', 'dirty', 'saving', 'saved', 'saved', 'idle'])
  })

  it('sends no stamp when none is known, names an empty title 未命名章节 and takes the answered name', async () => {
    const t = makeSession()
    t.service.row(2).updated_at = ''
    await t.session.start(7, 2)
    t.session.titleInput('   ')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.updates()[0]!.fields).toEqual({ name: '未命名章节', content: '灯塔。' })
    expect(t.s.tabs[0]!.name).toBe('未命名章节')
    expect(t.s.entry!.name).toBe('未命名章节')
    // The field stays empty; leaving it again is no change of the name the service holds.
    t.session.titleBlur()
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.updates()).toHaveLength(1)
  })

  it('a save answered without updated_at is saved with no stamp, and the next save sends none', async () => {
    const t = await opened(1)
    const real = t.service.api.updateChapter
    t.service.api.updateChapter = async (id, fields) => {
      const { updated_at: _dropped, ...rest } = await real(id, fields)
      return rest
    }
    t.type('一')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.s).toMatchObject({ saveState: 'saved', stamp: null })
    expect(t.drafts.read(1)).toBeNull()
    t.type('二')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.updates()[1]!.fields).toEqual({ name: '第一章', content: '雾很大。一二' })
  })

  it('keeps text typed during a save dirty and in its draft, then sends it with the new stamp', async () => {
    const t = await opened(1)
    t.type('一')
    t.service.state.hold = true
    await vi.advanceTimersByTimeAsync(2_500)
    t.type('二') // while the first save is out
    void t.session.saveChapter(false) // Ctrl+S meanwhile: held, not sent twice
    expect(t.service.updates()).toHaveLength(1)
    t.service.release('update')
    await flush()
    const firstStamp = t.service.row(1).updated_at
    expect(t.s.saveState).not.toBe('saved')
    expect(t.s.stamp).toBe(firstStamp)
    expect(t.s.tabs[0]!.dirty).toBe(true)
    expect(t.drafts.read(1)).toMatchObject({ content: '雾很大。一二', saved_remote_at: firstStamp })
    // The held request goes out at once with the newer text and the new stamp.
    expect(t.service.updates()).toHaveLength(2)
    expect(t.service.updates()[1]!.fields).toEqual({ name: '第一章', content: '雾很大。一二', if_unchanged_since: firstStamp })
    t.service.release('update')
    await flush()
    expect(t.s.saveState).toBe('saved')
    expect(t.drafts.read(1)).toBeNull()
    // The autosave armed by the second keystroke finds nothing left to do but saves again harmlessly.
    t.service.state.hold = false
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(1).content).toBe('雾很大。一二')
  })

  it('a failed save keeps draft and dirty tab, retries nothing by itself, and the next edit saves again', async () => {
    const t = await opened(1)
    t.service.nextFailures.push(new AxiosError('Network Error', 'ERR_NETWORK'))
    t.type('潮')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.s.saveState).toBe('error')
    expect(texts(t.toast)).toEqual(['保存失败：网络连接失败，请检查网络'])
    expect(t.s.tabs[0]!.dirty).toBe(true)
    expect(t.drafts.read(1)!.content).toBe('雾很大。潮')
    await vi.advanceTimersByTimeAsync(60_000)
    expect(t.service.updates()).toHaveLength(1)
    t.type('声')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(1).content).toBe('雾很大。潮声')
    expect(t.drafts.read(1)).toBeNull()
  })

  it('warns once per visit when drafts cannot be written, and saving goes on', async () => {
    const t = makeSession({ full: true })
    await t.session.start(7, 1)
    t.type('a')
    t.type('b')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.toast.shown.filter((x) => x.text === STORAGE_WARNING)).toHaveLength(1)
    expect(t.service.row(1).content).toBe('雾很大。ab')
  })
})

describe('conflicts', () => {
  async function conflicted() {
    const t = await opened(1)
    t.service.remoteEdit(1, '另一台设备写的。', '远端标题')
    t.type('本地')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.s.saveState).toBe('error')
    expect(t.dialogs.waiting).toHaveLength(1)
    expect(t.dialogs.asked[0]).toMatchObject({
      title: CONFLICT_TITLE,
      content: '这一章被另一台设备改过（8 字）。',
      positiveText: '保留本地（覆盖远端）',
      negativeText: '使用远端',
    })
    return t
  }

  it('"使用远端" takes the remote title, text and stamp and drops the draft', async () => {
    const t = await conflicted()
    t.dialogs.answer('negative')
    await flush()
    expect(t.s).toMatchObject({ title: '远端标题', content: '另一台设备写的。', stamp: t.service.row(1).updated_at, saveState: 'idle' })
    expect(t.s.tabs[0]!.dirty).toBe(false)
    expect(t.drafts.read(1)).toBeNull()
    expect(texts(t.toast)).toContain('已切换到远端版本')
    expect(t.hooks.handedOver.at(-1)).toBe('雾很大。本地')
  })

  it('"保留本地（覆盖远端）" resends with force and no stamp and ends saved', async () => {
    const t = await conflicted()
    t.dialogs.answer('positive')
    await flush()
    expect(t.service.updates()[1]!.fields).toEqual({ name: '第一章', content: '雾很大。本地', force: true })
    expect(t.service.row(1).content).toBe('雾很大。本地')
    expect(t.s.saveState).toBe('saved')
    expect(t.s.stamp).toBe(t.service.row(1).updated_at)
    expect(t.drafts.read(1)).toBeNull()
    expect(texts(t.toast)).toEqual(['已强制覆盖'])
  })

  it('a failed overwrite says 覆盖失败 and keeps error and draft; closing the dialog keeps them too', async () => {
    const t = await conflicted()
    t.service.nextFailures.push(new AxiosError('Network Error', 'ERR_NETWORK'))
    t.dialogs.answer('positive')
    await flush()
    expect(texts(t.toast)).toEqual([`覆盖失败：${LOCAL_ERROR_TEXT.network}`])
    expect(t.s.saveState).toBe('error')
    expect(t.drafts.read(1)!.content).toBe('雾很大。本地')

    const u = await conflicted()
    u.dialogs.answer(null)
    await flush()
    expect(u.s.saveState).toBe('error')
    expect(u.s.tabs[0]!.dirty).toBe(true)
    expect(u.drafts.read(1)!.content).toBe('雾很大。本地')
    // The next edit meets the conflict again.
    u.type('！')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(u.dialogs.waiting).toHaveLength(1)
  })

  it.each([
    ['"使用远端": the local text', 'negative', '雾很大。本地', '这一章在 1 分钟前有一份本地修改没成功上传到云端，而云端版本在那之后又被保存过'],
    ['"保留本地（覆盖远端）": the other device\'s text', 'positive', '另一台设备写的。', '这一章在 1 分钟前被替换掉的一个云端版本还留在本机'],
  ] as const)('%s is set aside, offered at the next opening and can be taken back', async (_name, choice, givenUp, question) => {
    const t = await conflicted()
    t.dialogs.answer(choice)
    await flush()
    await t.session.openChapter(2)
    t.dialogs.plan(DRAFT_TITLE, 'positive')
    await t.session.openChapter(1)
    await t.session.draftCheck
    expect(t.dialogs.asked.at(-1)!.content).toContain(question)
    expect(t.s.content).toBe(givenUp)
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(1).content).toBe(givenUp)
    // The side chosen first is now the one set aside.
    expect(t.drafts.readUnanswered(1).map((d) => d.content)).toEqual([choice === 'negative' ? '另一台设备写的。' : '雾很大。本地'])
  })

  it('"使用远端" without remote_content fetches the chapter instead of emptying the editor', async () => {
    const t = await opened(1)
    t.service.remoteEdit(1, '远端正文。')
    t.service.nextFailures.push(Object.assign(new Error('远端已被修改'), { conflict: { remote_words_count: 5, remote_updated_at: 'x' } }))
    t.type('本地')
    await vi.advanceTimersByTimeAsync(2_500)
    t.dialogs.answer('negative')
    await flush()
    expect(t.service.calls.at(-1)).toEqual({ op: 'get', id: 1, fields: undefined })
    expect(t.s.content).toBe('远端正文。')
    expect(t.s.stamp).toBe(t.service.row(1).updated_at)
  })

  it('saves asked for while the dialog is open wait for its answer: no second dialog', async () => {
    const t = await conflicted()
    void t.session.saveChapter(false)
    t.type('又')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(t.dialogs.asked).toHaveLength(1)
    expect(t.service.updates()).toHaveLength(1)
    t.dialogs.answer('positive')
    await flush()
    // The overwrite sends everything typed so far, including what came while the dialog was open.
    expect(t.service.row(1).content).toBe('雾很大。本地又')
    expect(t.dialogs.asked).toHaveLength(1)
  })

  it('an earlier save whose answer was lost is no conflict: equal text is taken, newer text builds on it', async () => {
    const t = await opened(1)
    t.service.state.hold = true
    t.type('甲')
    await vi.advanceTimersByTimeAsync(2_500)
    t.service.release('update', 'drop') // committed, answer lost
    await flush()
    expect(t.s.saveState).toBe('error')
    expect(t.service.row(1).content).toBe('雾很大。甲')
    t.type('乙')
    await vi.advanceTimersByTimeAsync(2_500)
    t.service.release('update') // 409 with our own text
    await flush()
    t.service.release('update') // resent on the remote stamp
    await flush()
    expect(t.dialogs.asked).toHaveLength(0)
    expect(t.service.row(1).content).toBe('雾很大。甲乙')
    expect(t.s.saveState).toBe('saved')
    expect(t.drafts.read(1)).toBeNull()
  })
})

describe('draft check on opening', () => {
  const at = (msAgo: number) => new Date(Date.now() - msAgo).toISOString()

  it.each([
    { name: 'no draft', draft: null, asks: false, kept: false },
    { name: 'broken JSON', draft: '{oops', asks: false, kept: true },
    { name: 'equal to the loaded chapter', draft: { title: '第二章', content: '灯塔。' }, asks: false, kept: false },
    // An older local time than the service's stamp says nothing about which text is newer: ask.
    { name: 'different text, local clock behind the service', draft: { title: '第二章', content: '灯塔。新', stashed_at: '2000-01-01T00:00:00.000Z' }, asks: true, kept: true },
  ])('$name', async ({ draft, asks, kept }) => {
    const t = makeSession()
    if (draft !== null) t.drafts.map.set(2, typeof draft === 'string' ? draft : JSON.stringify({ saved_remote_at: null, stashed_at: at(0), ...draft }))
    t.dialogs.plan(DRAFT_TITLE, null)
    await t.session.start(7, 2)
    await flush()
    expect(t.dialogs.asked.length > 0).toBe(asks)
    expect(draftKept(t, 2)).toBe(kept)
  })

  it('words the question by the draft stamp against the loaded stamp, with the age rounded', async () => {
    const t = makeSession()
    const stamp = t.service.row(2).updated_at
    t.drafts.map.set(2, JSON.stringify({ title: '第二章', content: '灯塔。改', saved_remote_at: stamp, stashed_at: at(90_000) }))
    t.dialogs.plan(DRAFT_TITLE, null)
    await t.session.start(7, 2)
    await flush()
    expect(t.dialogs.asked[0]).toMatchObject({
      content: '这一章在 2 分钟前有一份本地修改没成功上传到云端。要恢复吗？\n（恢复后保存即覆盖远端版本）',
      positiveText: '恢复本地',
      negativeText: '丢弃本地',
    })

    const u = makeSession()
    u.drafts.map.set(2, JSON.stringify({ title: '第二章', content: '灯塔。改', saved_remote_at: '2031-05-01T07:59:00.000Z', stashed_at: at(10_000) }))
    u.dialogs.plan(DRAFT_TITLE, null)
    await u.session.start(7, 2)
    await flush()
    expect(u.dialogs.asked[0]!.content).toBe(
      '这一章在 1 分钟前有一份本地修改没成功上传到云端，而云端版本在那之后又被保存过（可能来自另一台设备）。要恢复本地修改吗？\n（恢复后保存即覆盖远端版本）',
    )
  })

  it.each([
    { answer: 'positive' as const, content: '灯塔。改', state: 'dirty', dirtyTab: true, draft: true, toast: '已恢复本地草稿' },
    { answer: 'negative' as const, content: '灯塔。', state: 'idle', dirtyTab: false, draft: false, toast: '已使用云端版本' },
    { answer: null, content: '灯塔。', state: 'idle', dirtyTab: false, draft: true, toast: undefined },
  ])('answer $answer', async ({ answer, content, state, dirtyTab, draft, toast }) => {
    const t = makeSession()
    const loaded = t.service.row(2).updated_at
    t.drafts.map.set(2, JSON.stringify({ title: '新名', content: '灯塔。改', saved_remote_at: null, stashed_at: at(0) }))
    t.dialogs.plan(DRAFT_TITLE, answer)
    await t.session.start(7, 2)
    await flush()
    expect(t.s.content).toBe(content)
    expect(t.s.saveState).toBe(state)
    expect(t.s.tabs[0]!.dirty).toBe(dirtyTab)
    expect(draftKept(t, 2)).toBe(draft)
    expect(texts(t.toast)[0]).toBe(toast)
    await vi.advanceTimersByTimeAsync(2_500)
    if (answer === 'positive') {
      // The restored text goes out over the version just loaded.
      expect(t.service.updates()[0]!.fields).toEqual({ name: '新名', content: '灯塔。改', if_unchanged_since: loaded })
      expect(t.service.row(2).content).toBe('灯塔。改')
      expect(t.drafts.map.has(2)).toBe(false)
    } else {
      expect(t.service.updates()).toHaveLength(0)
    }
  })
})

describe('text that would otherwise be lost', () => {
  it('a draft question closed without an answer survives later edits and saves, and is asked again', async () => {
    const t = makeSession()
    const based = t.service.row(2).updated_at
    t.drafts.map.set(2, JSON.stringify({ title: '第二章', content: '灯塔。没上传的旧段落', saved_remote_at: based, stashed_at: new Date().toISOString() }))
    t.dialogs.plan(DRAFT_TITLE, null)
    await t.session.start(7, 2)
    await flush()
    t.type('新写的')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(2).content).toBe('灯塔。新写的')

    await t.session.openChapter(1)
    t.dialogs.plan(DRAFT_TITLE, 'positive')
    await t.session.openChapter(2)
    await t.session.draftCheck
    expect(t.dialogs.asked).toHaveLength(2)
    expect(t.dialogs.asked[1]!.content).toContain('云端版本在那之后又被保存过')
    expect(t.s.content).toBe('灯塔。没上传的旧段落')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(2).content).toBe('灯塔。没上传的旧段落')

    // What the restored draft replaced was saved after it: it is set aside and offered back.
    await t.session.openChapter(1)
    t.dialogs.plan(DRAFT_TITLE, 'positive')
    await t.session.openChapter(2)
    await t.session.draftCheck
    expect(t.dialogs.asked[2]!.content).toBe('这一章在 1 分钟前被替换掉的一个云端版本还留在本机。要恢复它吗？\n（恢复后保存即覆盖远端版本）')
    expect(t.s.content).toBe('灯塔。新写的')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.service.row(2).content).toBe('灯塔。新写的')
    // And the older paragraph, in its turn, is still kept.
    expect(t.drafts.readUnanswered(2).map((d) => d.content)).toEqual(['灯塔。没上传的旧段落'])
  })

  it('a draft based on the loaded version sets nothing aside when restored', async () => {
    const t = makeSession()
    const based = t.service.row(2).updated_at
    t.drafts.map.set(2, JSON.stringify({ title: '第二章', content: '灯塔。改', saved_remote_at: based.replace('.000Z', 'Z'), stashed_at: new Date().toISOString() }))
    t.dialogs.plan(DRAFT_TITLE, 'positive')
    await t.session.start(7, 2)
    await t.session.draftCheck
    expect(t.s.content).toBe('灯塔。改')
    expect(draftKept(t, 2)).toBe(true)
    expect(t.drafts.readUnanswered(2)).toEqual([])
  })

  it('restoring an unanswered draft sets the newer unsaved one aside; discarding goes on to the next', async () => {
    const t = makeSession()
    const draft = (content: string) => ({ title: '第二章', content, saved_remote_at: t.service.row(2).updated_at, stashed_at: new Date().toISOString() })
    t.drafts.unanswered.set(2, JSON.stringify([draft('旧')]))
    t.drafts.map.set(2, JSON.stringify(draft('新')))
    t.dialogs.plan(DRAFT_TITLE, 'positive')
    await t.session.start(7, 2)
    await t.session.draftCheck
    expect(t.s.content).toBe('旧')
    expect(t.drafts.readUnanswered(2).map((d) => d.content)).toEqual(['新'])

    const u = makeSession()
    u.drafts.unanswered.set(2, JSON.stringify([draft('旧')]))
    u.drafts.map.set(2, JSON.stringify(draft('新')))
    u.dialogs.plan(DRAFT_TITLE, 'negative', 'positive')
    await u.session.start(7, 2)
    await u.session.draftCheck
    expect(u.dialogs.asked).toHaveLength(2)
    expect(u.s.content).toBe('新')
    expect(u.drafts.readUnanswered(2)).toEqual([])
  })

  it('with storage full a failed save is retried with growing pauses until the service takes it', async () => {
    const t = makeSession({ full: true })
    await t.session.start(7, 1)
    const down = () => new AxiosError('Network Error', 'ERR_NETWORK')
    t.service.nextFailures.push(down(), down(), down())
    t.type('潮')
    await vi.advanceTimersByTimeAsync(2_500)
    expect(t.s.saveState).toBe('error')
    expect(t.session.hasUnprotectedWork()).toBe(true)
    await vi.advanceTimersByTimeAsync(2_000) // first retry, fails
    expect(t.service.updates()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(3_999)
    expect(t.service.updates()).toHaveLength(2)
    await vi.advanceTimersByTimeAsync(1) // second, after 4 s, fails
    await vi.advanceTimersByTimeAsync(8_000) // third, after 8 s, goes through
    expect(t.service.updates()).toHaveLength(4)
    expect(t.service.row(1).content).toBe('雾很大。潮')
    expect(t.s.saveState).toBe('saved')
    expect(t.session.hasUnprotectedWork()).toBe(false)
    expect(texts(t.toast).filter((x) => x.startsWith('保存失败'))).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(120_000)
    expect(t.service.updates()).toHaveLength(4)
  })

  it('with storage full the text of a chapter left after a failed save is still retried and reaches it', async () => {
    const t = makeSession({ full: true })
    await t.session.start(7, 1)
    t.service.nextFailures.push(new Error('500'))
    t.type('留下')
    await t.session.openChapter(2)
    expect(t.s.openId).toBe(2)
    expect(t.session.hasUnprotectedWork()).toBe(true)
    await vi.advanceTimersByTimeAsync(2_000)
    expect(t.service.row(1).content).toBe('雾很大。留下')
    expect(t.s.tabs.find((x) => x.id === 1)!.dirty).toBe(false)
    expect(t.session.hasUnprotectedWork()).toBe(false)
  })
})

describe('leaving a chapter', () => {
  it('switching saves the old chapter silently first, then loads the new one', async () => {
    const t = await opened(1)
    t.type('旧')
    await t.session.openChapter(2)
    const ops = t.service.calls.slice(-2).map((c) => `${c.op}:${c.id}`)
    expect(ops).toEqual(['update:1', 'get:2'])
    expect(texts(t.toast)).toEqual([])
    expect(t.service.row(1).content).toBe('雾很大。旧')
    expect(t.s.tabs.map((x) => [x.id, x.dirty])).toEqual([[1, false], [2, false]])
    expect(t.s).toMatchObject({ openId: 2, title: '第二章', stamp: t.service.row(2).updated_at, saveState: 'idle' })
  })

  it('a switch during a save waits for it, then saves the newer text; the new chapter gets nothing of the old', async () => {
    const t = await opened(1)
    t.type('一')
    t.service.state.hold = true
    await vi.advanceTimersByTimeAsync(2_500)
    t.type('二')
    const switching = t.session.openChapter(2)
    await flush()
    expect(t.service.calls.filter((c) => c.op === 'get' && c.id === 2)).toHaveLength(0)
    t.service.release('update')
    await flush()
    expect(t.service.updates()).toHaveLength(2)
    t.service.release('update')
    await flush()
    t.service.release('get')
    await switching
    expect(t.service.row(1).content).toBe('雾很大。一二')
    expect(t.drafts.read(1)).toBeNull()
    expect(t.s).toMatchObject({ openId: 2, title: '第二章', content: '灯塔。', stamp: t.service.row(2).updated_at })
    expect(t.s.entry).toMatchObject({ id: 2, name: '第二章' })
  })

  it('also saves again after a failed save, and proceeds when that fails too, keeping the draft', async () => {
    const t = await opened(1)
    t.service.nextFailures.push(new Error('500'), new Error('500'))
    t.type('失')
    await vi.advanceTimersByTimeAsync(2_500)
    await t.session.openChapter(2)
    expect(t.service.updates()).toHaveLength(2)
    expect(t.s.openId).toBe(2)
    expect(t.s.tabs.find((x) => x.id === 1)!.dirty).toBe(true)
    expect(t.drafts.read(1)!.content).toBe('雾很大。失')
  })

  it('a leaving save that meets a conflict holds the switch until the author answers', async () => {
    const t = await opened(1)
    t.service.remoteEdit(1, '远端')
    t.type('本地')
    const switching = t.session.openChapter(2)
    await flush()
    expect(t.dialogs.waiting).toHaveLength(1)
    expect(t.s.openId).toBe(1)
    t.dialogs.answer('positive')
    await switching
    expect(t.service.row(1).content).toBe('雾很大。本地')
    expect(t.s.openId).toBe(2)
  })

  it('after the page is gone a conflict opens no dialog and the draft stays', async () => {
    const t = await opened(1)
    t.service.remoteEdit(1, '远端')
    t.type('本地')
    await t.session.dispose()
    expect(t.dialogs.asked).toHaveLength(0)
    expect(t.drafts.read(1)!.content).toBe('雾很大。本地')
    t.type('更多')
    await vi.advanceTimersByTimeAsync(10_000)
    expect(t.service.updates()).toHaveLength(1)
  })

  it('a slow load after a quicker one never replaces what is open now', async () => {
    const t = await opened(1)
    t.service.state.hold = true
    const a = t.session.openChapter(2)
    await flush()
    const b = t.session.openChapter(3)
    await flush()
    t.service.release('get', 'run', 3)
    await b
    t.service.release('get', 'run', 2)
    await a
    expect(t.s.openId).toBe(3)
    expect(t.s.tabs.map((x) => x.id)).toEqual([1, 3])
  })

  it.each([
    { name: 'an answer without data', failure: null, toast: '打开章节失败：服务返回了无法识别的数据' },
    { name: 'another envelope code', failure: new EnvelopeCodeError(500, '数据库忙'), toast: '打开章节失败：数据库忙' },
    { name: 'envelope code 404', failure: new EnvelopeCodeError(404, '章节不存在'), toast: undefined },
  ])('opening a chapter: $name', async ({ failure, toast }) => {
    const t = await opened(1)
    const real = t.service.api.getChapter
    t.service.api.getChapter = () => {
      t.service.api.getChapter = real
      return failure ? Promise.reject(failure) : Promise.resolve(null as never)
    }
    await t.session.openChapter(2)
    expect(texts(t.toast)[0]).toBe(toast)
    expect(t.s.openId).toBe(1)
    // Only a missing chapter makes the page open another one.
    expect(t.service.calls.filter((c) => c.op === 'get').map((c) => c.id)).toEqual(toast ? [1] : [1, 1])
  })

  it('a missing chapter falls back to the first other one, never looping between two missing ones', async () => {
    const t = await opened(3)
    t.service.state.missing.add(1)
    t.service.state.missing.add(2)
    await t.session.openChapter(2)
    expect(t.service.calls.filter((c) => c.op === 'get').map((c) => c.id)).toEqual([3, 2, 1, 3])
    expect(t.s.openId).toBe(3)

    t.service.state.missing.add(3)
    await t.session.openChapter(1)
    expect(t.s.openId).toBeNull()
    expect(t.s.content).toBe('')
  })
})

describe('tabs and books', () => {
  it('closing the open dirty tab saves it before the first remaining tab opens; the last tab leaves nothing open', async () => {
    const t = await opened(1)
    await t.session.openChapter(2)
    t.type('改')
    await t.session.closeTab(2)
    expect(t.service.calls.slice(-2).map((c) => `${c.op}:${c.id}`)).toEqual(['update:2', 'get:1'])
    expect(t.s.openId).toBe(1)
    await t.session.closeTab(1)
    expect(t.s).toMatchObject({ openId: null, entry: null, title: '', content: '', tabs: [] })
    expect(t.s.structure).not.toBeNull()
  })

  it('a book switch saves, empties the tabs and loads the new book; a late structure of the old book is dropped', async () => {
    const t = await opened(1)
    t.type('改')
    t.service.state.hold = true
    const stale = t.session.loadStructure()
    t.service.state.hold = false
    await t.session.switchBook(8)
    expect(t.service.row(1).content).toBe('雾很大。改')
    expect(t.s).toMatchObject({ bookId: 8, openId: null, tabs: [] })
    t.service.release('structure')
    await stale
    expect(t.s.structure!.book).toMatchObject({ id: 8, name: '书8' })
  })

  it('start: a chapter of another book opens the first chapter and asks for the route to be replaced', async () => {
    const t = makeSession()
    expect(await t.session.start(7, 9)).toEqual({ replaceRoute: true, chapterId: 1 })
    expect(t.s.openId).toBe(1)
    const u = makeSession()
    expect(await u.session.start(7, null)).toEqual({ replaceRoute: false, chapterId: 1 })
    const v = makeSession()
    v.service.rows.splice(0, v.service.rows.length)
    expect(await v.session.start(7, 5)).toEqual({ replaceRoute: true, chapterId: null })
    expect(v.s.openId).toBeNull()
  })

  it('the title is drafted while typing, and a blur without change marks nothing', async () => {
    const t = await opened(1)
    t.session.titleBlur()
    expect(t.s.saveState).toBe('idle')
    t.session.titleInput('第一章 雾')
    expect(t.s.saveState).toBe('dirty')
    expect(t.drafts.read(1)!.title).toBe('第一章 雾')
  })
})
