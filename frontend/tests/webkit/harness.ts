/**
 * The WebKitGTK lane: the real shell (build/desktop/quillora) driven over WebDriver.
 *
 * One `startLane()` per test file brings up, all on free ports and private folders:
 *   - a display of its own (Xvfb -displayfd, openbox, a session bus), so files run side by side;
 *   - the stand-in service, with the shell's page pointed at it the way the Chromium harness does;
 *   - one WebKitWebDriver (it serves one session), which starts the shell with --automation.
 *
 * A page's main-road test then reads like the Chromium one, with selenium-webdriver's API:
 *   const lane = await startLane()
 *   await lane.signIn()                         // a session for a seeded user, no UI
 *   await lane.open('#/editor/1/101')           // a full load of a route
 *   await lane.driver.findElement(By.css('.ProseMirror'))
 *   const shot = await lane.screenshot('editor-light')   // build/e2e-artifacts/webkit-editor-light.png
 *   expect(blankInk(shot, rects)).toEqual([])   // every rectangle has something painted in it
 *   await lane.close()
 */
import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import type { Readable } from 'node:stream'
import { fileURLToPath } from 'node:url'
import { Builder, By, until, type WebDriver, type WebElement } from 'selenium-webdriver'
import { startDevService, type DevService } from '../../../devservice/src/server'
import { controlClient } from '../e2e/harness'
import { decodePng, type DecodedPng } from '../e2e/share/decodePng'

export { By, Key, until } from 'selenium-webdriver'

export const SHELL_BINARY = fileURLToPath(new URL('../../../build/desktop/quillora', import.meta.url))
export const ARTIFACTS_DIR = fileURLToPath(new URL('../../../build/e2e-artifacts', import.meta.url))
export const APP_ORIGIN = 'quillora://localhost'
/** The shell's version, as its build declares it. */
export const SHELL_VERSION = /project\(quillora VERSION ([\d.]+)/.exec(
  readFileSync(fileURLToPath(new URL('../../../desktop/CMakeLists.txt', import.meta.url)), 'utf8'),
)![1]!
/** How long a wait for the page lasts: generous, the lane shares the machine with other suites. */
const WAIT_MS = 30_000
/** The name the shell gives its WebDriver sessions. */
const BROWSER_NAME = 'quillora'

export interface Rect {
  x: number
  y: number
  width: number
  height: number
}

export interface Lane {
  driver: WebDriver
  service: DevService
  /** The stand-in's origin, for control calls and the service's side of a check. */
  origin: string
  /** A full load of a route of the app, e.g. "#/workspace". */
  open(hash?: string): Promise<void>
  /** Stores a session for a seeded user; the next open starts signed in. */
  signIn(userId?: number): Promise<void>
  /** Sets the theme the app starts with on the next open. */
  setTheme(theme: 'light' | 'dark'): Promise<void>
  control<T = unknown>(path: string, body?: unknown, method?: string): Promise<T>
  /** Waits for an element and returns it. */
  find(css: string, timeout?: number): Promise<WebElement>
  /** Waits until the script's value is truthy and returns it. */
  waitFor<T>(script: string | ((...args: never[]) => T), timeout?: number, ...args: unknown[]): Promise<T>
  /** Resolves after two animation frames: what changed before has been painted. */
  nextFrames(): Promise<void>
  /** The view as painted, saved as build/e2e-artifacts/webkit-<name>.png when named. */
  screenshot(name?: string): Promise<DecodedPng>
  close(): Promise<void>
}

function readLine(stream: Readable, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = ''
    const onData = (chunk: Buffer) => {
      text += chunk.toString()
      const end = text.indexOf('\n')
      if (end >= 0) {
        stream.off('data', onData)
        stream.destroy()
        resolve(text.slice(0, end).trim())
      }
    }
    stream.on('data', onData)
    stream.once('end', () => reject(new Error(`${what} did not start`)))
  })
}

/** Starts a server that reports its display or address on descriptor 3. */
async function startReporting(command: string, args: string[], env?: NodeJS.ProcessEnv): Promise<[ChildProcess, string]> {
  const child = spawn(command, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe'], env })
  const line = await readLine(child.stdio[3] as Readable, command)
  return [child, line]
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.unref()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number }
      server.close(() => resolve(port))
    })
  })
}

function stop(child: ChildProcess | undefined): Promise<void> {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve()
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill('SIGKILL'), 5_000)
    child.once('exit', () => {
      clearTimeout(timer)
      resolve()
    })
    child.kill('SIGTERM')
  })
}

