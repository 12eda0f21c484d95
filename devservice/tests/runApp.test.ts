import { spawn, type ChildProcess } from 'node:child_process'
import { createServer, connect, type Server } from 'node:net'
import { fileURLToPath } from 'node:url'
import { afterEach, describe, expect, it } from 'vitest'

// The scripts behind `make run`, run for real: a stand-in process and the shell script around it.
const ROOT = fileURLToPath(new URL('../..', import.meta.url))
// Starting node with its TypeScript loader takes seconds on a busy machine.
const PROCESS_TIMEOUT = 60_000

interface Run {
  child: ChildProcess
  out: () => string
  err: () => string
  exited: Promise<number | null>
  /** Resolves once stdout holds a match. */
  waitForOutput(pattern: RegExp): Promise<RegExpMatchArray>
}

function run(command: string, args: string[], env: Record<string, string>): Run {
  const { DISPLAY: _display, ...rest } = process.env
  const child = spawn(command, args, { cwd: ROOT, env: { ...rest, ...env }, stdio: ['ignore', 'pipe', 'pipe'] })
  let out = ''
  let err = ''
  const waiters: (() => void)[] = []
  child.stdout!.on('data', (chunk: Buffer) => {
    out += chunk.toString()
    waiters.forEach((w) => w())
  })
  child.stderr!.on('data', (chunk: Buffer) => (err += chunk.toString()))
  const exited = new Promise<number | null>((resolve) => child.on('exit', (code) => resolve(code)))
  return {
    child,
    out: () => out,
    err: () => err,
    exited,
    waitForOutput: (pattern) =>
      new Promise((resolve, reject) => {
        const check = () => {
          const m = out.match(pattern)
          if (m) resolve(m)
        }
        waiters.push(check)
        check()
        void exited.then(() => reject(new Error(`exited before ${pattern}: ${out}${err}`)))
      }),
  }
}

async function listening(): Promise<{ server: Server; port: number }> {
  const server = createServer()
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  return { server, port: (server.address() as { port: number }).port }
}

async function freePort(): Promise<number> {
  const { server, port } = await listening()
  await new Promise((resolve) => server.close(resolve))
  return port
}

function accepts(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1')
    socket.once('connect', () => (socket.destroy(), resolve(true)))
    socket.once('error', () => resolve(false))
  })
}

const cleanups: (() => void)[] = []
afterEach(() => cleanups.splice(0).forEach((c) => c()))

describe('running the app', () => {
  it('refuses a taken port in one line, from the script and from the stand-in itself', { timeout: PROCESS_TIMEOUT }, async () => {
    const { server, port } = await listening()
    cleanups.push(() => server.close())
    const env = { QUILLORA_DEVSERVICE_PORT: String(port) }
    for (const [command, args] of [
      ['bash', ['scripts/run-app']],
      ['node', ['--import', 'tsx', 'devservice/src/main.ts']],
    ] as const) {
      const r = run(command, [...args], env)
      expect(await r.exited).toBe(1)
      expect(r.out()).toBe('')
      const lines = r.err().trimEnd().split('\n')
      expect(lines).toHaveLength(1)
      expect(lines[0]).toContain(String(port))
      expect(lines[0]).toMatch(/already in use/)
    }
  })

  it('prints the text-message code on its console, and the stand-in ends with the script', { timeout: PROCESS_TIMEOUT }, async () => {
    const port = await freePort()
    const r = run('bash', ['scripts/run-app'], { QUILLORA_DEVSERVICE_PORT: String(port) })
    cleanups.push(() => r.child.kill('SIGKILL'))
    await r.waitForOutput(/No display: open http:\/\/127\.0\.0\.1:(\d+)\//)

    const base = `http://127.0.0.1:${port}`
    const post = (path: string, body: unknown) =>
      fetch(base + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })
    const { key } = (await (await post('/api/v1/verificationCodes', { phone: '13800138000' })).json()) as { key: string }
    const [, code] = await r.waitForOutput(/text message to 13800138000: 验证码 (\d{4})/)
    const signIn = await post('/api/v1/authorizations/sms', { verification_key: key, verification_code: code })
    expect(signIn.status).toBe(200)

    r.child.kill('SIGTERM')
    expect(await r.exited).not.toBe(0)
    // The service process itself is gone, not only the script that started it.
    await expect(accepts(port)).resolves.toBe(false)
  })
})
