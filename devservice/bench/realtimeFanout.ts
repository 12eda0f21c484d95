// realtime_fanout_ms: the stand-in in a process of its own, 200 authorised sockets on one room
// channel, 50 cheers sent through the HTTP API 20 ms apart; p95 of request-to-receipt per socket.
import { spawn } from 'node:child_process'
import { createServer } from 'node:net'
import { performance } from 'node:perf_hooks'
import { fileURLToPath } from 'node:url'
import WebSocket from 'ws'
import { CHEERS_PER_WINDOW } from '../src/routes/rooms.js'

const CLIENTS = 200
const CHEERS = 50
const SPACING_MS = 20
/** Seeded users the cheers come from. */
const SEEDED_MEMBERS = [1, 2, 31, 32, 33, 34]
const ROOT = fileURLToPath(new URL('../..', import.meta.url))

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const probe = createServer()
    probe.once('error', reject)
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number }
      probe.close(() => resolve(port))
    })
  })
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms))

async function main(): Promise<void> {
  const port = await freePort()
  const origin = `http://127.0.0.1:${port}`
  const child = spawn(process.execPath, ['--import', 'tsx', 'devservice/src/main.ts'], {
    cwd: ROOT,
    env: { ...process.env, QUILLORA_DEVSERVICE_PORT: String(port), QUILLORA_WEB_ROOT: '' },
    stdio: ['ignore', 'pipe', 'inherit'],
  })
  // The stand-in never outlives the benchmark, also when it is stopped from outside.
  const stop = () => child.kill('SIGTERM')
  process.once('exit', stop)
  for (const signal of ['SIGINT', 'SIGTERM'] as const) process.once(signal, () => process.exit(1))
  try {
    await new Promise<void>((resolve, reject) => {
      child.stdout!.on('data', (chunk: Buffer) => {
        if (chunk.toString().includes('listening on')) resolve()
      })
      child.once('exit', (code) => reject(new Error(`the stand-in ended with ${code}`)))
    })
    const control = async (path: string, body: unknown) =>
      (await (await fetch(origin + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) })).json()) as any
    const { key } = (await (await fetch(`${origin}/__control/realtime`)).json()) as { key: string }
    // A member's cheers are limited per window, so the cheers come from as many members as they need.
    const members = Math.ceil(CHEERS / CHEERS_PER_WINDOW)
    const tokens: string[] = []
    for (const userId of SEEDED_MEMBERS.slice(0, members)) {
      const { token: memberToken } = await control('/__control/token', { userId })
      if (!memberToken) throw new Error(`no seeded user ${userId}`)
      tokens.push(memberToken)
    }
    const token = tokens[0]!
    const api = (path: string, body?: unknown, as = token) =>
      fetch(origin + path, {
        method: 'POST',
        headers: { Authorization: `Bearer ${as}`, 'Content-Type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
      })
    for (const member of tokens) {
      const joined = await api('/api/mobile/rooms/1/join', undefined, member)
      if (!joined.ok) throw new Error(`a member could not join the room: ${joined.status}`)
    }
    const channel = 'private-room.1'

    const sentAt = new Map<string, number>()
    const latencies: number[] = []
    let received = 0
    const sockets = await Promise.all(
      Array.from({ length: CLIENTS }, async () => {
        const ws = new WebSocket(`ws://127.0.0.1:${port}/app/${key}?protocol=7&client=bench&version=1`)
        const socketId = await new Promise<string>((resolve, reject) => {
          ws.once('error', reject)
          ws.once('message', (raw) => resolve(JSON.parse(JSON.parse(raw.toString()).data).socket_id))
        })
        const auth = (await (
          await fetch(`${origin}/broadcasting/auth`, {
            method: 'POST',
            headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/x-www-form-urlencoded' },
            body: `socket_id=${socketId}&channel_name=${channel}`,
          })
        ).json()) as { auth: string }
        await new Promise<void>((resolve) => {
          ws.on('message', (raw) => {
            const frame = JSON.parse(raw.toString()) as { event: string; data: string }
            if (frame.event === 'pusher_internal:subscription_succeeded') resolve()
            if (frame.event === 'cheer.sent') {
              const at = sentAt.get(JSON.parse(frame.data).message)
              if (at !== undefined) latencies.push(performance.now() - at)
              received++
            }
          })
          ws.send(JSON.stringify({ event: 'pusher:subscribe', data: { channel, auth: auth.auth } }))
        })
        return ws
      }),
    )

    const answers: Promise<Response>[] = []
    for (let i = 0; i < CHEERS; i++) {
      const message = `冲${i}`
      sentAt.set(message, performance.now())
      answers.push(api('/api/mobile/rooms/1/cheer', { message }, tokens[i % members]))
      await sleep(SPACING_MS)
    }
    const refused = (await Promise.all(answers)).filter((answer) => !answer.ok)
    if (refused.length) throw new Error(`${refused.length} cheers were refused (${refused[0]!.status})`)
    const deadline = performance.now() + 10_000
    while (received < CLIENTS * CHEERS && performance.now() < deadline) await sleep(10)
    for (const ws of sockets) ws.terminate()
    if (received < CLIENTS * CHEERS) throw new Error(`only ${received} of ${CLIENTS * CHEERS} cheers arrived`)
    latencies.sort((a, b) => a - b)
    const p95 = latencies[Math.ceil(latencies.length * 0.95) - 1]!
    if (process.env.BENCH_DETAIL) console.error(`p50 ${latencies[Math.floor(latencies.length / 2)]!.toFixed(1)} max ${latencies.at(-1)!.toFixed(1)}`)
    console.log(`BENCH realtime_fanout_ms ${p95.toFixed(1)} ms clients=${CLIENTS}`)
  } finally {
    child.kill('SIGTERM')
  }
}

await main()