/** A display of its own with a window manager and a session bus, and a private home for the shell. */
export interface Session {
  env: NodeJS.ProcessEnv
  close(): Promise<void>
}

export async function startSession(): Promise<Session> {
  const home = mkdtempSync(join(tmpdir(), 'quillora-webkit-'))
  const children: ChildProcess[] = []
  try {
    const [xvfb, display] = await startReporting('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'])
    children.push(xvfb)
    const [bus, busAddress] = await startReporting('dbus-daemon', ['--session', '--nofork', '--print-address=3'])
    children.push(bus)
    const env: NodeJS.ProcessEnv = {}
    for (const [k, v] of Object.entries(process.env)) if (!/^(XDG_|WAYLAND|DBUS_SESSION)/.test(k)) env[k] = v
    for (const sub of ['data', 'cache', 'config', 'runtime']) mkdirSync(join(home, sub), { recursive: true, mode: 0o700 })
    Object.assign(env, {
      DISPLAY: `:${display}`,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_RUNTIME_DIR: join(home, 'runtime'),
      DBUS_SESSION_BUS_ADDRESS: busAddress,
      NO_AT_BRIDGE: '1',
      GDK_BACKEND: 'x11',
    })
    children.push(spawn('openbox', ['--sm-disable'], { stdio: 'ignore', env }))
    return {
      env,
      async close() {
        for (const child of children.reverse()) await stop(child)
        rmSync(home, { recursive: true, force: true })
      },
    }
  } catch (error) {
    for (const child of children.reverse()) await stop(child)
    rmSync(home, { recursive: true, force: true })
    throw error
  }
}

/** Starts WebKitWebDriver on a free port; it runs the shell when a session is asked for. */
export async function startDriverServer(env: NodeJS.ProcessEnv): Promise<{ url: string; process: ChildProcess }> {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort()
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'], env })
    const url = `http://127.0.0.1:${port}`
    const up = await waitUntilListening(url, child)
    if (up) return { url, process: child }
    await stop(child)
    if (attempt >= 2) throw new Error('WebKitWebDriver did not start')
  }
}

async function waitUntilListening(url: string, child: ChildProcess): Promise<boolean> {
  for (let i = 0; i < 100; i++) {
    if (child.exitCode !== null) return false
    try {
      const res = await fetch(`${url}/status`)
      if (res.ok) return true
    } catch {
      /* not listening yet */
    }
    await new Promise((r) => setTimeout(r, 50))
  }
  return false
}

/** Opens a WebDriver session on the shell; the driver starts `binary --automation`. */
export function newShellSession(serverUrl: string, binary = SHELL_BINARY, args = ['--automation']): Promise<WebDriver> {
  return new Builder()
    .usingServer(serverUrl)
    .withCapabilities({
      browserName: BROWSER_NAME,
      'webkitgtk:browserOptions': { binary, args },
    })
    .build()
}

export async function startLane(): Promise<Lane> {
  if (!existsSync(SHELL_BINARY)) throw new Error(`${SHELL_BINARY} is missing: make build-desktop`)
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  const session = await startSession()
  const service = await startDevService({ port: 0, webRoot: null })
  const origin = service.origin
  let server: Awaited<ReturnType<typeof startDriverServer>> | undefined
  let driver: WebDriver
  try {
    server = await startDriverServer(session.env)
    driver = await newShellSession(server.url)
  } catch (error) {
    await stop(server?.process)
    await service.close()
    await session.close()
    throw error
  }
  await driver.manage().setTimeouts({ script: 30_000, pageLoad: 30_000 })

  const control = controlClient(origin)

  const setItems = (items: Record<string, string>) =>
    driver.executeScript((entries: Record<string, string>) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
    }, items)

  // The build's own API base is the stand-in's default port; point the app at this instance instead.
  // The layout's own start-up jobs (release notes of this version, the update check against the
  // real feed) count as done, so their dialog and toasts never sit over a page under test.
  await setItems({
    quillora_api_base: origin,
    quillora_last_seen_version: SHELL_VERSION,
    quillora_update_last_check: String(Date.now()),
  })

  async function open(hash = '#/'): Promise<void> {
    // Through a blank page, so a change of hash alone is a fresh load too.
    await driver.get('about:blank')
    await driver.get(`${APP_ORIGIN}/index.html${hash}`)
  }

  async function waitFor<T>(script: string | ((...args: never[]) => T), timeout = WAIT_MS, ...args: unknown[]): Promise<T> {
    const body = typeof script === 'string' ? `return (${script})` : script
    const probe = async () => {
      try {
        return (await driver.executeScript(body, ...args)) || false
      } catch (error) {
        // The page went away under the script (a navigation): ask the next one.
        if (error instanceof Error && /NoSuchFrame|unload|JavascriptError/.test(`${error.name} ${error.message}`)) return false
        throw error
      }
    }
    return (await driver.wait(probe, timeout)) as T
  }

  return {
    driver,
    service,
    origin,
    open,
    control,
    waitFor,
    async signIn(userId = 1) {
      const { token, user } = await control<{ token: string; user: unknown }>('/__control/token', { userId })
      await setItems({ quillora_token: token, quillora_user: JSON.stringify(user) })
    },
    async setTheme(theme) {
      await setItems({ quillora_theme: theme })
    },
    async find(css, timeout = WAIT_MS) {
      return driver.wait(until.elementLocated(By.css(css)), timeout)
    },
    async nextFrames() {
      await driver.executeScript(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    },
    async screenshot(name) {
      const png = Buffer.from(await driver.takeScreenshot(), 'base64')
      if (name) writeFileSync(join(ARTIFACTS_DIR, `webkit-${name}.png`), png)
      return decodePng(png)
    },
    async close() {
      // Ending the session closes the view, and the shell ends with it.
      await driver.quit().catch(() => undefined)
      await stop(server?.process)
      await service.close()
      await session.close()
    },
  }
}

