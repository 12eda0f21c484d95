import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { createRecordingToast } from '@/services/toast'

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

vi.mock('@/api/auth', () => api)
vi.mock('@/services/toast', async (orig) => ({ ...(await orig<object>()), useToast: () => toast.current }))
vi.mock('vue-router', () => ({ useRouter: () => ({ replace: vi.fn() }) }))

import LoginPage from '@/pages/LoginPage.vue'

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  toast.current = createRecordingToast()
  Object.values(api).forEach((f) => f.mockReset())
  api.sendVerificationCode.mockResolvedValue({ key: 'k1' })
})
afterEach(() => {
  vi.useRealTimers()
})

describe('text-message code on the page', () => {
  it('counts "发送" down from 60s once a second and enables it again at 0', async () => {
    const w = mount(LoginPage, { attachTo: document.body })
    await w.find('.consent-text').trigger('click')
    await w.find('input[placeholder="手机号"]').setValue('13800138000')
    const send = () => w.find('.send-btn')
    await send().trigger('click')
    await flushPromises()
    expect(api.sendVerificationCode).toHaveBeenCalledWith('13800138000')
    expect(toast.current!.shown).toContainEqual({ kind: 'success', text: '验证码已发送' })
    expect([send().text(), send().attributes('disabled')]).toEqual(['60s', ''])
    // One tick a second, rendered once at the end: the count is the timer's, not the renderer's.
    const seconds = async (n: number) => {
      for (let i = 0; i < n; i++) vi.advanceTimersByTime(1000)
      await nextTick()
    }
    await seconds(1)
    expect(send().text()).toBe('59s')
    await seconds(58)
    expect(send().text()).toBe('1s')
    await seconds(1)
    expect(send().text()).toBe('发送')
    expect(send().attributes('disabled')).toBeUndefined()
    await seconds(5)
    expect(send().text()).toBe('发送')
    w.unmount()
  })

  it('shows the service message, else "发送失败", and starts no countdown', async () => {
    const w = mount(LoginPage, { attachTo: document.body })
    await w.find('.consent-text').trigger('click')
    await w.find('input[placeholder="手机号"]').setValue('13800138000')
    api.sendVerificationCode.mockRejectedValueOnce(Object.assign(new Error('x'), { isAxiosError: true, response: { status: 429, data: { message: '发送太频繁，请稍后再试' } } }))
    api.sendVerificationCode.mockRejectedValueOnce(new Error('Network Error'))
    for (let i = 0; i < 2; i++) {
      await w.find('.send-btn').trigger('click')
      await flushPromises()
    }
    expect(toast.current!.shown.map((t) => t.text)).toEqual(['发送太频繁，请稍后再试', '发送失败'])
    expect(w.find('.send-btn').text()).toBe('发送')
    w.unmount()
  })
})
