import type { FaultTable } from './faults.js'
import type { RequestLog } from './requestLog.js'
import { intParam, type Router } from './router.js'
import { setChatUsage } from './routes/characterChat.js'
import { imageUsageKey, settingsStore } from './areas/worldSettings.js'
import { industryArea } from './areas/industry.js'
import { notificationsArea } from './areas/notifications.js'
import { outlinesArea } from './areas/outlines.js'
import { FIXTURE_SETS, type FixtureSet } from './state.js'
import { addStreamScript, clearStreamScripts, listStreamScripts, releaseGatedPieces, streamControl } from './sse.js'

const done = (body: unknown = { ok: true }) => ({ status: 200, body })

/** The test-only API: reset, fault injection, the clock, the request log and session tokens. */
export function registerControl(control: Router, deps: { faults: FaultTable; log: RequestLog }): void {
  const { faults, log } = deps

  control.post('/__control/reset', ({ state }) => {
    clearStreamScripts(state)
    state.reset()
    faults.clear()
    log.clear()
    return done()
  })

  // The seed rows: `{ set: "hostile" }` adds the rows the safety tests read; a reset goes back to the demo.
  control.post('/__control/fixtures', ({ state, body }) => {
    const set = body?.set
    if (!FIXTURE_SETS.includes(set)) return { status: 400, body: { error: `set must be one of ${FIXTURE_SETS.join(', ')}` } }
    state.useFixtures(set as FixtureSet, [industryArea, notificationsArea, outlinesArea])
    return done({ set })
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

  // Event-stream scripts: paths as in the faults, pieces counted in text pieces.
  control.get('/__control/streams', ({ state }) => done(listStreamScripts(state)))
  control.post('/__control/streams', ({ state, body }) => {
    const added = addStreamScript(state, body ?? {})
    return typeof added === 'string' ? { status: 400, body: { error: added } } : done(added)
  })
  control.post('/__control/streams/release', ({ state, body }) => {
    const count = body?.count === undefined ? 1 : body.count
    if (typeof count !== 'number' || !Number.isInteger(count) || count < 1) return { status: 400, body: { error: 'count must be a positive whole number' } }
    releaseGatedPieces(state, count)
    return done({ released: count })
  })
  control.get('/__control/streams/log', ({ state }) => done(streamControl(state).log))
  control.delete('/__control/streams', ({ state }) => {
    clearStreamScripts(state)
    return done()
  })

  // The allowances used up so far: generated images this month, character-chat calls today.
  control.post('/__control/quotas', ({ state, body }) => {
    const userId = intParam(String(body?.userId ?? 1)) ?? 1
    const image = body?.imagesUsedMonth
    const chat = body?.chatUsedToday
    if (image !== undefined) {
      if (!Number.isInteger(image) || image < 0) return { status: 400, body: { error: 'imagesUsedMonth must be a whole number' } }
      settingsStore(state).imagesUsed.set(imageUsageKey(state, userId), image)
    }
    if (chat !== undefined) {
      if (!Number.isInteger(chat) || chat < 0) return { status: 400, body: { error: 'chatUsedToday must be a whole number' } }
      setChatUsage(state, userId, chat)
    }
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
    // A token given back is honoured again: a page kept open across resets stays signed in.
    const given = typeof body?.token === 'string' && body.token.startsWith(`qt_${userId}_`) ? body.token : undefined
    return done({ token: state.issueToken(userId, given), user: state.publicUser(userId) })
  })
  control.post('/__control/revoke', ({ state, body }) => {
    if (typeof body?.token === 'string') state.tokens.delete(body.token)
    else state.tokens.clear()
    return done()
  })
}
