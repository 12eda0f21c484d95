import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { envelope, fakeService, type SentRequest } from '../books/fakeAdapter'
import { FakeEcho, type FakeChannel } from './fakeEcho'

const echo = vi.hoisted(() => ({ current: null as unknown as FakeEcho }))
vi.mock('@/realtime/useEcho', () => ({
  getEcho: () => echo.current,
  disconnectEcho: () => echo.current.disconnect(),
}))

import { useSprintStore } from '@/stores/sprint'
import { useAuthStore } from '@/stores/auth'
import { followStoredToken, onRealtimeSessionChange } from '@/realtime/session'
import { sprintCount, textSample } from '@/rooms/wordCount'

const ME = 1
type Member = { id: number; user_id: number; is_ready: boolean; words_start: number; words_current: number; words_delta: number; cheat_score: number; cheat_status: string }
const row = (user_id: number, extra: Partial<Member> = {}): Member => ({
  id: user_id + 100,
  user_id,
  is_ready: false,
  words_start: 0,
  words_current: 0,
  words_delta: 0,
  cheat_score: 0,
  cheat_status: 'clean',
  ...extra,
})

/** The service as the store sees it: rooms by id, and word reports answered now or held. */
function service() {
  const rooms = new Map<number, { room: Record<string, unknown>; members: Member[] }>()
  const reports: SentRequest[] = []
  const held: ((reply: { status?: number; body?: unknown } | Error) => void)[] = []
  const loads: ((reply: { status?: number; body?: unknown }) => void)[] = []
  let holdReports = false
  let holdLoads = false
  let reportReply: (req: SentRequest) => { status?: number; body?: unknown } = (req) => {
    const words = (req.body as { words_current: number }).words_current
    return envelope({ words_current: words, words_delta: words, cheat_score: 0, cheat_status: 'clean' })
  }
  const svc = fakeService((req) => {
    const m = /^\/api\/mobile\/rooms\/(\d+)(\/words)?$/.exec(req.url)
    const id = Number(m?.[1])
    if (m && !m[2]) {
      const detail = rooms.get(id)
      const answer = detail ? envelope(structuredClone(detail)) : { status: 404, body: { message: '房间不存在' } }
      if (!holdLoads) return answer
      return new Promise((resolve) => loads.push(() => resolve(answer)))
    }
    if (m?.[2]) {
      reports.push(req)
      if (!holdReports) return reportReply(req)
      return new Promise((resolve) => held.push(resolve))
    }
    if (req.url === '/api/v1/authorizations/current') return { status: 204 }
    if (req.url === '/api/v1/user') return { body: { id: 2, name: '新作者' } }
    return { status: 404, body: { message: req.url } }
  })
  return {
    svc,
    rooms,
    reports,
    held,
    loads,
    hold: (on: boolean) => (holdReports = on),
    holdLoads: (on: boolean) => (holdLoads = on),
    answerWith: (fn: typeof reportReply) => (reportReply = fn),
    setRoom(id: number, status: string, members: Member[] = [row(ME)]) {
      rooms.set(id, { room: { id, name: `房间${id}`, status, started_at: status === 'active' ? '2026-01-01T00:00:00Z' : null }, members })
    },
  }
}

let s: ReturnType<typeof service>
let channel: () => FakeChannel

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date(2026, 0, 1, 9, 5, 30))
  setActivePinia(createPinia())
  echo.current = new FakeEcho()
  s = service()
  channel = () => echo.current.channels.get('room.7')!
})
afterEach(() => {
  useSprintStore().deactivate()
  s.svc.restore()
  vi.useRealTimers()
})

const flush = () => vi.advanceTimersByTimeAsync(0)
const tick = () => vi.advanceTimersByTimeAsync(5_000)

async function activeSprint(status = 'waiting') {
  s.setRoom(7, status)
  const store = useSprintStore()
  await store.activate(7, ME)
  channel().succeed()
  await flush()
  return store
}

describe('counting', () => {
  it.each([
    ['plain text', '夜色很深', 4],
    ['every kind of white space', 'a\tb\nc\u000bd\fe\rf g\u00a0h\u1680i\u2000j\u200ak\u2028l\u2029m\u202fn\u205fo\u3000p\ufeffq', 17],
    ['an emoji (two code units)', '好😀', 3],
    ['markup as given', '<ref id="1">林</ref>', 18],
  ])('counts %s', (_name, text, n) => {
    expect(sprintCount(text)).toBe(n)
  })

  it('samples the last 300 code units without white space, never from half a pair', () => {
    expect(textSample('甲 乙\n' + '字'.repeat(299))).toBe('乙' + '字'.repeat(299))
    const cut = textSample('😀'.repeat(150) + 'a')
    expect(cut).toHaveLength(299)
    expect(cut.charCodeAt(0)).toBeGreaterThanOrEqual(0xd800)
    expect(cut.charCodeAt(0)).toBeLessThan(0xdc00)
  })
})

