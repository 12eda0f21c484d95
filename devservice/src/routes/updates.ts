import { publish, TAMPERS, updates, packageName, type PublishRequest, type Tamper } from '../areas/updates.js'
import { fail, ok, type Router } from '../router.js'

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

/** The desktop shell's update feed and packages and the release notes: none of them needs a token. */
export function registerUpdates(api: Router, control: Router): void {
  api.get(
    '/api/desktop/release-notes',
    ({ state }) => ok(updates(state).notes),
    { public: true },
  )

  api.get(
    '/api/mobile/desktop/update-manifest',
    ({ state, origin }) => {
      const release = updates(state).release
      if (!release) return ok(null)
      return ok({
        version: release.version,
        body: release.body,
        published_at: release.published_at,
        package: {
          url: release.package_url ?? `${origin}/api/mobile/desktop/packages/${packageName(release)}`,
          size: release.size,
          signature: release.signature,
        },
      })
    },
    { public: true },
  )

  api.get(
    '/api/mobile/desktop/packages/:name',
    async ({ state, params, res }) => {
      const release = updates(state).release
      if (!release || params.name !== packageName(release)) return fail(404, '更新包不存在')
      const headers: Record<string, string | number> = { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-store' }
      if (release.content_length) headers['Content-Length'] = release.served.length
      res.writeHead(200, headers)
      // In slow pieces, so a progress display has something to show.
      const pieces = release.slow ? 8 : 1
      const step = Math.ceil(release.served.length / pieces)
      for (let at = 0; at < release.served.length; at += step) {
        res.write(release.served.subarray(at, at + step))
        if (release.slow) await sleep(150)
      }
      res.end()
      return { handled: true }
    },
    { public: true },
  )

  control.post('/__control/updates', ({ state, body }) => {
    const b = (body ?? {}) as Record<string, unknown>
    if (typeof b.version !== 'string' || !b.version) return { status: 400, body: { error: 'version is required' } }
    if (b.tamper !== undefined && !TAMPERS.includes(b.tamper as Tamper)) {
      return { status: 400, body: { error: `tamper is one of ${TAMPERS.join(', ')}` } }
    }
    if (b.size !== undefined && !(Number.isInteger(b.size) && (b.size as number) > 0)) {
      return { status: 400, body: { error: 'size must be a positive integer' } }
    }
    try {
      return { status: 200, body: publish(state, b as unknown as PublishRequest) }
    } catch (error) {
      return { status: 400, body: { error: error instanceof Error ? error.message : String(error) } }
    }
  })
  control.delete('/__control/updates', ({ state }) => {
    updates(state).release = null
    return { status: 200, body: { ok: true } }
  })

  control.post('/__control/release-notes', ({ state, body }) => {
    const b = (body ?? {}) as Record<string, unknown>
    const platform = typeof b.platform === 'string' ? b.platform : 'macos'
    if (b.remove === true) {
      delete updates(state).notes[platform]
      return { status: 200, body: { ok: true } }
    }
    if (typeof b.version !== 'string' || typeof b.changelog !== 'string') {
      return { status: 400, body: { error: 'version and changelog are required' } }
    }
    updates(state).notes[platform] = { version: b.version, changelog: b.changelog }
    return { status: 200, body: { ok: true } }
  })
}
