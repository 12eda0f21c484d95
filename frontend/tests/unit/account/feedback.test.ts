import { describe, expect, it, vi } from 'vitest'
import { EnvelopeCodeError } from '@/errors'
import { reactive } from 'vue'
import { createRecordingToast } from '@/services/toast'
import { blankComposer, canSubmit, createComposer, pastedImages, submitPayload } from '@/feedback/composer'
import { canSaveReview, debounce, latestOnly, reviewFormFrom, reviewPayload, type ReviewForm } from '@/feedback/review'
import { descriptionPreview, rewardText, statusLabel, ticketTime } from '@/feedback/labels'
import type { FeedbackTicket } from '@/api/feedback'

const file = (name: string, type = 'image/png') => new File(['x'], name, { type })

/** Uploads that finish only when the test says so, in order. */
function gatedUploads() {
  const waiting: { name: string; finish: (path: string | null) => void; fail: (e: Error) => void }[] = []
  const upload = (f: File) => new Promise<string | null>((resolve, reject) => waiting.push({ name: f.name, finish: resolve, fail: reject }))
  const next = async () => {
    await vi.waitFor(() => expect(waiting.length).toBeGreaterThan(0))
    return waiting.shift()!
  }
  return { upload, next, waiting }
}

describe('feedback form', () => {
  it('can be submitted only with a title and a description that are not blank', () => {
    const rows: [string, string, boolean][] = [['标题', '描述', true], ['   ', '描述', false], ['标题', ' \n ', false], ['', '', false]]
    for (const [title, description, ok] of rows) expect(canSubmit({ title, description }), `${title}|${description}`).toBe(ok)
  })

  it('sends trimmed texts, the platform and the first 60 characters of the user agent, never a version', () => {
    const state = { ...blankComposer(), type: 'feature' as const, title: ' 标题 ', description: ' 说明\n第二行 ', screenshots: ['p1'] }
    const payload = submitPayload(state, 'U'.repeat(80))
    expect(payload).toEqual({ type: 'feature', title: '标题', description: '说明\n第二行', screenshots: ['p1'], app_platform: 'desktop', os: 'U'.repeat(60) })
    expect('app_version' in payload).toBe(false)
  })

  it('counts uploading images against the six, warns once, and uploads one after the other', async () => {
    const toast = createRecordingToast()
    const state = reactive(blankComposer())
    const gate = gatedUploads()
    const composer = createComposer(state, { upload: gate.upload, toast })
    state.screenshots.push('a', 'b', 'c')
    void composer.add([file('1'), file('2')])
    expect(state).toMatchObject({ uploading: true, done: 0, total: 2 })
    // Three held and two uploading: only one more fits.
    void composer.add([file('3'), file('4'), file('5')])
    expect(toast.shown).toEqual([{ kind: 'warning', text: '最多 6 张' }])
    expect(state.total).toBe(3)
    await vi.waitFor(() => expect(gate.waiting.map((w) => w.name)).toEqual(['1']))
    ;(await gate.next()).finish('p1')
    ;(await gate.next()).fail(new EnvelopeCodeError(413, '图片太大'))
    const last = await gate.next()
    expect(last.name).toBe('3')
    expect(state.done).toBe(2)
    last.finish(null)
    await composer.settled()
    expect(state.screenshots).toEqual(['a', 'b', 'c', 'p1'])
    expect(toast.shown[1]).toEqual({ kind: 'error', text: '图片上传失败：图片太大' })
    expect(state).toMatchObject({ uploading: false, done: 0, total: 0 })
    void composer.add([file('6'), file('7'), file('8')])
    expect(toast.shown).toHaveLength(3)
    expect(state.total).toBe(2)
  })

  it('drops an upload that finishes after the form was reset', async () => {
    const state = reactive(blankComposer())
    const gate = gatedUploads()
    const composer = createComposer(state, { upload: gate.upload, toast: createRecordingToast() })
    void composer.add([file('old')])
    const pending = await gate.next()
    composer.reset()
    state.title = '新的'
    pending.finish('late-path')
    await Promise.resolve()
    await Promise.resolve()
    expect(state.screenshots).toEqual([])
    expect(state).toMatchObject({ uploading: false, title: '新的' })
    expect(composer.room()).toBe(6)
  })

  it('takes only the images of a paste', () => {
    const items = [
      { kind: 'string', type: 'text/plain', getAsFile: () => null },
      { kind: 'file', type: 'image/png', getAsFile: () => file('shot.png') },
      { kind: 'file', type: 'application/pdf', getAsFile: () => file('a.pdf', 'application/pdf') },
    ]
    expect(pastedImages({ items } as unknown as DataTransfer).map((f) => f.name)).toEqual(['shot.png'])
    expect(pastedImages(null)).toEqual([])
  })
})

