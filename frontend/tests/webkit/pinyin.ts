/**
 * A real pinyin input method on a lane's display: Debian's ibus with the libpinyin engine, the way
 * an author's desktop has it, typed into with xdotool (key presses the X server delivers to the
 * focused window, so they pass through GTK's input-method module like an author's).
 *
 *   useLane(take, prepare, { beforeShell: startPinyin(ENTRY_ROWS) })
 *   await typeKeys(lane.env, ['nihao', press('space')])   // 你好
 *
 * `startPinyin` runs before the shell starts: it starts the daemon on the lane's own session bus
 * and an address in the lane's home, with the engine's settings in that home (first candidate on
 * space, nothing learnt from earlier input, no cloud or extra candidates), confirms that the engine
 * is the one in use, and types the given rows into a plain GTK entry on the same display first, so
 * a row failing in the editor fails there and not in the set-up. The shell is then started with
 * GTK_IM_MODULE=ibus.
 */
import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'
import { eventually, stop, withTimeout } from './harness'

/** Text typed as it is, or one key by its X name (space, BackSpace, Escape, Return, comma). */
export type Step = string | { key: string }
export const press = (key: string): Step => ({ key })

/** Keys an author types and what the input method commits for them. */
export interface ImeRow {
  name: string
  steps: Step[]
  commits: string
}

const ENGINE = 'libpinyin'
const ENTRY_PROGRAM = fileURLToPath(new URL('./gtkEntry.py', import.meta.url))
// Debian's python3-gi belongs to the system's interpreter, whatever else PATH brings first.
const SYSTEM_PYTHON = '/usr/bin/python3'

/**
 * The engine's settings, in GLib's key-file form: the candidate order must not move with what was
 * typed before (the lane types the same syllables again), and nothing beyond the dictionary's own
 * phrases may come first.
 */
const ENGINE_SETTINGS = `[com/github/libpinyin/ibus-libpinyin/libpinyin]
dynamic-adjust=false
remember-every-input=false
auto-commit=false
fuzzy-pinyin=false
init-chinese=true
init-full=false
init-full-punct=true
init-simplified-chinese=true
emoji-candidate=false
english-candidate=false
suggestion-candidate=false
enable-cloud-input=false
lua-extension=false
english-input-mode=false
table-input-mode=false
use-custom-table=false
`

