import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const SHELF = '/api/mobile/notebook/my/books'

describe('injected failures', () => {
  it.each([
    ['a status without a message', { status: 502 }, 502, { code: 502, data: null }],
    ['a status with a message', { status: 503, message: '维护中' }, 503, { code: 503, message: '维护中', data: null }],
    ['an envelope code without a message', { code: 500 }, 200, { code: 500, data: null }],
    ['an envelope code with a message', { code: 402, message: '额度不足' }, 200, { code: 402, message: '额度不足', data: null }],
  ])('answers %s as given, adding no text of its own', async (_n, fault, status, body) => {
    await c.call('POST', '/__control/faults', { method: 'GET', path: SHELF, times: 1, ...fault })
    const r = await c.call('GET', SHELF)
    expect([r.status, r.body]).toEqual([status, body])
    expect((await c.call('GET', SHELF)).status).toBe(200)
  })
})