const ticket = (over: Partial<FeedbackTicket>): FeedbackTicket => ({
  id: 1, type: 'bug', title: 't', description: 'd', screenshots: [], status: 'pending', reward_type: 'none', reward_amount: 0,
  reward_paid: false, reviewer_note: '', app_platform: 'desktop', os: '', created_at: '2026-03-02T01:05:00Z', ...over,
})

describe('review form', () => {
  it('opens a pending ticket as being reviewed and keeps the others as they are', () => {
    expect(reviewFormFrom(ticket({ status: 'pending' })).status).toBe('reviewing')
    expect(reviewFormFrom(ticket({ status: 'shipped', reward_type: 'points', reward_amount: 10, reviewer_note: 'n' }))).toEqual({
      status: 'shipped', reward_type: 'points', reward_amount: 10, note: 'n',
    })
  })

  it('refuses an accepted reward of nothing, and sends rewards only with an acceptance', () => {
    const form = (over: Partial<ReviewForm>): ReviewForm => ({ status: 'accepted', reward_type: 'points', reward_amount: 0, note: '', ...over })
    expect(canSaveReview(form({}))).toBe(false)
    expect(canSaveReview(form({ reward_type: 'none' }))).toBe(true)
    expect(canSaveReview(form({ reward_amount: 50 }))).toBe(true)
    expect(canSaveReview(form({ status: 'rejected' }))).toBe(true)
    expect(reviewPayload(form({ status: 'rejected', note: '  ' }))).toEqual({ status: 'rejected' })
    expect(reviewPayload(form({ reward_amount: 50, note: ' 谢谢 ' }))).toEqual({ status: 'accepted', reward_type: 'points', reward_amount: 50, reviewer_note: '谢谢' })
  })

  it('applies only the newest load, also when an older one answers last or fails', async () => {
    const run = latestOnly()
    const applied: string[] = []
    const failed: unknown[] = []
    let finishOld!: (v: string) => void
    const old = run(() => new Promise<string>((r) => (finishOld = r)), (v) => applied.push(v), (e) => failed.push(e))
    await run(async () => 'new', (v) => applied.push(v), (e) => failed.push(e))
    finishOld('old')
    await old
    await run(() => Promise.reject(new Error('x')), (v) => applied.push(v), (e) => failed.push(e))
    expect(applied).toEqual(['new'])
    expect(failed).toHaveLength(1)
  })

  it('loads once, 300 ms after the last keystroke', () => {
    vi.useFakeTimers()
    try {
      const load = vi.fn()
      const typed = debounce(load, 300)
      typed()
      vi.advanceTimersByTime(200)
      typed()
      vi.advanceTimersByTime(200)
      typed()
      vi.advanceTimersByTime(299)
      expect(load).not.toHaveBeenCalled()
      vi.advanceTimersByTime(1)
      expect(load).toHaveBeenCalledTimes(1)
    } finally {
      vi.useRealTimers()
    }
  })
})

describe('labels', () => {
  it('formats statuses, rewards, times and previews', () => {
    expect(statusLabel('rejected')).toBe('未采纳')
    expect(statusLabel('archived')).toBe('archived')
    expect(rewardText({ reward_type: 'points', reward_amount: 50 })).toBe('50 积分')
    expect(rewardText({ reward_type: 'none', reward_amount: 0 })).toBe('无')
    const local = new Date(2026, 2, 2, 9, 5)
    expect(ticketTime(local.toISOString())).toBe('3/2 9:05')
    expect(ticketTime(undefined)).toBe('')
    expect(descriptionPreview('字'.repeat(150))).toBe(`${'字'.repeat(120)}…`)
    expect(descriptionPreview('短')).toBe('短')
  })
})
