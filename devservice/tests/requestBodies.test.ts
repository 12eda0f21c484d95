import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

// Small limits keep the oversized bodies small; the defaults are far larger.
const LIMITS = { json: 64 * 1024, upload: 1024 * 1024 }
let c: Client
beforeAll(async () => {
  c = await startClient({ bodyLimits: LIMITS })
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const send = (method: string, path: string, raw: BodyInit, contentType: string | null, token: string | null = c.token) =>
  c.call(method, path, undefined, { raw, token, headers: contentType ? { 'Content-Type': contentType } : {} })

describe('request bodies', () => {
  it.each([
    ['null', 'null', '请求体必须是 JSON 对象'],
    ['an array', '[{"username":"demo"}]', '请求体必须是 JSON 对象'],
    ['a string', '"demo"', '请求体必须是 JSON 对象'],
    ['a number', '3', '请求体必须是 JSON 对象'],
    ['broken JSON', '{"username":', '请求体不是合法的 JSON'],
  ])('answers %s with 400 and a message, on public and signed-in routes alike', async (_n, raw, message) => {
    for (const [method, path] of [
      ['POST', '/api/v1/authorizations'],
      ['PATCH', '/api/mobile/notebook/chapters/101'],
      ['POST', '/api/mobile/notebook/books'],
    ]) {
      const r = await send(method!, path!, raw, 'application/json')
      expect([r.status, r.body.message], path).toEqual([400, message])
    }
  })

  it.each([
    ['plain text', 'text/plain', 'username=demo'],
    ['a URL-encoded form', 'application/x-www-form-urlencoded', 'username=demo&password=quillora123'],
    ['JSON without a content type', null, '{"username":"demo","password":"quillora123"}'],
  ])('refuses %s where JSON is expected with 415', async (_n, type, raw) => {
    const r = await send('POST', '/api/v1/authorizations', raw, type, null)
    expect(r.status).toBe(415)
    expect(r.body.message).toMatch(/JSON/)
  })

  it('takes JSON with a charset and bodiless calls without a content type', async () => {
    const signIn = await send('POST', '/api/v1/authorizations', '{"username":"demo","password":"quillora123"}', 'application/json; charset=utf-8', null)
    expect(signIn.status).toBe(200)
    const del = await c.call('DELETE', '/api/v1/authorizations/current')
    expect(del.status).toBe(204)
  })

  it('answers a JSON body over its limit with 413, while an upload may be larger', async () => {
    const big = `{"content":"${'字'.repeat(Math.ceil(LIMITS.json / 3) + 1)}"}`
    const r = await send('PATCH', '/api/mobile/notebook/chapters/101', big, 'application/json')
    expect([r.status, r.body.message]).toEqual([413, '请求体过大'])

    const form = new FormData()
    form.append('type', 'feedback')
    form.append('image', new Blob([new Uint8Array(LIMITS.json + 1)], { type: 'image/jpeg' }), 'big.jpg')
    const upload = await c.call('POST', '/api/v1/images', form)
    expect(upload.status).toBe(200)
    const tooBig = new FormData()
    tooBig.append('type', 'feedback')
    tooBig.append('image', new Blob([new Uint8Array(LIMITS.upload + 1)], { type: 'image/jpeg' }), 'big.jpg')
    const refused = await c.call('POST', '/api/v1/images', tooBig)
    expect([refused.status, refused.body.message]).toEqual([413, '请求体过大'])
    // The stand-in keeps answering on the same footing afterwards.
    expect((await c.call('GET', '/api/v1/user')).status).toBe(200)
  })

  it.each([
    ['a target beyond 2^53', 'PATCH', '/api/mobile/notebook/chapters/101', { target_words: 2 ** 53 }, '目标字数不正确'],
    ['a book target beyond 2^53', 'PATCH', '/api/mobile/notebook/books/1', { target_words: 2 ** 60 }, '目标字数不正确'],
  ])('refuses %s where a whole number is taken', async (_n, method, path, body, message) => {
    const r = await c.call(method, path, body)
    expect([r.status, r.body.message]).toEqual([422, message])
  })
})
