import { spawnSync } from 'node:child_process'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { eventually, newShellSession, SHELL_BINARY, startDriverServer, startSession, type Session } from './harness'

// Only a shell started with --automation may be driven. Without it the driver's new-session request
// either never gets an answer or is refused; the check is that no session opens, well past the half
// second one takes to open (the editor suite opens one the ordinary way).

/**
 * That no session opens has no event to end on. The window for it starts once the shell shows its
 * main window, so a busy machine, which slows the shell's start as much as a session's, cannot
 * shorten it.
 */
const NO_SESSION_MS = 3_000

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
  const shellsOfDriver = () => spawnSync('pgrep', ['-P', String(server.process.pid), '-f', SHELL_BINARY], { encoding: 'utf8' }).stdout.trim()
  let answered = false
  const answer = attempt.then(
    () => 'opened',
    (error: Error) => `failed: ${error.message}`,
  ).finally(() => (answered = true))
  const started = (async () => {
    const pid = await eventually('the shell started by the driver', () => answered || shellsOfDriver())
    if (pid !== true) {
      await eventually('the shell showing its window', () =>
        answered || spawnSync('xdotool', ['search', '--onlyvisible', '--pid', pid.split(/\s+/)[0]!], { encoding: 'utf8', env: session.env }).stdout.trim())
    }
    await new Promise((resolve) => setTimeout(resolve, NO_SESSION_MS))
    return 'no session'
  })()
  const outcome = await Promise.race([answer, started])
  const shells = shellsOfDriver()
  for (const pid of shells.split(/\s+/).filter(Boolean)) process.kill(Number(pid), 'SIGTERM')
  attempt.then((driver) => driver.quit()).catch(() => undefined)
  if (outcome !== 'no session') expect(outcome).toMatch(/^failed: .*(capabilities|session not created)/i)
})