function run(command: string, args: string[], env: NodeJS.ProcessEnv): Promise<string> {
  return new Promise((resolve, reject) => {
    execFile(command, args, { env, timeout: 30_000 }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${command} ${args.join(' ')}: ${stderr.trim() || error.message}`))
      else resolve(stdout)
    })
  })
}

/** Types the steps with xdotool on the lane's display, into whatever window has the keyboard. */
export async function typeKeys(env: NodeJS.ProcessEnv, steps: Step[]): Promise<void> {
  for (const step of steps) {
    if (typeof step === 'string') await run('xdotool', ['type', '--delay', '30', step], env)
    else await run('xdotool', ['key', step.key], env)
  }
}

/**
 * Ends the daemon with the engine and services it started (its process group), and returns once
 * none is left: the engine writes its user data into the lane's home as it ends, which is removed next.
 */
async function stopGroup(leader: ChildProcess): Promise<void> {
  const group = -leader.pid!
  const alive = () => {
    try {
      process.kill(group, 0)
      return true
    } catch {
      return false
    }
  }
  const signal = (name: NodeJS.Signals) => {
    try {
      process.kill(group, name)
    } catch {
      /* gone already */
    }
  }
  signal('SIGTERM')
  for (const deadline = Date.now() + 5_000; alive(); ) {
    if (Date.now() > deadline) signal('SIGKILL')
    await new Promise((r) => setTimeout(r, 50))
  }
}

type EntryReport = { focus?: boolean; cleared?: true; text?: string; preedit?: string }

/** Types each row into a fresh GTK entry's text and waits until it holds exactly what the row commits. */
async function proveOnEntry(env: NodeJS.ProcessEnv, rows: ImeRow[]): Promise<void> {
  const entry = spawn(SYSTEM_PYTHON, [ENTRY_PROGRAM], { stdio: ['pipe', 'pipe', 'pipe'], env: { ...env, GTK_IM_MODULE: 'ibus' } })
  let errors = ''
  entry.stderr!.on('data', (chunk: Buffer) => (errors = (errors + chunk.toString()).slice(-4000)))
  const waiters = new Set<{ test: (r: EntryReport) => boolean; resolve: (r: EntryReport) => void }>()
  let last: EntryReport = {}
  let keyboardLost = false
  createInterface({ input: entry.stdout! }).on('line', (line) => {
    const report = JSON.parse(line) as EntryReport
    if ('text' in report) last = report
    if (report.focus === false) keyboardLost = true
    for (const w of waiters) if (w.test(report)) (waiters.delete(w), w.resolve(report))
  })
  const ended = new Promise<never>((_, reject) => entry.once('exit', () => reject(new Error(`the GTK entry ended: ${errors.trim()}`))))
  ended.catch(() => undefined)
  const next = (what: string, test: (r: EntryReport) => boolean) => {
    const seen = withTimeout(Promise.race([new Promise<EntryReport>((resolve) => waiters.add({ test, resolve })), ended]), what)
    seen.catch(() => undefined)
    return seen
  }
  const clear = async () => {
    const cleared = next('the GTK entry to empty', (r) => r.cleared === true)
    entry.stdin!.write('clear\n')
    await cleared
  }
  try {
    await next('the GTK entry to have the keyboard', (r) => r.focus === true)
    // The module's input context reaches the daemon a moment after the entry has the keyboard, and
    // the window manager may hand the keyboard over again as the window maps: keys typed before then
    // go in as plain letters. A letter that opens a composition shows the input method holds the entry.
    for (let attempt = 1; ; attempt++) {
      await clear()
      keyboardLost = false
      const answer = next('the letter a in the GTK entry', (r) => !!r.preedit || !!r.text)
      await typeKeys(env, ['a'])
      if ((await answer).preedit) {
        const cancelled = next('the composition cancelled in the GTK entry', (r) => r.text === '' && r.preedit === '')
        await typeKeys(env, [press('Escape')])
        await cancelled
        break
      }
      if (attempt === 5) throw new Error('set-up: the input method never composed in a plain GTK entry')
    }
    for (const row of rows) {
      await clear()
      const done = next(`"${row.commits}" in the GTK entry`, (r) => r.text === row.commits && r.preedit === '')
      await typeKeys(env, row.steps)
      await done.catch(() => {
        throw new Error(
          `set-up: the input method left ${JSON.stringify(last.text)} (composing ${JSON.stringify(last.preedit)}) ` +
            `in a plain GTK entry for "${row.name}", not ${JSON.stringify(row.commits)}` +
            (keyboardLost ? ' (the entry lost the keyboard meanwhile)' : ''),
        )
      })
    }
  } finally {
    entry.stdin!.end()
    await stop(entry)
  }
}

/**
 * A `beforeShell` for the lane: the input method up, its engine confirmed and proven on a GTK entry
 * with the rows given; the shell that follows composes through it.
 */
export function startPinyin(entryRows: ImeRow[]): (env: NodeJS.ProcessEnv) => Promise<() => Promise<void>> {
  return async (env) => {
    const settings = join(env.XDG_CONFIG_HOME!, 'glib-2.0', 'settings')
    mkdirSync(settings, { recursive: true })
    writeFileSync(join(settings, 'keyfile'), ENGINE_SETTINGS)
    // The daemon's own socket in the lane's home: no address file shared with another display.
    env.IBUS_ADDRESS = `unix:path=${join(env.XDG_RUNTIME_DIR!, 'ibus')}`
    let output = ''
    const daemon = spawn(
      'ibus-daemon',
      // No panel (the lane reads candidates from nothing but the text), the in-memory config service
      // (the engine waits for one), and the engines read from their component files each time.
      ['--panel=disable', '--emoji-extension=disable', '--config=/usr/libexec/ibus-memconf', '--cache=none', `--address=${env.IBUS_ADDRESS}`],
      // The engine the daemon starts reads its settings through GLib's key-file backend in the lane's home.
      { stdio: ['ignore', 'pipe', 'pipe'], env: { ...env, GSETTINGS_BACKEND: 'keyfile' }, detached: true },
    )
    const keep = (chunk: Buffer) => (output = (output + chunk.toString()).slice(-8000))
    daemon.stdout!.on('data', keep)
    daemon.stderr!.on('data', keep)
    const close = () => stopGroup(daemon)
    try {
      await eventually(`ibus to answer with the ${ENGINE} engine set`, async () => {
        if (daemon.exitCode !== null) throw new Error(`ibus-daemon ended: ${output.trim()}`)
        if ((await run('ibus', ['engine'], env).catch(() => '')).trim() === ENGINE) return true
        await run('ibus', ['engine', ENGINE], env).catch(() => undefined)
        return false
      })
      await proveOnEntry(env, entryRows)
    } catch (error) {
      await close()
      throw error
    }
    env.GTK_IM_MODULE = 'ibus'
    return close
  }
}
