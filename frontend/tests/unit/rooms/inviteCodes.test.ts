import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createMemoryHistory, createRouter } from 'vue-router'
import { envelope, fakeService } from '../books/fakeAdapter'
import { createInviteCheck, INVITE_MEMORY_KEY, watchInviteCodes } from '@/rooms/inviteCodes'
import { recogniseInviteCode, RoomInviteText } from '@/rooms/inviteText'
import type { ConfirmOptions, DialogService } from '@/services/dialog'
import { createRecordingToast } from '@/services/toast'

const INVITE = RoomInviteText('林墨', '夜航', '星河夜航')

describe('the invitation text and its recogniser', () => {
  it('composes four lines, with a stand-in for a nameless inviter', () => {
    expect(INVITE).toBe('林墨 邀请你在「Quillora」一起冲一段码字！\n房间：夜航\n口令：星河夜航\n复制这段话，打开Quillora会自动加入。')
    expect(RoomInviteText('', '夜航', '星河夜航').split('\n')[0]).toBe('一位作家 邀请你在「Quillora」一起冲一段码字！')
  })

  it.each([
    ['the composed invitation', INVITE, '星河夜航'],
    ['an ASCII colon and a space', '口令: 晨光万字', '晨光万字'],
    ['a line break after the colon', 'Quillora 口令：\n\n晨光万字', '晨光万字'],
    ['more than four ideographs', '口令：星河夜航青灯', '星河夜航'],
    ['only three ideographs and a letter', '口令：星河夜a', null],
    ['no colon', '口令 星河夜航', null],
    ['neither the name nor the word', '房间：星河夜航', null],
    ['501 characters holding a code', '口令：星河夜航' + 'x'.repeat(494), null],
    ['exactly 500 characters', '口令：星河夜航' + 'x'.repeat(493), '星河夜航'],
    ['an empty text', '', null],
  ])('%s', (_name, text, code) => {
    expect(recogniseInviteCode(text)).toBe(code)
  })
})

const room = { id: 9, name: '夜航', status: 'waiting', room_code: '星河夜航' }

function setup(options: { clipboard?: string | Error | null; answer?: boolean; route?: string } = {}) {
  const asked: ConfirmOptions[] = []
  const dialog: DialogService = {
    confirm: async (o) => {
      asked.push(o)
      return options.answer ?? true
    },
    alert: async () => {},
    choose: async () => null,
  }
  const toast = createRecordingToast()
  const pushes: unknown[] = []
  let clock = 1_000_000
  const reads = { count: 0 }
  const clip = options.clipboard === undefined ? INVITE : options.clipboard
  const check = createInviteCheck({
    dialog,
    toast,
    router: { push: async (to) => void pushes.push(to) },
    currentRouteName: () => options.route ?? 'workspace',
    readClipboard:
      clip === null
        ? null
        : async () => {
            reads.count++
            if (clip instanceof Error) throw clip
            return clip
          },
    now: () => clock,
  })
  return { check, asked, toast, pushes, reads, advance: (ms: number) => (clock += ms) }
}

