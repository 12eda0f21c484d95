import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ShellError, ShellUnavailableError } from '@/shell'
import { createRecordingToast } from '@/services/toast'
import type { DownloadEvent, Update } from '@/shell/updater'
import { checkForUpdate, installUpdate, LAST_CHECK_KEY } from '@/update'
import type { UpdateCheckDeps } from '@/update/updateCheck'

const HOUR = 3_600_000
const NOW = Date.UTC(2026, 11, 16, 8, 0, 0)

function fakeUpdate(events: DownloadEvent[], options: { fail?: string; body?: string; gate?: Promise<void> } = {}): Update {
  return {
    rid: 1,
    version: '0.43.0',
    currentVersion: '0.42.4',
    date: null,
    body: options.body ?? '',
    async downloadAndInstall(onEvent) {
      if (options.gate) await options.gate
      for (const e of events) onEvent?.(e)
      // The shell's refusal, as `invoke` hands it on.
      if (options.fail) throw new ShellError(options.fail)
    },
  }
}

function deps(answer: Update | null | Error): UpdateCheckDeps & { checks: number; relaunches: number } {
  const d = {
    checks: 0,
    relaunches: 0,
    now: () => NOW,
    check: async () => {
      d.checks++
      if (answer instanceof Error) throw answer
      return answer
    },
    relaunch: async () => void d.relaunches++,
  }
  return d
}

