import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { MAX_IMAGE_BYTES } from '../src/routes/uploads.js'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

// The first bytes of a PNG, then bytes that are not valid UTF-8, so a text round trip would show.
const PNG = Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), Buffer.from([0x00, 0xff, 0xfe, 0x80, 0x7f, 0x0d, 0x0a])])

function imageForm(data: Buffer | Uint8Array, mimeType = 'image/png', name = '封面.png', fields: Record<string, string> = { type: 'topic' }) {
  const form = new FormData()
  form.append('image', new Blob([new Uint8Array(data)], { type: mimeType }), name)
  for (const [k, v] of Object.entries(fields)) form.append(k, v)
  return form
}

const upload = (form: FormData, token?: string | null) => c.call('POST', '/api/v1/images', form, { token })

async function stored(): Promise<Array<{ purpose: string; mime_type: string; size: number; user_id: number }>> {
  const res = await fetch(`${c.service.origin}/__control/uploads`)
  return ((await res.json()) as { data: Array<{ purpose: string; mime_type: string; size: number; user_id: number }> }).data
}

describe('image upload', () => {
  it('answers an absolute address that serves the same bytes, without a token', async () => {
    const r = await upload(imageForm(PNG))
    expect(r.status).toBe(200)
    const address: string = r.body.path
    expect(address.startsWith(`${c.service.origin}/api/v1/images/`)).toBe(true)
    expect(address).toMatch(/\.png$/)

    const res = await fetch(address)
    expect(res.status).toBe(200)
    expect(res.headers.get('content-type')).toBe('image/png')
    expect(res.headers.get('x-content-type-options')).toBe('nosniff')
    expect(Buffer.from(await res.arrayBuffer()).equals(PNG)).toBe(true)
    expect(await stored()).toEqual([expect.objectContaining({ purpose: 'topic', mime_type: 'image/png', size: PNG.length, user_id: 1 })])
  })

  it('serves an uploaded SVG as bytes, never as a document of this origin', async () => {
    const svg = Buffer.from('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script></svg>')
    const r = await upload(imageForm(svg, 'image/svg+xml', 'x.svg', { type: 'feedback' }))
    expect(r.status).toBe(200)
    const res = await fetch(r.body.path)
    expect(res.headers.get('content-type')).toBe('application/octet-stream')
    expect(Buffer.from(await res.arrayBuffer()).equals(svg)).toBe(true)
  })

  it('refuses a body that is not a multipart form with a boundary', async () => {
    for (const [contentType, status] of [
      ['multipart/form-data', 400],
      ['application/json', 400],
      ['image/png', 415],
    ] as const) {
      const r = await c.call('POST', '/api/v1/images', undefined, { headers: { 'Content-Type': contentType }, raw: PNG })
      expect(r.status, contentType).toBe(status)
    }
    expect(await stored()).toEqual([])
  })

  it.each([
    ['a file that is not an image', imageForm(Buffer.from('你好'), 'text/plain', 'a.txt'), '只支持图片文件'],
    ['a file one byte over 6 MB', imageForm(new Uint8Array(MAX_IMAGE_BYTES + 1), 'image/jpeg', 'big.jpg'), '图片不能超过 6 MB'],
    ['an empty file', imageForm(new Uint8Array(0)), '请选择要上传的图片'],
    ['a purpose other than topic or feedback', imageForm(PNG, 'image/png', 'a.png', { type: 'avatar' }), '图片用途不正确'],
  ])('refuses %s and stores nothing', async (_case, form, message) => {
    const r = await upload(form)
    expect(r.status).toBe(422)
    expect(r.body.message).toBe(message)
    expect(await stored()).toEqual([])
  })

  it('takes a file of exactly 6 MB', async () => {
    const r = await upload(imageForm(new Uint8Array(MAX_IMAGE_BYTES), 'image/jpeg', 'edge.jpg'))
    expect(r.status).toBe(200)
    expect((await stored())[0]!.size).toBe(MAX_IMAGE_BYTES)
  })

  it('needs a session to upload', async () => {
    expect((await upload(imageForm(PNG), null)).status).toBe(401)
  })

  it('answers in the shape set through the control route', async () => {
    const where: Record<string, (body: any) => unknown> = {
      path: (b) => b.path,
      'data.path': (b) => b.data?.path,
      url: (b) => b.url,
    }
    for (const shape of ['data.path', 'url', 'path'] as const) {
      const set = await c.call('POST', '/__control/uploads/answer', { shape })
      expect(set.status).toBe(200)
      const r = await upload(imageForm(PNG))
      expect(r.status).toBe(200)
      // Only the address of the chosen shape is there.
      for (const [other, read] of Object.entries(where)) {
        if (other === shape) continue
        expect(read(r.body), `${shape} answer has no ${other}`).toBeUndefined()
      }
      const address = where[shape]!(r.body) as string
      expect(Buffer.from(await (await fetch(address)).arrayBuffer()).equals(PNG)).toBe(true)
    }

    await c.call('POST', '/__control/uploads/answer', { shape: 'none' })
    const none = await upload(imageForm(PNG))
    expect(none.status).toBe(200)
    expect([none.body.path, none.body.url, none.body.data?.path]).toEqual([undefined, undefined, undefined])

    expect((await c.call('POST', '/__control/uploads/answer', { shape: 'href' })).status).toBe(422)
    // A reset goes back to the plain "path" answer.
    c.reset()
    expect(typeof (await upload(imageForm(PNG))).body.path).toBe('string')
  })

  it('answers 404 for an image that was never stored', async () => {
    for (const file of ['999.png', 'abc.png']) {
      expect((await fetch(`${c.service.origin}/api/v1/images/${file}`)).status).toBe(404)
    }
  })
})