describe('the sprint store', () => {
  it('counts only text written during the sprint, each source against its own baseline', async () => {
    const store = await activeSprint('waiting')
    store.bumpFromText('editor:1', '开头')
    store.bumpFromText('editor:1', '开头写了几个字')
    expect(store.wordsCurrent).toBe(0)

    channel().emit('.room.started', { started_at: '2026-01-01T01:05:00Z' })
    expect(store.isActiveSprint).toBe(true)
    expect(store.room?.started_at).toBe('2026-01-01T01:05:00Z')
    store.bumpFromText('editor:1', '开头写了几个字啊') // the first keystroke after the start counts
    expect(store.wordsCurrent).toBe(1)
    store.bumpFromText('editor:1', '开头写了几个字啊！')
    expect(store.wordsCurrent).toBe(2)
    store.bumpFromText('editor:2', '另一章已有的正文') // first seen during the sprint: adds nothing
    store.bumpFromText('editor:2', '另一章已有的正文加三字')
    store.bumpFromText('editor:1', '开头写了几个字啊！') // switching back adds nothing
    expect(store.wordsCurrent).toBe(5)
    store.bumpFromText('editor:2', '另一章已有的正文加三字 \n\u3000')
    expect(store.wordsCurrent).toBe(5)
    store.bumpFromText('editor:1', '开头写')
    expect(store.wordsCurrent).toBe(0) // six deleted, but never below 0
    await tick()
    expect(s.reports.at(-1)!.body).toEqual({ words_current: 0, text_sample: '另一章已有的正文加三字' })
  })

  it('takes text that was not written here as a baseline only: a restored draft, a chapter open across a new activation', async () => {
    // After a crash the service holds what was reported; the draft holds the same text again.
    s.setRoom(7, 'active', [row(ME, { words_current: 6, words_delta: 6 })])
    const store = useSprintStore()
    store.bumpFromText('editor:1', '云端正文')
    await store.activate(7, ME)
    expect(store.wordsCurrent).toBe(6)
    store.setBaseline('editor:1', '云端正文崩溃前写的字')
    store.bumpFromText('editor:1', '云端正文崩溃前写的字')
    expect(store.wordsCurrent).toBe(6)
    store.bumpFromText('editor:1', '云端正文崩溃前写的字又')
    expect(store.wordsCurrent).toBe(7)
    // Following the room anew (a new sign-in) keeps the open chapter's count as its baseline.
    store.deactivate()
    s.setRoom(7, 'active', [row(ME, { words_current: 7, words_delta: 7 })])
    await store.activate(7, ME)
    store.bumpFromText('editor:1', '云端正文崩溃前写的字又一')
    expect(store.wordsCurrent).toBe(8)
  })

  it('reports every 5 s while active, with the newest sample, and shows the sync result', async () => {
    const store = await activeSprint('active')
    await tick()
    expect(s.reports.at(-1)!.body).toEqual({ words_current: 0 })
    store.bumpFromText('editor:1', '一')
    store.bumpFromText('editor:1', '一二三')
    await tick()
    expect(s.reports.at(-1)!.body).toEqual({ words_current: 2, text_sample: '一二三' })
    expect(store.lastSyncStatus).toBe('已同步 · 09:05')
    expect(store.members[0]).toMatchObject({ words_current: 2, words_delta: 2 })

    s.answerWith(() => ({ status: 422, body: { message: '冲刺未在进行中' } }))
    await tick()
    expect(store.lastSyncStatus).toBe('同步失败 · 冲刺未在进行中')
    s.answerWith(() => ({ status: 500, body: 'oops' }))
    await tick()
    expect(store.lastSyncStatus).toBe('同步失败 …')
    expect(s.reports.at(-1)!.body).toEqual({ words_current: 2, text_sample: '一二三' })

    channel().emit('.room.ended', {})
    const sent = s.reports.length
    await tick()
    await tick()
    expect(s.reports).toHaveLength(sent)
    expect(store.isActiveSprint).toBe(false)
    expect(store.activeRoomId).toBe(7)
  })

  it('writes a 24-hour time, also in the afternoon', async () => {
    vi.setSystemTime(new Date(2026, 0, 1, 14, 7, 0))
    const store = await activeSprint('active')
    await tick()
    expect(store.lastSyncStatus).toBe('已同步 · 14:07')
  })

  it('keeps counts when activated again for the same room, and takes the new row for another', async () => {
    s.setRoom(7, 'active', [row(ME, { words_current: 40, words_start: 3, cheat_score: 2, cheat_status: 'suspect' })])
    s.setRoom(8, 'active', [row(ME, { words_current: 9 })])
    const store = useSprintStore()
    await store.activate(7, ME)
    expect(store).toMatchObject({ wordsCurrent: 40, wordsStart: 3, myCheatScore: 2, myCheatStatus: 'suspect' })
    store.bumpFromText('editor:1', '甲')
    store.bumpFromText('editor:1', '甲乙')
    await store.activate(7, ME)
    expect(store.wordsCurrent).toBe(41)
    await store.activate(8, ME)
    expect(store.wordsCurrent).toBe(9)
    expect(echo.current.left).toEqual(['room.7'])
    expect(store.activeRoomId).toBe(8)
  })

  it('applies member, cheat and cheer events, and skips bad payloads without stopping other handlers', async () => {
    const store = await activeSprint('waiting')
    const other = vi.fn()
    channel().listen('.member.joined', other)
    const c = channel()
    c.emit('.member.joined', { member: null })
    c.emit('.member.joined', { member: { user_id: '3', name: '坏' } })
    c.emit('.member.joined', null)
    expect(other).toHaveBeenCalledTimes(3)
    c.emit('.member.joined', { member: row(3, { name: '远山' } as Partial<Member>) })
    c.emit('.member.joined', { member: { ...row(3), is_ready: true } })
    expect(store.members.map((m) => [m.user_id, m.is_ready])).toEqual([[ME, false], [3, true]])
    c.emit('.member.ready_changed', { user_id: 99, is_ready: true })
    c.emit('.member.ready_changed', { user_id: ME, is_ready: true })
    c.emit('.words.updated', { user_id: 3, words_current: 50, words_delta: 45 })
    c.emit('.cheat.flagged', { user_id: 3, cheat_score: 4, status: 'suspect' })
    expect(store.myCheatStatus).toBe('clean')
    c.emit('.cheat.flagged', { user_id: ME, cheat_score: 5, status: 'confirmed' })
    expect(store.members).toMatchObject([
      { user_id: ME, is_ready: true, cheat_status: 'confirmed' },
      { user_id: 3, words_current: 50, words_delta: 45, cheat_score: 4, cheat_status: 'suspect' },
    ])
    expect([store.myCheatScore, store.myCheatStatus]).toEqual([5, 'confirmed'])
    c.emit('.member.left', { user_id: 3 })
    expect(store.members).toHaveLength(1)

    for (let i = 0; i < 32; i++) c.emit('.cheer.sent', { from_name: '远山', message: `加油${i}`, ...(i === 31 ? { to_user_id: ME } : {}) })
    expect(store.cheers).toHaveLength(30)
    expect(store.cheers[0]).toEqual({ from_name: '远山', message: '加油31', to_user_id: ME })
  })

  it('applies only the newest report answer, and none for a room that has ended', async () => {
    const store = await activeSprint('active')
    s.hold(true)
    store.bumpFromText('editor:1', '一')
    store.bumpFromText('editor:1', '一二')
    await tick()
    store.bumpFromText('editor:1', '一二三')
    await tick()
    const answer = (n: number, status = 'clean') => envelope({ words_current: n, words_delta: n, cheat_score: 0, cheat_status: status })
    s.held[1]!(answer(2))
    await flush()
    s.held[0]!(answer(1, 'suspect'))
    await flush()
    expect(store.members[0]).toMatchObject({ words_current: 2 })
    expect(store.myCheatStatus).toBe('clean')

    await tick()
    channel().emit('.room.ended', {})
    s.held[2]!(answer(2, 'suspect'))
    await flush()
    expect(store.myCheatStatus).toBe('clean')
  })

  it('drops a room load that answers after deactivate or another activate', async () => {
    s.setRoom(7, 'active', [row(ME, { words_current: 30 })])
    s.setRoom(8, 'waiting', [row(ME, { words_current: 5 })])
    s.holdLoads(true)
    const store = useSprintStore()
    const first = store.activate(7, ME)
    store.deactivate()
    await flush()
    s.loads[0]!({})
    await first
    expect(store.room).toBeNull()
    expect(echo.current.channels.size).toBe(0)

    const seven = store.activate(7, ME)
    const eight = store.activate(8, ME)
    await flush()
    s.loads[2]!({})
    s.loads[1]!({})
    await Promise.all([seven, eight])
    expect(store.activeRoomId).toBe(8)
    expect([store.room?.id, store.wordsCurrent]).toEqual([8, 5])
    expect([...echo.current.channels.keys()]).toEqual(['room.8'])
    await tick()
    expect(s.reports).toHaveLength(0)
  })

  it('reloads on each (re)subscription and each tick while unsubscribed, catching a missed start', async () => {
    const store = await activeSprint('waiting')
    store.bumpFromText('editor:1', '旧文')
    channel().lose()
    s.setRoom(7, 'active', [row(ME), row(3, { is_ready: true })])
    await tick()
    // The reload found the room newly active: counting starts as on the start event.
    expect(store.isActiveSprint).toBe(true)
    expect(store.members.map((m) => m.user_id)).toEqual([ME, 3])
    expect(s.reports).toHaveLength(1)
    // The text before the reload is the baseline: the first character after it counts.
    store.bumpFromText('editor:1', '旧文新')
    expect(store.wordsCurrent).toBe(1)
    store.bumpFromText('editor:1', '旧文新字')
    expect(store.wordsCurrent).toBe(2)

    s.setRoom(7, 'ended', [row(ME), row(3)])
    channel().succeed()
    await flush()
    expect(store.room?.status).toBe('ended')
    expect(store.wordsCurrent).toBe(2)
  })

  it('keeps what events changed while a reload was under way', async () => {
    const store = await activeSprint('waiting')
    s.holdLoads(true)
    channel().succeed()
    channel().emit('.room.started', { started_at: '2026-01-01T01:00:00Z' })
    channel().emit('.member.joined', { member: row(5) })
    store.bumpFromText('editor:1', '甲')
    store.bumpFromText('editor:1', '甲乙')
    await flush()
    s.loads[0]!({})
    await flush()
    expect(store.room?.status).toBe('active')
    expect(store.members.map((m) => m.user_id)).toEqual([ME, 5])
    expect(store.wordsCurrent).toBe(1)
  })

  it('logs a failed subscription and still reports over HTTP while the room is active', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {})
    s.setRoom(7, 'active')
    echo.current.failNextSubscribe = new Error('no client')
    const store = useSprintStore()
    await store.activate(7, ME)
    expect(logged).toHaveBeenCalledWith('[sprint] echo subscribe failed', expect.any(Error))
    await tick()
    expect(s.reports).toHaveLength(1)
    logged.mockRestore()
  })

  it('clears everything on deactivate and leaves the channel', async () => {
    const store = await activeSprint('active')
    store.bumpFromText('editor:1', '一')
    store.bumpFromText('editor:1', '一二')
    await tick()
    store.deactivate()
    expect(store).toMatchObject({ room: null, members: [], cheers: [], wordsCurrent: 0, wordsStart: 0, myCheatScore: 0, myCheatStatus: 'clean', lastSyncStatus: '', activeRoomId: null, isActiveSprint: false })
    expect(echo.current.left).toEqual(['room.7'])
    const sent = s.reports.length
    await tick()
    expect(s.reports).toHaveLength(sent)
  })
})

