import { globToRegExp } from './faults.js'
import { fail, type HandlerResult, type RequestContext } from './router.js'
import type { State } from './state.js'

/** Wire deviations a script can ask for, to test how tolerant a reader is. */
export const STREAM_VARIANTS = ['crlf', 'split-utf8', 'no-space', 'non-json', 'empty-chunk', 'no-done', 'no-final-lf', 'null-data'] as const
export type StreamVariant = (typeof STREAM_VARIANTS)[number]

/**
 * How the next streams on a path behave. Counts are of text pieces (chunks or deltas): `errorAfter`
 * 2 sends two pieces and then an error event. A gated stream waits for a release before each text piece.
 */
export interface StreamScript {
  id: number
  path: string
  times?: number
  firstDelayMs?: number
  chunkDelayMs?: number
  status?: number
  errorAfter?: number
  errorMessage?: string
  dropAfter?: number
  stallAfter?: number
  gate?: boolean
  variant?: StreamVariant
}

export type StreamEnd = 'done' | 'error' | 'dropped' | 'stalled' | 'aborted'

export interface StreamLogEntry {
  id: number
  path: string
  body: unknown
  /** The texts written, one per write of a whole event (a split write is logged once). */
  pieces: string[]
  end: StreamEnd | null
  status: number
  started_at: string
  /** When the client went away before the stream ended on its own. */
  left_at: string | null
}

interface StreamControl {
  scripts: (StreamScript & { re: RegExp })[]
  log: StreamLogEntry[]
  /** Gated pieces allowed to go and not yet taken. */
  released: number
  waiters: (() => void)[]
  /** Bumped when the scripts are cleared: streams waiting at a gate from before go on. */
  generation: number
  nextId: number
}

const streamsArea = {
  name: 'streams',
  seed: (): StreamControl => ({ scripts: [], log: [], released: 0, waiters: [], generation: 0, nextId: 1 }),
}

export function streamControl(state: State): StreamControl {
  return state.area(streamsArea)
}

const NUMERIC_KEYS = ['times', 'firstDelayMs', 'chunkDelayMs', 'status', 'errorAfter', 'dropAfter', 'stallAfter'] as const

/** Validates and stores a script; answers the problem text when it is not one. */
export function addStreamScript(state: State, input: Record<string, unknown>): StreamScript | string {
  if (typeof input.path !== 'string' || !input.path) return 'path is required'
  const script: StreamScript = { id: 0, path: input.path }
  for (const key of NUMERIC_KEYS) {
    const value = input[key]
    if (value === undefined || value === null) continue
    if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) return `${key} must be a whole number`
    script[key] = value
  }
  if (input.errorMessage !== undefined) {
    if (typeof input.errorMessage !== 'string') return 'errorMessage must be text'
    script.errorMessage = input.errorMessage
  }
  if (input.gate !== undefined) script.gate = input.gate === true
  if (input.variant !== undefined && input.variant !== null) {
    if (!(STREAM_VARIANTS as readonly unknown[]).includes(input.variant)) return `variant must be one of ${STREAM_VARIANTS.join(', ')}`
    script.variant = input.variant as StreamVariant
  }
  const control = streamControl(state)
  script.id = control.nextId++
  control.scripts.push({ ...script, re: globToRegExp(script.path) })
  return script
}

export function clearStreamScripts(state: State): void {
  const control = streamControl(state)
  control.scripts = []
  control.log = []
  control.released = 0
  // Streams waiting at a gate go on rather than hang.
  control.generation += 1
  for (const wake of control.waiters.splice(0)) wake()
}

export function releaseGatedPieces(state: State, count: number): void {
  const control = streamControl(state)
  control.released += count
  for (const wake of control.waiters.splice(0)) wake()
}

export function listStreamScripts(state: State): StreamScript[] {
  return streamControl(state).scripts.map(({ re: _re, ...s }) => s)
}

function takeScript(control: StreamControl, path: string): StreamScript | null {
  const script = control.scripts.find((s) => s.re.test(path))
  if (!script) return null
  if (script.times !== undefined) {
    script.times -= 1
    if (script.times <= 0) control.scripts = control.scripts.filter((s) => s !== script)
  }
  const { re: _re, ...plain } = script
  return plain
}

/** 32-bit FNV-1a: the same request always gives the same fake answer. */
export function hashText(text: string): number {
  let h = 0x811c9dc5
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i)
    h = Math.imul(h, 0x01000193)
  }
  return h >>> 0
}

/** A small seeded generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0
  return () => {
    a = (a + 0x6d2b79f5) >>> 0
    let t = a
    t = Math.imul(t ^ (t >>> 15), t | 1)
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61)
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296
  }
}

/** Cuts a text into pieces of 2 to 8 characters, the way the service's model hands them out. */
export function textPieces(text: string): string[] {
  const chars = [...text]
  const next = seededRandom(hashText(text))
  const pieces: string[] = []
  for (let i = 0; i < chars.length; ) {
    const size = 2 + Math.floor(next() * 7)
    pieces.push(chars.slice(i, i + size).join(''))
    i += size
  }
  return pieces
}

/** What one stream says: events around the text, which is handed out in pieces. */
export interface EventStreamPlan {
  /** "lines": one `data: <json>\n` per event; "frames": `data: <json>\n\n`. */
  format: 'lines' | 'frames'
  head: object[]
  text: string
  piece: (text: string) => object
  /** Events after the text; called once every piece is out (where the service would store the answer). */
  tail: () => object[]
  error: (message: string) => object
  defaultError: string
  /** Whether "[DONE]" follows the last event (default true). */
  doneMarker?: boolean
}

