// Not part of `make bench`: where a keystroke's time goes in the desktop shell. Opens the editor page
// on a chapter in the real shell, then types while `perf record` samples the shell's web processes,
// and prints the share of each library and the hottest symbols. EXTRA_CSS adds a style sheet.
// Run (as a user allowed to use perf): npx tsx bench/profileKeystrokeWebkit.ts [chapter chars] [keys]
// PERF_OUT=none types and prints the figures without perf (for comparing the shell's settings).
import { spawn, spawnSync } from 'node:child_process'
import { makeChapter } from './chapter'
import { installKeystrokeProbe, median, quantile, typeMeasured, TYPED_TEXT, webkitEditorPage } from './editorPage'

const CHARS = Number(process.argv[2] ?? 50_000)
const KEYS = Number(process.argv[3] ?? 300)
const OUT = process.env.PERF_OUT ?? '/tmp/quillora-keystroke.perf.data'

/** The web processes started under this one (the driver starts the shell, the shell its web processes). */
function webProcesses(): number[] {
  const rows = spawnSync('ps', ['-e', '-o', 'pid=,ppid=,comm='], { encoding: 'utf8' }).stdout.trim().split('\n')
  const children = new Map<number, Array<{ pid: number; comm: string }>>()
  for (const row of rows) {
    const [pid, ppid, comm] = row.trim().split(/\s+/)
    const list = children.get(Number(ppid)) ?? []
    list.push({ pid: Number(pid), comm: comm ?? '' })
    children.set(Number(ppid), list)
  }
  const found: number[] = []
  const walk = (pid: number) => {
    for (const c of children.get(pid) ?? []) {
      if (c.comm.startsWith('WebKitWebProces')) found.push(c.pid)
      walk(c.pid)
    }
  }
  walk(process.pid)
  return found
}

const page = await webkitEditorPage()
try {
  await page.open(makeChapter(CHARS))
  await page.run(installKeystrokeProbe(process.env.EXTRA_CSS ?? ''))
  for (let i = 0; i < 30; i++) await typeMeasured(page, TYPED_TEXT[i % TYPED_TEXT.length]!, i + 1)
  const pids = webProcesses()
  if (!pids.length) throw new Error('no web process found under this one')
  const perf = OUT === 'none' ? null : spawn('perf', ['record', '-F', '2000', '-g', '-o', OUT, '-p', pids.join(',')], { stdio: 'ignore' })
  if (perf) await new Promise((r) => setTimeout(r, 500))
  for (let i = 30; i < 30 + KEYS; i++) await typeMeasured(page, TYPED_TEXT[i % TYPED_TEXT.length]!, i + 1)
  perf?.kill('SIGINT')
  if (perf) await new Promise((r) => perf.once('exit', r))
  const samples = (await page.run<number[]>('return window.__ks.samples')).slice(30)
  const script = (await page.run<number[]>('return window.__ks.scriptSamples')).slice(30)
  console.log(`frame median ${median(samples).toFixed(2)} p95 ${quantile(samples, 0.95).toFixed(2)} ms; script median ${median(script).toFixed(2)} p95 ${quantile(script, 0.95).toFixed(2)} ms`)
} finally {
  await page.close()
}
if (OUT === 'none') process.exit(0)
const report = (args: string[]) => spawnSync('perf', ['report', '-i', OUT, '--stdio', '--no-children', ...args], { encoding: 'utf8', maxBuffer: 64 << 20 }).stdout
console.log(report(['--sort', 'dso']).split('\n').filter((l) => /%/.test(l)).slice(0, 12).join('\n'))
console.log(report(['--sort', 'dso,sym', '-g', 'none']).split('\n').filter((l) => /%/.test(l)).slice(0, 40).join('\n'))
