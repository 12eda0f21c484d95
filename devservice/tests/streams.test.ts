import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startClient, type Client } from './support.js'
import { control, dataLines, readWire, streamLog, untilEnded } from './streamSupport.js'

let c: Client
beforeAll(async () => {
  c = await startClient()
})
afterAll(async () => {
  await c.close()
})
beforeEach(() => c.reset())

const ASK = '/api/mobile/notebook/chapters/101/ask'
const CONTINUE = '/api/mobile/notebook/chapters/101/continue'
const script = (body: object) => control(c, 'POST', 'streams', { chunkDelayMs: 0, ...body })
const chunks = (events: unknown[]) => events.filter((e: any) => e?.type === 'chunk').map((e: any) => e.content as string)

describe('the chapter AI streams on the wire', () => {
  it('ask: start with the chapter conversation, chunks of 2 to 8 characters, done, then [DONE]; both turns go into the history', async () => {
    await script({ path: '**/ask' })
    const wire = await readWire(c, ASK, { question: '谁在塔顶写信？' })
    expect(wire.status).toBe(200)
    expect(wire.headers.get('content-type')).toMatch(/^text\/event-stream/)
    expect(wire.headers.get('content-encoding')).toBe('identity')
    const events = dataLines(wire.text)
    const start = events[0] as { type: string; conversation_id: number }
    expect(start).toEqual({ type: 'start', conversation_id: expect.any(Number) })
    expect(events.slice(-2)).toEqual([{ type: 'done', conversation_id: start.conversation_id }, '[DONE]'])
    const pieces = chunks(events)
    for (const p of pieces) expect([...p].length).toBeGreaterThanOrEqual(1)
    for (const p of pieces.slice(0, -1)) expect([...p].length).toBeGreaterThanOrEqual(2)
    for (const p of pieces) expect([...p].length).toBeLessThanOrEqual(8)
    const answer = pieces.join('')
    expect(answer.startsWith('关于「谁在塔顶写信？」')).toBe(true)
    expect(wire.text.split('\n').every((l) => l === '' || l.startsWith('data: '))).toBe(true)

    const history = (await c.call('GET', '/api/mobile/notebook/chapters/101/ai-history')).body.data
    expect(history).toEqual({
      conversation_id: start.conversation_id,
      messages: [
        { role: 'user', content: '谁在塔顶写信？' },
        { role: 'assistant', content: answer },
      ],
    })
    // A second question keeps the chapter's conversation.
    const again = dataLines((await readWire(c, ASK, { question: '再问' })).text)[0]
    expect(again).toEqual(start)
  })

  it('continue: exactly the asked length, holding both breaks and the marked characters, the same for the same request', async () => {
    await script({ path: '**/continue' })
    const read = async (body: object) => chunks(dataLines((await readWire(c, CONTINUE, body)).text)).join('')
    const text = await read({ cursor_text: '雾很大。', length: 200 })
    expect([...text]).toHaveLength(200)
    for (const mark of ['\n\n', '<', '*', '&']) expect(text).toContain(mark)
    expect(text.replace('\n\n', '')).toContain('\n')
    expect(await read({ cursor_text: '雾很大。', length: 200 })).toBe(text)
    const styled = await read({ cursor_text: '雾很大。', length: 500, style: '揭开寄信人' })
    expect(styled.startsWith('【目标：揭开寄信人】')).toBe(true)
    expect([...styled]).toHaveLength(500)
  })

  it.each([
    [{ length: 0 }, 422],
    [{ length: 2001 }, 422],
    [{ length: 200, style: 3 }, 422],
  ])('continue refuses %j before any stream', async (body, status) => {
    expect((await c.call('POST', CONTINUE, { cursor_text: '', ...body })).status).toBe(status)
  })

  it('answers 404 for a chapter of nobody and 401 without a session, as JSON', async () => {
    expect((await c.call('POST', '/api/mobile/notebook/chapters/999999/ask', { question: '问' })).status).toBe(404)
    expect((await c.call('POST', ASK, { question: '问' }, { token: null })).status).toBe(401)
  })
})