const DEFAULT_CHUNK_DELAY_MS = 40
const SPLIT_PAUSE_MS = 5
const DROP_PAUSE_MS = 60

function sleep(ms: number, gone: Promise<void>): Promise<void> {
  if (ms <= 0) return Promise.resolve()
  return Promise.race([new Promise<void>((r) => setTimeout(r, ms)), gone])
}

/**
 * Writes a server-sent event stream: `text/event-stream`, never compressed, each write flushed,
 * shaped by the first matching script of `/__control/streams`.
 */
export async function writeEventStream(ctx: RequestContext, plan: EventStreamPlan): Promise<HandlerResult> {
  const { state, res } = ctx
  const control = streamControl(state)
  const script = takeScript(control, ctx.path)
  const entry: StreamLogEntry = {
    id: control.log.length + 1,
    path: ctx.path,
    body: ctx.body,
    pieces: [],
    end: null,
    status: script?.status ?? 200,
    started_at: state.clock.iso(),
    left_at: null,
  }
  control.log.push(entry)
  if (script?.status) {
    entry.end = 'error'
    return fail(script.status, script.errorMessage ?? plan.defaultError)
  }

  const variant = script?.variant
  const lineEnd = plan.format === 'lines' ? (variant === 'crlf' ? '\r\n' : '\n') : variant === 'crlf' ? '\r\n\n' : '\n\n'
  // Frames may drop the blank after "data:"; in the line format a line without it is not read.
  const prefix = variant === 'no-space' && plan.format === 'frames' ? 'data:' : 'data: '
  const serialize = (event: object | string) => `${prefix}${typeof event === 'string' ? event : JSON.stringify(event)}${lineEnd}`

  res.writeHead(200, {
    'Content-Type': 'text/event-stream; charset=utf-8',
    'Cache-Control': 'no-cache, no-transform',
    'Content-Encoding': 'identity',
    'X-Accel-Buffering': 'no',
    Connection: 'keep-alive',
  })
  res.socket?.setNoDelay(true)
  res.flushHeaders()

  let left = false
  let wake: () => void = () => {}
  const gone = new Promise<void>((resolve) => (wake = resolve))
  res.on('close', () => {
    if (res.writableFinished) return
    left = true
    entry.left_at = state.clock.iso()
    if (entry.end === null) entry.end = 'aborted'
    wake()
  })

  const write = async (text: string) => {
    if (left) return
    entry.pieces.push(text)
    if (variant === 'split-utf8') {
      const bytes = Buffer.from(text, 'utf8')
      const at = bytes.findIndex((b) => b >= 0xc0)
      if (at >= 0) {
        res.write(bytes.subarray(0, at + 1))
        // A moment between the halves, so they reach the client as two reads.
        await sleep(SPLIT_PAUSE_MS, gone)
        if (!left) res.write(bytes.subarray(at + 1))
        return
      }
    }
    res.write(text)
  }
  const finish = (end: StreamEnd) => {
    if (left) return
    entry.end = end
    res.end()
  }
  const generation = control.generation
  const waitAtGate = async () => {
    while (!left && control.released <= 0 && control.generation === generation) {
      await Promise.race([new Promise<void>((r) => control.waiters.push(r)), gone])
    }
    if (!left && control.generation === generation) control.released -= 1
  }
  /** Ends the stream early when the script says so after `count` text pieces. */
  const scripted = async (count: number): Promise<boolean> => {
    if (script?.errorAfter === count) {
      await write(serialize(plan.error(script.errorMessage ?? plan.defaultError)))
      finish('error')
      return true
    }
    if (script?.dropAfter === count) {
      entry.end = 'dropped'
      // What was written reaches the client first (a browser that sees the break in the same
      // read drops the data with it); then the answer breaks off without its end.
      await sleep(DROP_PAUSE_MS, gone)
      const socket = res.socket
      socket?.end()
      setTimeout(() => socket?.destroy(), 50)
      return true
    }
    if (script?.stallAfter === count) {
      entry.end = 'stalled'
      return true
    }
    return false
  }

  for (const event of plan.head) await write(serialize(event))
  await sleep(script?.firstDelayMs ?? 0, gone)
  const pieces = textPieces(plan.text)
  const delay = script?.chunkDelayMs ?? DEFAULT_CHUNK_DELAY_MS
  const finalCut = variant === 'no-final-lf'
  if (!(await scripted(0))) {
    for (let i = 0; i < pieces.length && !left; i++) {
      if (i > 0) await sleep(delay, gone)
      if (script?.gate) await waitAtGate()
      if (left) break
      let text = serialize(plan.piece(pieces[i]!))
      if (finalCut && i === pieces.length - 1) text = text.replace(/[\r\n]+$/, '')
      if (variant === 'no-space' && plan.format === 'lines') await write(`data:${JSON.stringify(plan.piece('✗'))}${lineEnd}`)
      await write(text)
      if (variant === 'non-json') await write(serialize('{"type":'))
      if (variant === 'empty-chunk') await write(serialize(plan.piece('')))
      if (variant === 'null-data') await write(serialize('null'))
      if (await scripted(i + 1)) break
    }
    if (entry.end === null && !left) {
      const tail = plan.tail()
      if (variant !== 'no-done' && !finalCut) {
        for (const event of tail) await write(serialize(event))
        if (plan.doneMarker !== false) await write(serialize('[DONE]'))
      }
      finish('done')
    }
  }
  // A stalled stream stays open until the client leaves.
  if (entry.end === 'stalled') await gone
  return { handled: true }
}