let svc: ReturnType<typeof fakeService> | null = null
let lookups = 0
function serve(opts: { lookup?: 'room' | 'none' | 'fail'; join?: 'ok' | 'fail' } = {}) {
  lookups = 0
  svc = fakeService((req) => {
    if (req.url.startsWith('/api/mobile/rooms/by-code/')) {
      lookups++
      if (opts.lookup === 'fail') return new Error('offline')
      return opts.lookup === 'none' ? { status: 404, body: { message: '没有这个口令的房间' } } : envelope({ room })
    }
    if (req.url === '/api/mobile/rooms/9/join') {
      return opts.join === 'fail' ? { status: 422, body: { message: '房间已满' } } : envelope({ room, me: {} })
    }
    return { status: 404, body: {} }
  })
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('one check', () => {
  it('offers the room, joins it on "加入房间" and opens its page', async () => {
    serve()
    const w = setup()
    await w.check()
    expect(w.asked).toEqual([
      expect.objectContaining({ title: '检测到邀请口令', content: '夜航 （口令：星河夜航）正在 等待开车，要加入吗？', positiveText: '加入房间', negativeText: '不了', info: true }),
    ])
    expect(svc!.sent.map((r) => `${r.method} ${r.url}`)).toEqual([
      `GET /api/mobile/rooms/by-code/${encodeURIComponent('星河夜航')}`,
      'POST /api/mobile/rooms/9/join',
    ])
    expect(w.pushes).toEqual([{ name: 'roomDetail', params: { id: '9' } }])
  })

  it('says "冲刺中" for a room in any other state, and "不了" only closes', async () => {
    serve()
    room.status = 'active'
    const w = setup({ answer: false })
    await w.check()
    room.status = 'waiting'
    expect(w.asked[0]!.content).toBe('夜航 （口令：星河夜航）正在 冲刺中，要加入吗？')
    expect(svc!.sent).toHaveLength(1)
    expect(w.pushes).toEqual([])
  })

  it('shows the failed join as a toast', async () => {
    serve({ join: 'fail' })
    const w = setup()
    await w.check()
    expect(w.toast.shown).toEqual([{ kind: 'error', text: '加入失败：房间已满' }])
    expect(w.pushes).toEqual([])
  })

  it('offers a code once in 5 minutes, a failed lookup included, and prunes old entries', async () => {
    serve({ lookup: 'fail' })
    localStorage.setItem(INVITE_MEMORY_KEY, JSON.stringify({ 老码旧码: 1_000_000 - 1_800_001, 近码近码: 1_000_000 - 60_000 }))
    const w = setup()
    await w.check()
    await w.check()
    expect(lookups).toBe(1)
    expect(JSON.parse(localStorage.getItem(INVITE_MEMORY_KEY)!)).toEqual({ 近码近码: 940_000, 星河夜航: 1_000_000 })
    w.advance(299_999)
    await w.check()
    expect(lookups).toBe(1)
    w.advance(1)
    await w.check()
    expect(lookups).toBe(2)
  })

  it('never offers one code twice from two checks at once', async () => {
    serve()
    const w = setup({ answer: false })
    await Promise.all([w.check(), w.check()])
    expect(w.asked).toHaveLength(1)
  })

  it.each([
    ['the room page is shown', { route: 'roomDetail' }, 0],
    ['the browser offers no clipboard reading', { clipboard: null }, 0],
    ['reading is refused', { clipboard: new Error('denied') }, 1],
    ['the text is no invitation', { clipboard: '今天写了三千字' }, 1],
  ])('stays silent when %s', async (_name, options, reads) => {
    serve()
    const w = setup(options)
    await w.check()
    expect(w.reads.count).toBe(reads)
    expect(svc!.sent).toEqual([])
    expect(w.asked).toEqual([])
  })

  it('stays silent for an unreadable memory and for a code without a room', async () => {
    serve({ lookup: 'none' })
    localStorage.setItem(INVITE_MEMORY_KEY, '{broken')
    const w = setup()
    await w.check()
    expect(lookups).toBe(1)
    expect(w.asked).toEqual([])
    expect(w.toast.shown).toEqual([])
  })
})

describe('when checks run', () => {
  let wrapper: VueWrapper | null = null
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.useRealTimers()
  })

  async function mountWatcher() {
    const router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/', name: 'workspace', component: { render: () => null } }] })
    await router.push('/')
    const readText = vi.fn(async () => '没有口令')
    Object.defineProperty(navigator, 'clipboard', { value: { readText }, configurable: true })
    const Host = defineComponent({
      setup() {
        watchInviteCodes({ confirm: async () => false, alert: async () => {}, choose: async () => null }, createRecordingToast())
        return () => h('div')
      },
    })
    wrapper = mount(Host, { global: { plugins: [router] } })
    return readText
  }

  it('checks 2,500 ms after mounting and on focus at most once a second, until unmounted', async () => {
    vi.useFakeTimers()
    const readText = await mountWatcher()
    await vi.advanceTimersByTimeAsync(2_499)
    expect(readText).toHaveBeenCalledTimes(0)
    // Focus right after the timed check still runs: that check does not count for the spacing.
    await vi.advanceTimersByTimeAsync(1)
    window.dispatchEvent(new Event('focus'))
    expect(readText).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(300)
    window.dispatchEvent(new Event('focus'))
    expect(readText).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(700)
    window.dispatchEvent(new Event('focus'))
    expect(readText).toHaveBeenCalledTimes(3)

    wrapper!.unmount()
    wrapper = null
    await vi.advanceTimersByTimeAsync(5_000)
    window.dispatchEvent(new Event('focus'))
    expect(readText).toHaveBeenCalledTimes(3)
  })

  it('cancels the first check when unmounted before it', async () => {
    vi.useFakeTimers()
    const readText = await mountWatcher()
    wrapper!.unmount()
    wrapper = null
    await vi.advanceTimersByTimeAsync(3_000)
    expect(readText).not.toHaveBeenCalled()
  })
})