describe('the end of a sign-in', () => {
  const refuseReports = () => s.answerWith(() => ({ status: 401, body: { message: '登录已过期' } }))
  const otherWindowSignsIn = () => {
    localStorage.setItem('quillora_token', 'new-token')
    window.dispatchEvent(new StorageEvent('storage', { key: 'quillora_token' }))
  }

  it.each<[string, () => Promise<unknown>]>([
    ['the sidebar’s sign-out', () => useAuthStore().logout()],
    ['a 401 answering its own report', async () => (refuseReports(), tick())],
    ['another window signing in with another token', async () => otherWindowSignsIn()],
    ['a sign-in in this window without a reload', () => useAuthStore().loginWithToken('new-token')],
  ])('ends the sprint and closes the client: %s; nothing of the old count goes out after', async (_name, end) => {
    localStorage.setItem('quillora_token', 'old-token')
    followStoredToken()
    const changed = vi.fn()
    const stop = onRealtimeSessionChange(changed)
    const store = await activeSprint('active')
    store.bumpFromText('editor:1', '一')
    store.bumpFromText('editor:1', '一二三')
    const before = s.reports.length
    await end()
    expect(store.activeRoomId).toBeNull()
    expect(echo.current.disconnected).toBeGreaterThan(0)
    expect(changed).toHaveBeenCalledTimes(1)
    s.answerWith((req) => envelope({ words_current: (req.body as { words_current: number }).words_current, words_delta: 0, cheat_score: 0, cheat_status: 'clean' }))
    localStorage.setItem('quillora_token', 'new-token')
    await tick()
    await tick()
    // Only a refused report of the old session itself may be in the log.
    expect(s.reports.slice(before).every((r) => r.headers.Authorization === 'Bearer old-token')).toBe(true)
    expect(s.reports.length - before).toBeLessThanOrEqual(1)
    stop()
  })
})
