import type { FaultTable } from './faults.js'
import type { RequestLog } from './requestLog.js'
import { intParam, type Router } from './router.js'

const done = (body: unknown = { ok: true }) => ({ status: 200, body })

/** The test-only API: reset, fault injection, the clock, the request log and session tokens. */
export function registerControl(control: Router, deps: { faults: FaultTable; log: RequestLog }): void {
  const { faults, log } = deps

  control.post('/__control/reset', ({ state }) => {
    state.reset()
    faults.clear()
    log.clear()
    return done()
  })

  control.get('/__control/faults', () => done(faults.list()))
  control.post('/__control/faults', ({ body }) => {
    if (!body || typeof body.path !== 'string') return { status: 400, body: { error: 'path is required' } }
    return done(faults.add(body))
  })
  control.delete('/__control/faults', () => {
    faults.clear()
    return done()
  })

  control.get('/__control/clock', ({ state }) => done({ now: state.clock.now(), iso: state.clock.iso() }))
  control.post('/__control/clock', ({ state, body }) => {
    if (body?.reset) state.clock.reset()
    if (body?.set !== undefined) {
      const ms = typeof body.set === 'number' ? body.set : Date.parse(String(body.set))
      if (!Number.isFinite(ms)) return { status: 400, body: { error: 'set must be a time' } }
      state.clock.set(ms, body.frozen === true)
    }
    if (typeof body?.advanceMs === 'number') state.clock.advance(body.advanceMs)
    state.tick()
    return done({ now: state.clock.now(), iso: state.clock.iso() })
  })

  control.get('/__control/log', ({ query }) => {
    const path = query.get('path')
    const method = query.get('method')?.toUpperCase()
    return done(
      log.entries.filter((e) => (!path || e.path.includes(path)) && (!method || e.method === method)),
    )
  })
  control.delete('/__control/log', () => {
    log.clear()
    return done()
  })

  // A session for a seeded user without going through a sign-in flow.
  control.post('/__control/token', ({ state, body }) => {
    const userId = intParam(String(body?.userId ?? 1)) ?? 1
    if (!state.user(userId)) return { status: 404, body: { error: 'no such user' } }
    return done({ token: state.issueToken(userId), user: state.publicUser(userId) })
  })
  control.post('/__control/revoke', ({ state, body }) => {
    if (typeof body?.token === 'string') state.tokens.delete(body.token)
    else state.tokens.clear()
    return done()
  })
}
