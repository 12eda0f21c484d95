import { spawnSync } from 'node:child_process'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { newShellSession, SHELL_BINARY, startDriverServer, startSession, type Session } from './harness'

// Only a shell started with --automation may be driven. Without it the driver's new-session request
// never gets an answer, so the check is that it has none while the shell runs, well past the half
// second a session takes to open.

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
  attempt.catch(() => undefined)
  expect(outcome).toBe('no session')
  expect(shells, 'the shell runs meanwhile').not.toBe('')
})
