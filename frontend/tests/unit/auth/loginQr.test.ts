import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { createRecordingToast } from '@/services/toast'
import { MalformedAnswerError } from '@/errors'

const api = vi.hoisted(() => ({
  createQrLogin: vi.fn(),
  pollQrLogin: vi.fn(),
  fetchCurrentUser: vi.fn(),
  sendVerificationCode: vi.fn(),
  createAuthorization: vi.fn(),
  createSmsAuthorization: vi.fn(),
  deleteCurrentAuthorization: vi.fn(),
}))
const toast = vi.hoisted(() => ({ current: null as ReturnType<typeof createRecordingToast> | null }))
const router = vi.hoisted(() => ({ replace: vi.fn() }))

vi.mock('@/api/auth', () => api)
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => toast.current }))
vi.mock('vue-router', () => ({ useRouter: () => router }))
vi.mock('qrcode', () => ({ default: { toCanvas: vi.fn(async () => undefined) } }))

import LoginPage from '@/pages/LoginPage.vue'

function deferred<T>() {
  let resolve!: (v: T) => void
  const promise = new Promise<T>((r) => (resolve = r))
  return { promise, resolve }
}

const USER = { id: 1, name: '林墨', avatar: '', is_author: true, is_admin: false }

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  toast.current = createRecordingToast()
  Object.values(api).forEach((f) => f.mockReset())
  router.replace.mockReset()
  let n = 0
  api.createQrLogin.mockImplementation(async () => ({ ticket: `T${++n}`, qr_url: `q://${n}`, ttl_seconds: 120 }))
  api.fetchCurrentUser.mockResolvedValue(USER)
})
afterEach(() => {
  vi.useRealTimers()
})

async function openQrTab() {
  const w = mount(LoginPage, { attachTo: document.body })
  await selectTab(w, '扫码登录')
  return w
}

async function selectTab(w: ReturnType<typeof mount>, label: string) {
  const tab = w.findAll('.n-tabs-tab').find((t) => t.text().includes(label))!
  await tab.trigger('click')
  await flushPromises()
}

describe('QR sign-in on the page', () => {
  it('ignores a poll answer for an older ticket, even one carrying a token', async () => {
    const late = deferred<{ status: string; access_token?: string }>()
    api.pollQrLogin.mockImplementation((ticket: string) => (ticket === 'T1' ? late.promise : Promise.resolve({ status: 'pending' })))
    const w = await openQrTab()
    await vi.advanceTimersByTimeAsync(1500)
    expect(api.pollQrLogin).toHaveBeenCalledWith('T1')

    await selectTab(w, '密码登录')
    await selectTab(w, '扫码登录')
    expect(api.createQrLogin).toHaveBeenCalledTimes(2)

    late.resolve({ status: 'confirmed', access_token: 'stale-token' })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(1500)
    expect(api.fetchCurrentUser).not.toHaveBeenCalled()
    expect(localStorage.getItem('quillora_token')).toBeNull()
    expect(router.replace).not.toHaveBeenCalled()
    expect(w.find('.qr-status').text()).toMatch(/s 后过期$/)
    expect(api.pollQrLogin.mock.calls.slice(1).every(([t]) => t === 'T2')).toBe(true)
    w.unmount()
  })

  it('ignores an answer that arrives after the page was left, and stops polling', async () => {
    const late = deferred<{ status: string; access_token?: string }>()
    api.pollQrLogin.mockImplementation(() => late.promise)
    const w = await openQrTab()
    await vi.advanceTimersByTimeAsync(1500)
    w.unmount()
    late.resolve({ status: 'confirmed', access_token: 'tok' })
    await flushPromises()
    await vi.advanceTimersByTimeAsync(5000)
    expect(api.pollQrLogin).toHaveBeenCalledTimes(1)
    expect(api.fetchCurrentUser).not.toHaveBeenCalled()
    expect(toast.current!.shown).toEqual([])
  })

  it('shows 登录成功 only once its own sign-in has completed, and signs in once', async () => {
    const user = deferred<typeof USER>()
    api.fetchCurrentUser.mockImplementation(() => user.promise)
    api.pollQrLogin.mockResolvedValue({ status: 'confirmed', access_token: 'tok' })
    const w = await openQrTab()
    await vi.advanceTimersByTimeAsync(1500)
    expect(w.find('.qr-status').text()).toBe('登录中…')
    await vi.advanceTimersByTimeAsync(3000)
    expect(api.pollQrLogin).toHaveBeenCalledTimes(1)

    user.resolve(USER)
    await flushPromises()
    expect(w.find('.qr-status').text()).toBe('登录成功')
    expect(toast.current!.shown).toEqual([{ kind: 'success', text: '扫码登录成功' }])
    expect(router.replace).toHaveBeenCalledWith({ name: 'workspace' })
    w.unmount()
  })

  it('turns a failed sign-in with the token into a code to refresh, with the service message', async () => {
    api.pollQrLogin.mockResolvedValue({ status: 'confirmed', access_token: 'tok' })
    api.fetchCurrentUser.mockRejectedValue(Object.assign(new Error('x'), { isAxiosError: true, response: { status: 500, data: { message: '用户服务不可用' } } }))
    const w = await openQrTab()
    await vi.advanceTimersByTimeAsync(1500)
    await flushPromises()
    expect(toast.current!.shown).toEqual([{ kind: 'error', text: '用户服务不可用' }])
    expect(w.find('.qr-status').text()).toBe('二维码已使用，请刷新')
    expect(w.find('.qr-status').text()).not.toContain('登录成功')
    await w.find('.veil-expired').trigger('click')
    await flushPromises()
    expect(api.createQrLogin).toHaveBeenCalledTimes(2)
    w.unmount()
  })

  it('keeps a code its own countdown expired, while the service still answers pending, until refreshed', async () => {
    // The service gives the code longer than the page counts.
    api.createQrLogin.mockResolvedValueOnce({ ticket: 'T1', qr_url: 'q://1', ttl_seconds: 3 })
    api.pollQrLogin.mockResolvedValue({ status: 'pending' })
    const w = await openQrTab()
    expect(w.find('.qr-status').text()).toBe('3s 后过期')
    await vi.advanceTimersByTimeAsync(3000)
    expect(w.find('.qr-status').text()).toBe('已过期')
    await vi.advanceTimersByTimeAsync(6000)
    expect(api.pollQrLogin.mock.calls.length).toBeGreaterThan(2)
    expect(w.find('.qr-status').text()).toBe('已过期')
    expect(w.find('.veil-expired').exists()).toBe(true)

    await w.find('.veil-expired').trigger('click')
    await flushPromises()
    expect(w.find('.qr-status').text()).toBe('120s 后过期')
    w.unmount()
  })

  it.each([
    ['an answer we cannot read', new MalformedAnswerError(), '生成二维码失败：服务返回了无法识别的数据'],
    ['a lost connection', new Error('Network Error'), '生成二维码失败'],
  ])('after %s when creating a code: the failure toast, no timers, a code to refresh', async (_n, failure, text) => {
    api.createQrLogin.mockRejectedValueOnce(failure)
    const w = await openQrTab()
    expect(toast.current!.shown).toEqual([{ kind: 'error', text }])
    await vi.advanceTimersByTimeAsync(5000)
    expect(api.pollQrLogin).not.toHaveBeenCalled()
    expect(w.find('.qr-status').text()).toBe('二维码生成失败，请刷新')
    await w.find('.veil-expired').trigger('click')
    await flushPromises()
    expect(w.find('.qr-status').text()).toBe('120s 后过期')
    w.unmount()
  })
})
