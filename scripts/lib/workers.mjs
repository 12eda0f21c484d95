// How many test processes of each kind run side by side on this machine: chosen from the cores this
// process may use (taskset counts) and the memory, each overridable by its variable.
//
//   node scripts/lib/workers.mjs e2e|lane|gui    prints the count
//   import { workerCount } from '.../scripts/lib/workers.mjs'
import { availableParallelism, totalmem } from 'node:os'
import { fileURLToPath } from 'node:url'

const GIB = 1024 ** 3

/**
 * - e2e: a file holds a stand-in and a headless Chromium; one core is left to the stand-ins and the
 *   runner, but never fewer than two, so a two-core machine still overlaps one file's waits with
 *   another's work.
 * - lane: a file holds a whole shell (web, network and GL processes) and its driver.
 * - gui: a test holds a display, a window manager and a shell.
 */
export const WORKER_KINDS = {
  e2e: { variable: 'QUILLORA_E2E_WORKERS', min: 2, max: 6, fromCores: (n) => n - 1, gibEach: 1.5 },
  lane: { variable: 'QUILLORA_LANE_WORKERS', min: 1, max: 3, fromCores: (n) => Math.floor(n / 2), gibEach: 2 },
  gui: { variable: 'GUI_TEST_JOBS', min: 1, max: 3, fromCores: (n) => Math.floor(n / 2), gibEach: 1.5 },
}

export function workerCount(kind, env = process.env, cores = availableParallelism(), memory = totalmem()) {
  const rule = WORKER_KINDS[kind]
  if (!rule) throw new Error(`unknown worker kind ${kind}`)
  const set = Number(env[rule.variable])
  if (Number.isInteger(set) && set > 0) return set
  const byMemory = Math.max(1, Math.floor(memory / GIB / rule.gibEach))
  return Math.max(1, Math.min(rule.max, byMemory, Math.max(rule.min, rule.fromCores(cores))))
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const kind = process.argv[2]
  if (!kind || !WORKER_KINDS[kind]) {
    console.error(`usage: node scripts/lib/workers.mjs ${Object.keys(WORKER_KINDS).join('|')}`)
    process.exit(2)
  }
  console.log(workerCount(kind))
}
