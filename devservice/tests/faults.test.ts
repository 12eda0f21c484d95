import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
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
    ['data in the usual envelope', { data: { result: '' } }, 200, { code: 200, message: 'ok', data: { result: '' } }],
    ['data that is null', { data: null }, 200, { code: 200, message: 'ok', data: null }],
  ])('answers %s as given, adding no text of its own', async (_n, fault, status, body) => {
    await c.call('POST', '/__control/faults', { method: 'GET', path: SHELF, times: 1, ...fault })
    const r = await c.call('GET', SHELF)
    expect([r.status, r.body]).toEqual([status, body])
    expect((await c.call('GET', SHELF)).status).toBe(200)
  })
})

describe('failures reported for a change that was made', () => {
  const BOOKS = '/api/mobile/notebook/books'
  const names = async () => ((await c.call('GET', SHELF)).body.data.items as { name: string }[]).map((b) => b.name)

  it.each([
    ['a 504 after the change', { status: 504 }, 504, { code: 504, data: null }],
    ['an envelope code after the change', { code: 500, message: '超时' }, 200, { code: 500, message: '超时', data: null }],
  ])('%s: answers as the fault says and the record exists', async (_n, fault, status, body) => {
    await c.call('POST', '/__control/faults', { method: 'POST', path: BOOKS, times: 1, mode: 'commit', ...fault })
    const r = await c.call('POST', BOOKS, { name: '落笔成书', type: 1 })
    expect([r.status, r.body]).toEqual([status, body])
    expect((await names()).filter((n) => n === '落笔成书')).toHaveLength(1)
  })

  it('with commitAfterMs answers first and makes the change later', async () => {
    await c.call('POST', '/__control/faults', { method: 'POST', path: BOOKS, times: 1, mode: 'commit', status: 503, commitAfterMs: 50 })
    const r = await c.call('POST', BOOKS, { name: '迟到的书', type: 1 })
    expect(r.status).toBe(503)
    await vi.waitFor(async () => expect(await names()).toContain('迟到的书'))
    expect((await names()).filter((n) => n === '迟到的书')).toHaveLength(1)
  })
})

describe('answers given by a rule', () => {
  it('carry the rule’s data without running the handler', async () => {
    const path = '/api/mobile/notebook/chapters/101/inline-edit'
    await c.call('POST', '/__control/faults', { method: 'POST', path, times: 1, data: { result: '' } })
    const given = await c.call('POST', path, { prompt: '' })
    expect([given.status, given.body]).toEqual([200, { code: 200, message: 'ok', data: { result: '' } }])
    // The handler itself refuses an empty prompt.
    expect((await c.call('POST', path, { prompt: '' })).status).toBe(422)
  })
})
