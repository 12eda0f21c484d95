import { spawnSync } from 'node:child_process'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { newShellSession, SHELL_BINARY, startDriverServer, startSession, type Session } from './harness'

// Only a shell started with --automation may be driven. Without it the driver's new-session request
// either never gets an answer or is refused; the check is that no session opens, well past the half
// second one takes to open (the editor suite opens one the ordinary way).

let session: Session
let server: Awaited<ReturnType<typeof startDriverServer>>

beforeAll(async () => {
  session = await startSession()
  server = await startDriverServer(session.env)
})
afterAll(async () => {
  server?.process.kill('SIGTERM')
  await session?.close()
})

it('a shell started without --automation refuses a WebDriver session', async () => {
  // The driver adds --automation when the argument list is empty; give it one without.
  const attempt = newShellSession(server.url, SHELL_BINARY, ['--'])
  const outcome = await Promise.race([
    attempt.then(() => 'opened', (error: Error) => `failed: ${error.message}`),
    new Promise<string>((resolve) => setTimeout(() => resolve('no session'), 4_000)),
  ])
  const shells = spawnSync('pgrep', ['-P', String(server.process.pid), '-f', SHELL_BINARY], { encoding: 'utf8' }).stdout.trim()
  for (const pid of shells.split(/\s+/).filter(Boolean)) process.kill(Number(pid), 'SIGTERM')
  attempt.then((driver) => driver.quit()).catch(() => undefined)
  if (outcome !== 'no session') expect(outcome).toMatch(/^failed: .*(capabilities|session not created)/i)
})