beforeEach(() => {
  localStorage.clear()
  vi.spyOn(console, 'warn').mockImplementation(() => {})
  vi.spyOn(console, 'info').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('checkForUpdate', () => {
  it('checks at most every 12 hours; a stored time in the future or not a number counts as never', async () => {
    const rows: [stored: string | null, checks: boolean][] = [
      [String(NOW - 11 * HOUR), false],
      [String(NOW - 13 * HOUR), true],
      [null, true],
      [String(NOW + 5 * HOUR), true],
      ['soon', true],
      ['', true],
    ]
    for (const [stored, checks] of rows) {
      if (stored === null) localStorage.removeItem(LAST_CHECK_KEY)
      else localStorage.setItem(LAST_CHECK_KEY, stored)
      const d = deps(null)
      await checkForUpdate(createRecordingToast(), d)
      expect(d.checks, String(stored)).toBe(checks ? 1 : 0)
      // Stored after every check that did not fail, also when nothing was found.
      expect(localStorage.getItem(LAST_CHECK_KEY), String(stored)).toBe(checks ? String(NOW) : stored)
    }
  })

  it('keeps the stored time when the check fails, and shows nothing', async () => {
    localStorage.setItem(LAST_CHECK_KEY, String(NOW - 13 * HOUR))
    const toast = createRecordingToast()
    await checkForUpdate(toast, deps(new ShellUnavailableError()))
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBe(String(NOW - 13 * HOUR))
    expect(toast.riches).toEqual([])
    expect(toast.shown).toEqual([])
  })

  it('offers a found update with the first 120 characters of its text and an install button', async () => {
    const toast = createRecordingToast()
    const body = '修'.repeat(300)
    const d = deps(fakeUpdate([{ event: 'Finished' }], { body }))
    await checkForUpdate(toast, d)
    const [offer] = toast.riches
    expect(offer.options.kind).toBe('success')
    expect(offer.options.title).toBe('🎉 发现新版本 v0.43.0')
    expect(offer.options.detail).toBe('修'.repeat(120))
    expect(offer.options.action?.label).toBe('立即升级')
    offer.options.action!.onClick()
    await vi.waitFor(() => expect(d.relaunches).toBe(1))
    expect(toast.shown).toEqual([{ kind: 'success', text: '准备重启应用' }])
  })

  it('leaves the detail out when the update has no text', async () => {
    const toast = createRecordingToast()
    await checkForUpdate(toast, deps(fakeUpdate([])))
    expect(toast.riches[0].options.detail).toBeUndefined()
  })
})

describe('installUpdate', () => {
  it('shows the floored percentage while a known length downloads, then the restart', async () => {
    const toast = createRecordingToast()
    const d = deps(null)
    const events: DownloadEvent[] = [
      { event: 'Started', data: { contentLength: 300 } },
      { event: 'Progress', data: { chunkLength: 100 } },
      { event: 'Progress', data: { chunkLength: 199 } },
      { event: 'Progress', data: {} },
      { event: 'Progress', data: { chunkLength: 1 } },
      { event: 'Finished' },
    ]
    await installUpdate(fakeUpdate(events), toast, d)
    expect(toast.loadings[0].texts).toEqual(['下载中… 0%', '下载中… 33%', '下载中… 99%', '下载中… 99%', '下载中… 100%', '安装完成，准备重启…'])
    expect(toast.loadings[0].closed).toBe(true)
    expect(toast.shown).toEqual([{ kind: 'success', text: '准备重启应用' }])
    expect(d.relaunches).toBe(1)
  })

  it('stays at 0% without a content length until the install is done', async () => {
    const toast = createRecordingToast()
    const events: DownloadEvent[] = [
      { event: 'Started', data: {} },
      { event: 'Progress', data: { chunkLength: 5000 } },
      { event: 'Finished' },
    ]
    await installUpdate(fakeUpdate(events), toast, deps(null))
    expect(toast.loadings[0].texts).toEqual(['下载中… 0%', '安装完成，准备重启…'])
  })

  it('reports a failed install with its message and does not relaunch', async () => {
    const toast = createRecordingToast()
    const d = deps(null)
    await installUpdate(fakeUpdate([{ event: 'Started', data: { contentLength: 10 } }], { fail: '更新包签名校验失败' }), toast, d)
    expect(toast.loadings[0].closed).toBe(true)
    expect(toast.shown).toEqual([{ kind: 'error', text: '升级失败：更新包签名校验失败' }])
    expect(d.relaunches).toBe(0)
  })

  it('refuses a second install while one runs', async () => {
    let open!: () => void
    const gate = new Promise<void>((resolve) => (open = resolve))
    const first = createRecordingToast()
    const second = createRecordingToast()
    const d = deps(null)
    const running = installUpdate(fakeUpdate([{ event: 'Finished' }], { gate }), first, d)
    await installUpdate(fakeUpdate([{ event: 'Finished' }]), second, d)
    expect(second.shown).toEqual([{ kind: 'error', text: '升级失败：已有更新正在下载安装，请稍候' }])
    open()
    await running
    expect(first.shown).toEqual([{ kind: 'success', text: '准备重启应用' }])
    expect(d.relaunches).toBe(1)
  })
})

describe('manualUpdate', async () => {
  const { manualUpdate } = await import('@/about/manualUpdate')
  const view = () => ({ checking: false, found: false, message: '' })

  it('says so when there is nothing newer, and never touches the background bookkeeping', async () => {
    localStorage.setItem(LAST_CHECK_KEY, '123')
    const v = view()
    await manualUpdate(v, { check: async () => null, confirm: async () => true, relaunch: async () => {} })
    expect(v).toEqual({ checking: false, found: false, message: '已是最新版本' })
    expect(localStorage.getItem(LAST_CHECK_KEY)).toBe('123')
  })

  it('asks first; declining keeps the found version, accepting installs with its progress and relaunches', async () => {
    const asked: string[] = []
    const declined = view()
    await manualUpdate(declined, { check: async () => fakeUpdate([], { body: '修复：崩溃' }), confirm: async (t) => (asked.push(t), false), relaunch: async () => {} })
    expect(asked).toEqual(['检测到新版本 v0.43.0\n\n修复：崩溃\n\n是否立即下载并安装？'])
    expect(declined).toEqual({ checking: false, found: true, message: '有新版本 v0.43.0' })

    const seen: string[] = []
    const accepted = view()
    let relaunched = 0
    const events: DownloadEvent[] = [{ event: 'Started', data: { contentLength: 200 } }, { event: 'Progress', data: { chunkLength: 101 } }, { event: 'Finished' }]
    const update = fakeUpdate(events)
    const inner = update.downloadAndInstall
    update.downloadAndInstall = (on) => inner((e) => (on?.(e), seen.push(accepted.message)))
    await manualUpdate(accepted, { check: async () => update, confirm: async () => true, relaunch: async () => void relaunched++ })
    expect(seen).toEqual(['下载中…', '下载中 50%', '安装完成，准备重启…'])
    expect(relaunched).toBe(1)
  })

  it('reports a failure of the check or the install and enables the button again', async () => {
    const v = view()
    await manualUpdate(v, { check: () => Promise.reject(new ShellUnavailableError()), confirm: async () => true, relaunch: async () => {} })
    expect(v).toEqual({ checking: false, found: false, message: '检查/更新失败：请在桌面应用中使用此功能' })
    const w = view()
    await manualUpdate(w, { check: async () => fakeUpdate([], { fail: '更新包签名校验失败' }), confirm: async () => true, relaunch: async () => {} })
    expect(w).toMatchObject({ checking: false, found: true, message: '检查/更新失败：更新包签名校验失败' })
  })
})
