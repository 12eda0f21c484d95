import { AxiosError, type AxiosAdapter } from 'axios'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { http } from '@/http'
import { altTextOf, MAX_IMAGE_BYTES, uploadAndInsert, type UploadNotices } from '@/components/editor/imageUpload'

const original = http.defaults.adapter
let answer: () => Promise<{ status: number; data: unknown }>

beforeEach(() => {
  answer = async () => ({ status: 200, data: { path: '/i/1.png' } })
  const adapter: AxiosAdapter = async (config) => {
    const r = await answer()
    const response = { status: r.status, statusText: '', data: r.data, headers: {}, config }
    if (r.status >= 400) throw new AxiosError('HTTP', 'ERR_BAD_RESPONSE', config, null, response)
    return response
  }
  http.defaults.adapter = adapter
})
afterEach(() => {
  http.defaults.adapter = original
})

function recorder() {
  const log: string[] = []
  let open = 0
  const notices: UploadNotices = {
    warning: (t) => log.push(`warning:${t}`),
    error: (t) => log.push(`error:${t}`),
    loading: (t) => {
      open++
      log.push(`loading:${t}`)
      return () => open--
    },
  }
  return { log, notices, open: () => open }
}

function target(alive = () => true) {
  const inserted: Array<[string, string]> = []
  return { inserted, alive, insertImage: (src: string, alt: string) => void inserted.push([src, alt]) }
}

const image = (size: number, name = '图.final.png', type = 'image/png') => new File([new Uint8Array(size)], name, { type })

describe('image upload into the editor', () => {
  it('refuses non-images and files over 6 MB before sending anything', async () => {
    let sent = 0
    answer = async () => (sent++, { status: 200, data: { path: 'x' } })
    const r = recorder()
    const t = target()
    await uploadAndInsert(image(10, 'a.txt', 'text/plain'), t, r.notices)
    await uploadAndInsert(image(MAX_IMAGE_BYTES + 1), t, r.notices)
    expect(r.log).toEqual(['warning:只支持图片文件', 'warning:图片不能超过 6 MB'])
    expect(sent).toBe(0)
    await uploadAndInsert(image(MAX_IMAGE_BYTES), t, r.notices)
    expect(t.inserted).toEqual([['x', '图.final']])
    expect(sent).toBe(1)
  })

  it.each<[string, () => Promise<{ status: number; data: unknown }>, string]>([
    ['no address in the answer', async () => ({ status: 200, data: { data: { url: '/x' } } }), 'error:上传失败：未拿到图片地址'],
    ['service error', async () => ({ status: 422, data: { message: '图片格式不支持' } }), 'error:上传失败：图片格式不支持'],
  ])('%s: reports, inserts nothing and removes the loading message', async (_n, reply, text) => {
    answer = reply
    const r = recorder()
    const t = target()
    await uploadAndInsert(image(10), t, r.notices)
    expect(r.log).toEqual(['loading:图片上传中…', text])
    expect(t.inserted).toEqual([])
    expect(r.open()).toBe(0)
  })

  it('an upload that finishes after the editor is gone touches nothing', async () => {
    let finish: (() => void) | null = null
    answer = () => new Promise((resolve) => (finish = () => resolve({ status: 200, data: { path: '/late.png' } })))
    let alive = true
    const r = recorder()
    const t = target(() => alive)
    const pending = uploadAndInsert(image(10), t, r.notices)
    while (!finish) await new Promise((r) => setTimeout(r, 0))
    alive = false
    ;(finish as () => void)()
    await expect(pending).resolves.toBeNull()
    expect(t.inserted).toEqual([])
    expect(r.log).toEqual(['loading:图片上传中…'])
    expect(r.open()).toBe(0)
  })

  it('alt text is the name without its last extension', () => {
    expect([altTextOf('a.b.png'), altTextOf('无扩展名'), altTextOf('.png')]).toEqual(['a.b', '无扩展名', '.png'])
  })
})