/**
 * Client rectangles (CSS pixels) of the elements matching css that are wholly in view: inside the
 * window, and neither scrolled out of a scrolling ancestor nor covered by something drawn above them
 * (the topmost element at its edges is the element, inside it, or around it). `label` gives each one's first characters.
 */
export async function visibleRects(driver: WebDriver, css: string): Promise<(Rect & { label: string })[]> {
  return driver.executeScript((selector: string) => {
    const out: { x: number; y: number; width: number; height: number; label: string }[] = []
    const shows = (el: Element, x: number, y: number) => {
      const top = document.elementFromPoint(x, y)
      return top !== null && (el.contains(top) || top.contains(el))
    }
    for (const el of document.querySelectorAll(selector)) {
      const r = el.getBoundingClientRect()
      if (r.width <= 0 || r.height <= 0 || r.top < 0 || r.bottom > innerHeight || r.left < 0 || r.right > innerWidth) continue
      const mid = r.top + r.height / 2
      if (!shows(el, r.left + 2, mid) || !shows(el, r.right - 2, mid)) continue
      if (!shows(el, r.left + r.width / 2, r.top + 1) || !shows(el, r.left + r.width / 2, r.bottom - 1)) continue
      out.push({ x: r.left, y: r.top, width: r.width, height: r.height, label: (el.textContent ?? '').slice(0, 12) })
    }
    return out
  }, css)
}

/** Pixels in the rectangle that differ from the colour at its top-left corner (the background). */
export function inkIn(png: DecodedPng, rect: Rect, scale = 1, tolerance = 40): number {
  const x0 = Math.max(0, Math.floor(rect.x * scale))
  const y0 = Math.max(0, Math.floor(rect.y * scale))
  const x1 = Math.min(png.width, Math.ceil((rect.x + rect.width) * scale))
  const y1 = Math.min(png.height, Math.ceil((rect.y + rect.height) * scale))
  if (x1 <= x0 || y1 <= y0) return 0
  const p = png.pixels
  const at = (y0 * png.width + x0) * 4
  const [br, bg, bb] = [p[at]!, p[at + 1]!, p[at + 2]!]
  let ink = 0
  for (let y = y0; y < y1; y++) {
    for (let x = x0; x < x1; x++) {
      const i = (y * png.width + x) * 4
      if (Math.abs(p[i]! - br) + Math.abs(p[i + 1]! - bg) + Math.abs(p[i + 2]! - bb) > tolerance) ink++
    }
  }
  return ink
}

/** The indexes of the rectangles with no ink at all: elements the engine laid out but did not paint. */
export function blankRects(png: DecodedPng, rects: Rect[], scale = 1): number[] {
  return rects.flatMap((r, i) => (inkIn(png, r, scale) === 0 ? [i] : []))
}

/** How many distinct colours a screenshot has, sampled: a blank or failed paint has one or two. */
export function colourCount(png: DecodedPng): number {
  const seen = new Set<number>()
  const p = png.pixels
  for (let i = 0; i < p.length && seen.size < 4096; i += 4 * 7) seen.add((p[i]! << 16) | (p[i + 1]! << 8) | p[i + 2]!)
  return seen.size
}
