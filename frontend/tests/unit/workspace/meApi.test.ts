import { afterEach, describe, expect, it } from 'vitest'
import * as me from '@/api/me'
import { envelope, fakeService } from '../books/fakeAdapter'

let svc: ReturnType<typeof fakeService> | null = null
afterEach(() => {
  svc?.restore()
  svc = null
})

describe('me wrappers', () => {
  it('read an answer without data as nothing', async () => {
    svc = fakeService(() => envelope(null))
    await expect(me.getMyProfile()).resolves.toBeNull()
    await expect(me.updateMyProfile({ daily_word_goal: 800 })).resolves.toBeNull()
    await expect(me.uploadAvatar(new Blob([new Uint8Array([1])], { type: 'image/png' }))).resolves.toBeNull()
    await expect(me.getWritingActivity(1)).resolves.toBeNull()
  })

  it('send the requests the service expects', async () => {
    const user = { id: 1, name: '林墨', daily_word_goal: 800 }
    svc = fakeService((req) => (req.url.endsWith('avatar') ? envelope({ avatar: 'https://img/a.png' }) : envelope({ user, series: [] })))
    await expect(me.updateMyProfile({ daily_word_goal: 800 })).resolves.toEqual(user)
    await expect(me.uploadAvatar(new File([new Uint8Array([1])], '头像.png', { type: 'image/png' }))).resolves.toBe('https://img/a.png')
    await me.getWritingActivity(365)
    const [patch, upload, activity] = svc.sent
    expect(patch).toMatchObject({ method: 'PATCH', url: '/api/mobile/me/profile', body: { daily_word_goal: 800 } })
    expect(Object.keys(patch!.body as object)).toEqual(['daily_word_goal'])

    const form = upload!.body as FormData
    expect([...form.keys()]).toEqual(['avatar'])
    expect((form.get('avatar') as File).name).toBe('头像.png')
    // The browser writes the multipart type with its boundary; nobody else may.
    expect(Object.keys(upload!.headers).map((k) => k.toLowerCase())).not.toContain('content-type')

    expect(activity).toMatchObject({ method: 'GET', url: '/api/mobile/me/writing-activity', params: { days: 365 } })
  })

  it('let failures reach the caller', async () => {
    svc = fakeService(() => ({ status: 500, body: { code: 500, message: '服务开小差了' } }))
    await expect(me.getMyProfile()).rejects.toThrow()
    await expect(me.updateMyProfile({ name: 'x' })).rejects.toThrow()
  })
})