describe('stream scripts', () => {
  const base = async (path = CONTINUE) => dataLines((await readWire(c, path, { cursor_text: '雾', length: 60 })).text)

  it.each([
    ['crlf', (text: string) => expect(text.split('\r\n').slice(0, -1).every((l) => l.startsWith('data: '))).toBe(true)],
    ['no-space', (text: string) => expect(text).toMatch(/^data:\{"type":"chunk","content":"✗"\}\n/m)],
    ['non-json', (text: string) => expect(text).toContain('data: {"type":\n')],
    ['empty-chunk', (text: string) => expect(text).toContain('data: {"type":"chunk","content":""}\n')],
    ['no-done', (text: string) => expect(text).not.toMatch(/"done"|\[DONE\]/)],
    ['no-final-lf', (text: string) => expect(text.endsWith('\n')).toBe(false)],
    ['null-data', (text: string) => expect(text).toContain('data: null\n')],
  ])('variant %s changes the wire and keeps the text', async (variant, check) => {
    await script({ path: '**/continue', variant })
    const wire = await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 })
    check(wire.text)
    const expected = chunks(await base()).join('')
    const got = chunks(dataLines(wire.text.replace(/\r\n/g, '\n'))).filter((t) => t !== '✗' && t !== '')
    expect(got.join('')).toBe(expected)
    expect((await streamLog(c))[0]).toMatchObject({ path: CONTINUE, body: { cursor_text: '雾', length: 60 }, end: 'done' })
  })

  it('split-utf8 cuts writes inside a character; the bytes put together are the plain stream', async () => {
    await script({ path: '**/continue', variant: 'split-utf8', times: 1 })
    const wire = await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 })
    const plain = await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 })
    expect(wire.text).toBe(plain.text)
    expect(wire.reads.some((r) => { try { new TextDecoder('utf-8', { fatal: true }).decode(r); return false } catch { return true } })).toBe(true)
  })

  it('errorAfter, dropAfter and stallAfter end the stream after that many text pieces, and the log says how', async () => {
    await script({ path: '**/continue', errorAfter: 2, errorMessage: '模型过载', times: 1 })
    const errored = dataLines((await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 })).text)
    expect(chunks(errored)).toHaveLength(2)
    expect(errored.at(-1)).toEqual({ type: 'error', message: '模型过载' })

    await script({ path: '**/continue', dropAfter: 3, times: 1 })
    const dropped = dataLines((await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 })).text)
    expect(chunks(dropped)).toHaveLength(3)
    expect(dropped).not.toContainEqual({ type: 'done' })

    await script({ path: '**/continue', stallAfter: 1, times: 1 })
    const stalled = await readWire(c, CONTINUE, { cursor_text: '雾', length: 60 }, { stopAfterReads: 1 })
    expect(chunks(dataLines(stalled.text))).toHaveLength(1)
    await untilEnded(c)
    const log = await streamLog(c)
    expect(log.map((e) => e.end)).toEqual(['error', 'dropped', 'stalled'])
    expect(log[2]!.pieces).toHaveLength(1)
  })

  it('a client that leaves mid-stream is logged as aborted with the time it left', async () => {
    await script({ path: '**/continue', chunkDelayMs: 5 })
    await readWire(c, CONTINUE, { cursor_text: '雾', length: 400 }, { stopAfterReads: 2 })
    for (let i = 0; i < 200 && !(await streamLog(c))[0]!.end; i++) await new Promise((r) => setTimeout(r, 5))
    const [entry] = await streamLog(c)
    expect(entry).toMatchObject({ end: 'aborted', left_at: expect.any(String) })
  })

  it('status answers JSON with that status; times limits a script; DELETE and reset clear scripts and log', async () => {
    await script({ path: '**/ask', status: 500, times: 1 })
    const failed = await c.call('POST', ASK, { question: '问' })
    expect(failed).toMatchObject({ status: 500, body: { code: 500, message: expect.any(String) } })
    expect((await readWire(c, ASK, { question: '问' })).status).toBe(200)
    expect((await control(c, 'GET', 'streams')).body).toEqual([])
    await script({ path: '**/ask', status: 401 })
    expect((await c.call('POST', ASK, { question: '问' })).status).toBe(401)
    await control(c, 'DELETE', 'streams')
    expect(await streamLog(c)).toEqual([])
    expect((await readWire(c, ASK, { question: '问' })).status).toBe(200)
    await script({ path: '**/ask', status: 500 })
    await control(c, 'POST', 'reset')
    c.reset()
    expect((await readWire(c, ASK, { question: '问' })).status).toBe(200)
  })

  it('a gated stream sends its first piece only when released, the rest with the next release', async () => {
    await script({ path: '**/continue', gate: true })
    const pending = readWire(c, CONTINUE, { cursor_text: '雾', length: 30 })
    const piecesNow = async () => (await streamLog(c))[0]?.pieces.length ?? 0
    for (let i = 0; i < 50; i++) await new Promise((r) => setImmediate(r))
    expect(await piecesNow()).toBe(0)
    await control(c, 'POST', 'streams/release', { count: 1 })
    for (let i = 0; i < 200 && (await piecesNow()) < 1; i++) await new Promise((r) => setImmediate(r))
    expect(await piecesNow()).toBe(1)
    await control(c, 'POST', 'streams/release', { count: 100 })
    const wire = await pending
    expect(chunks(dataLines(wire.text)).join('')).toHaveLength(30)
  })

  it('refuses scripts that are not ones', async () => {
    for (const body of [{}, { path: '**', variant: 'gzip' }, { path: '**', errorAfter: -1 }, { path: '**', times: 1.5 }]) {
      expect((await control(c, 'POST', 'streams', body)).status).toBe(400)
    }
    expect((await control(c, 'POST', 'streams/release', { count: 0 })).status).toBe(400)
  })
})
