import { AxiosError, AxiosHeaders, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { http } from '@/http'
import { MalformedAnswerError } from '@/errors'
import {
  getAdminFeedbackStats,
  imagePathOf,
  listAdminFeedback,
  listMyFeedback,
  reviewFeedback,
  uploadFeedbackImage,
  uploadImage,
} from '@/api/feedback'

let seen: InternalAxiosRequestConfig[] = []
let replies: Array<{ status: number; data: unknown }> = []
const original = http.defaults.adapter

const adapter: AxiosAdapter = async (config) => {
  seen.push(config)
  const reply = replies.shift() ?? { status: 200, data: {} }
  const response = { status: reply.status, statusText: '', data: reply.data, headers: {}, config }
  if (reply.status >= 400) throw new AxiosError(`HTTP ${reply.status}`, 'ERR_BAD_RESPONSE', config, null, response)
  return response
}

beforeEach(() => {
  seen = []
  replies = []
  http.defaults.adapter = adapter
})
afterEach(() => {
  http.defaults.adapter = original
})

describe('image upload answer', () => {
  it.each<[string, unknown, string | null]>([
    ['path at the top', { path: '/storage/a.png' }, '/storage/a.png'],
    ['path inside data', { code: 200, data: { path: 'https://cdn/b.png' } }, 'https://cdn/b.png'],
    ['url at the top', { url: 'https://cdn/c.png' }, 'https://cdn/c.png'],
    ['path wins over url', { path: 'p.png', url: 'u.png' }, 'p.png'],
    ['url inside data is not read', { data: { url: 'https://cdn/d.png' } }, null],
    ['nothing', { code: 200, message: 'ok' }, null],
    ['not an object', 'oops', null],
  ])('%s', (_name, answer, path) => {
    expect(imagePathOf(answer)).toBe(path)
  })

  it('posts a multipart form with the image and its purpose, without a hand-made content type', async () => {
    replies.push({ status: 200, data: { data: { path: '/i/1.png' } } })
    const file = new File([new Uint8Array([1, 2, 3])], '截图.png', { type: 'image/png' })
    await expect(uploadFeedbackImage(file)).resolves.toBe('/i/1.png')
    const req = seen[0]!
    expect(req.method).toBe('post')
    expect(req.url).toBe('/api/v1/images')
    expect(req.data).toBeInstanceOf(FormData)
    const form = req.data as FormData
    expect((form.get('image') as File).name).toBe('截图.png')
    expect(form.get('type')).toBe('feedback')
    expect(AxiosHeaders.from(req.headers).getContentType()).toBeFalsy()

    replies.push({ status: 200, data: { url: '/i/2.png' } })
    await expect(uploadImage(file, 'topic')).resolves.toBe('/i/2.png')
    expect((seen[1]!.data as FormData).get('type')).toBe('topic')
  })

  it('a failed upload rejects with the service answer', async () => {
    replies.push({ status: 413, data: { message: '图片过大' } })
    const error = await uploadImage(new Blob(['x'], { type: 'image/png' }), 'topic').catch((e) => e)
    expect(error).toBeInstanceOf(AxiosError)
    expect(error.response.data.message).toBe('图片过大')
  })
})

describe('feedback calls', () => {
  it('the admin list sends only the filters that are set', async () => {
    replies.push(...[0, 1].map(() => ({ status: 200, data: { code: 200, data: { items: [] } } })))
    await listAdminFeedback({ status: '', type: '', q: '   ', per_page: 20 })
    expect(seen[0]!.params).toEqual({ per_page: 20 })
    await listAdminFeedback({ status: 'pending', type: 'bug', q: ' 崩溃 ', per_page: 50 })
    expect(seen[1]!.params).toEqual({ status: 'pending', type: 'bug', q: '崩溃', per_page: 50 })
  })

  it('absent members read as empty lists and figures; a list answer without data is refused', async () => {
    replies.push({ status: 200, data: { code: 200, message: 'ok', data: {} } }, { status: 200, data: { code: 200 } })
    await expect(listMyFeedback()).resolves.toEqual({
      items: [],
      pagination: { current_page: 1, total: 0, last_page: 1 },
    })
    expect(seen[0]!.params).toEqual({ per_page: 20 })
    await expect(getAdminFeedbackStats()).resolves.toEqual({ by_status: {}, by_type: {}, reward_total: {}, pending_count: 0 })
    replies.push({ status: 200, data: { code: 200, message: 'ok' } })
    await expect(listMyFeedback()).rejects.toBeInstanceOf(MalformedAnswerError)
  })

  it('a review sends only the given fields and answers the ticket', async () => {
    const ticket = { id: 7, reward_paid: true }
    replies.push({ status: 200, data: { code: 200, data: { ticket } } })
    await expect(reviewFeedback(7, { status: 'accepted', reward_amount: 50 })).resolves.toEqual(ticket)
    expect(seen[0]!.method).toBe('patch')
    expect(seen[0]!.url).toBe('/api/mobile/admin/feedback/7')
    expect(JSON.parse(seen[0]!.data as string)).toEqual({ status: 'accepted', reward_amount: 50 })
  })
})
