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
import { spawn, spawnSync, type ChildProcess } from 'node:child_process'
import { createReadStream, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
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
/**
 * How long a wait lasts before it counts as hung. Every wait ends on what it waits for (the page's
 * own state, the stand-in's, a program's word), so this only has to outlast a machine whose every
 * core is busy.
 */
export const WAIT_MS = 60_000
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
  /** The environment of the lane's display, for X programs a test runs beside the shell (xclip, xdotool). */
  env: NodeJS.ProcessEnv
  /** A full load of a route of the app, e.g. "#/workspace". */
  open(hash?: string): Promise<void>
  /** Stores a session for a seeded user; the next open starts signed in. */
  signIn(userId?: number): Promise<void>
  /** Sets the theme the app starts with on the next open. */
  setTheme(theme: 'light' | 'dark'): Promise<void>
  control<T = unknown>(path: string, body?: unknown, method?: string): Promise<T>
  /** Waits for an element and returns it. */
  find(css: string, timeout?: number): Promise<WebElement>
  /**
   * A real click on an element (or the first match of css or a locator) once it has stopped
   * moving, confirmed by the page: a click the page never saw, or that landed on something else,
   * is made again. A located element is found again for each try, so one re-rendered between
   * finding and pressing is pressed as it is now.
   */
  click(target: string | By | WebElement | Promise<WebElement>): Promise<void>
  /** Resolves once no finite animation runs: a dialog scaling in, a toast fading. */
  settled(): Promise<void>
  /** Waits for a toast holding text. */
  toastShown(text: string, timeout?: number): Promise<void>
  /** Waits until the script's value is truthy and returns it. */
  waitFor<T>(script: string | ((...args: never[]) => T), timeout?: number, ...args: unknown[]): Promise<T>

  /** Resolves after two animation frames: what changed before has been painted. */
  nextFrames(): Promise<void>
  /** The last of what the driver and the shell printed. */
  output(): string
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

/** The promise's value, or an error naming what was waited for once WAIT_MS has gone by. */
export async function withTimeout<T>(promise: Promise<T>, what: string, timeout = WAIT_MS): Promise<T> {
  let timer: NodeJS.Timeout | undefined
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out after ${timeout / 1000}s waiting for ${what}`)), timeout)
  })
  try {
    return await Promise.race([promise, late])
  } finally {
    clearTimeout(timer)
  }
}

/**
 * Waits on the test's side until probe answers something truthy (the stand-in's state, another
 * program's output) and returns it; a time-out names what was waited for and the last answer.
 */
export async function eventually<T>(what: string, probe: () => Promise<T> | T, timeout = WAIT_MS): Promise<T> {
  const deadline = Date.now() + timeout
  let last: unknown
  for (;;) {
    try {
      last = await probe()
      if (last) return last as T
    } catch (error) {
      last = error
    }
    if (Date.now() >= deadline) {
      const seen = last instanceof Error ? last.message : JSON.stringify(last)
      throw new Error(`timed out after ${timeout / 1000}s waiting for ${what} (last: ${String(seen).slice(0, 300)})`)
    }
    await new Promise((r) => setTimeout(r, 100))
  }
}

/** Ends a child with SIGTERM, and SIGKILL if it is still there 5 s later; resolves once it has exited. */
export function stop(child: ChildProcess | undefined): Promise<void> {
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
      // The shell's load events, kept with the driver's output for a failing test's report.
      QUILLORA_TRACE: '1',
      GDK_BACKEND: 'x11',
      // GTK's own input path, whatever input-method modules the machine has: a file that types
      // through an input method starts one and says so (LaneOptions.beforeShell).
      GTK_IM_MODULE: 'gtk-im-context-simple',
    })
    // Openbox runs its start-up command once it manages windows; a window mapped before that would
    // stay unmanaged. The command tells us through a pipe in the home.
    const ready = join(home, 'wm-ready')
    if (spawnSync('mkfifo', [ready]).status !== 0) throw new Error('mkfifo failed')
    children.push(spawn('openbox', ['--sm-disable', '--startup', `sh -c 'echo ready > ${ready}'`], { stdio: 'ignore', env }))
    await withTimeout(readLine(createReadStream(ready), 'openbox'), 'openbox to manage windows')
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

/** How much of the driver's and the shell's output is kept for a failure's report. */
const OUTPUT_TAIL = 64 * 1024

export interface DriverServer {
  url: string
  process: ChildProcess
  /** The last of what the driver and the shell it started printed. */
  output(): string
}

/**
 * Starts WebKitWebDriver on a free port; it runs the shell when a session is asked for. The shell
 * writes to the driver's output: it is read all along, as a full pipe would stop the shell.
 */
export async function startDriverServer(env: NodeJS.ProcessEnv): Promise<DriverServer> {
  for (let attempt = 0; ; attempt++) {
    const port = await freePort()
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], { stdio: ['ignore', 'pipe', 'pipe'], env })
    let tail = ''
    const keep = (chunk: Buffer) => {
      tail = (tail + chunk.toString()).slice(-OUTPUT_TAIL)
    }
    child.stdout!.on('data', keep)
    child.stderr!.on('data', keep)
    const url = `http://127.0.0.1:${port}`
    const up = await waitUntilListening(url, child)
    if (up) return { url, process: child, output: () => tail }
    await stop(child)
    if (attempt >= 2) throw new Error('WebKitWebDriver did not start')
  }
}

/** Until the driver answers on its port, or ends (its port was taken after all). */
async function waitUntilListening(url: string, child: ChildProcess): Promise<boolean> {
  for (const deadline = Date.now() + WAIT_MS; Date.now() < deadline; ) {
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

/**
 * Before a click: the page records where mouse presses and clicks land from now on, and which
 * element is meant; answers how many were recorded before. Waits two frames for the element to
 * keep its place, as a click goes to the point where the driver last saw it.
 */
function MARK_CLICK_TARGET(el: Element, done: (count: number) => void): void {
  // Whether a press landed on the element is decided as it lands: its handler may re-render it.
  const w = window as unknown as { __laneClicks?: boolean[]; __laneTarget?: Element }
  if (!w.__laneClicks) {
    const seen: boolean[] = (w.__laneClicks = [])
    for (const type of ['mousedown', 'click']) {
      window.addEventListener(type, (e) => seen.push(!!w.__laneTarget && e.target instanceof Node && w.__laneTarget.contains(e.target)), true)
    }
  }
  w.__laneTarget = el
  const place = () => JSON.stringify(el.getBoundingClientRect())
  const check = (last: string) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        const now = place()
        if (now === last) done(w.__laneClicks!.length)
        else check(now)
      }),
    )
  check(place())
}

/** Driver errors after which a press is tried again: a given element cannot be found again once stale. */
const PRESS_AGAIN_GIVEN = /ElementClickIntercepted|ElementNotInteractable/
const PRESS_AGAIN_LOCATED = /ElementClickIntercepted|ElementNotInteractable|StaleElementReference/

/** After a click: 'hit', 'elsewhere', or false while nothing has come; a new document counts as hit. */
function CLICK_OUTCOME(before: number): 'hit' | 'elsewhere' | false {
  const seen = (window as unknown as { __laneClicks?: boolean[] }).__laneClicks
  if (!seen) return 'hit'
  const fresh = seen.slice(before)
  if (fresh.length === 0) return false
  return fresh.some(Boolean) ? 'hit' : 'elsewhere'
}

/** What an error says, in one line. */
const describeError = (error: unknown) => (error instanceof Error ? `${error.name}: ${error.message}` : String(error)).split('\n')[0]!

export interface LaneOptions {
  /**
   * Runs on the lane's display and session bus before the shell starts, and may add to the
   * environment the shell is started with (an input method's daemon and module). What it returns
   * is called as the lane closes.
   */
  beforeShell?: (env: NodeJS.ProcessEnv) => Promise<() => Promise<void>>
}

/**
 * A lane whose start failed (the display, the driver, the session or the first page) is torn down
 * and started once more: what is under test begins only after it has started. The first failure is
 * reported, with what the driver and the shell printed, in build/e2e-artifacts.
 */
export async function startLane(options: LaneOptions = {}): Promise<Lane> {
  if (!existsSync(SHELL_BINARY)) throw new Error(`${SHELL_BINARY} is missing: make build-desktop`)
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  try {
    return await startLaneOnce(options)
  } catch (error) {
    console.warn(`the WebKitGTK lane did not start (${describeError(error)}); starting it again`)
    return startLaneOnce(options)
  }
}

async function startLaneOnce(options: LaneOptions): Promise<Lane> {
  const session = await startSession()
  let undoBeforeShell: (() => Promise<void>) | undefined
  try {
    undoBeforeShell = await options.beforeShell?.(session.env)
  } catch (error) {
    await session.close()
    throw error
  }
  const service = await startDevService({ port: 0, webRoot: null })
  const origin = service.origin
  let server: DriverServer | undefined
  let driver: WebDriver
  try {
    server = await startDriverServer(session.env)
    driver = await newShellSession(server.url)
  } catch (error) {
    await stop(server?.process)
    await service.close()
    await undoBeforeShell?.()
    await session.close()
    throw error
  }
  await driver.manage().setTimeouts({ script: WAIT_MS, pageLoad: WAIT_MS })

  const control = controlClient(origin)

  const setItems = (items: Record<string, string>) =>
    driver.executeScript((entries: Record<string, string>) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v)
    }, items)

  /** The app's document has replaced any other (the blank page, the shell's first load) and has loaded. */
  const appLoaded = () => waitFor(() => location.protocol === 'quillora:' && document.readyState === 'complete')

  async function open(hash = '#/'): Promise<void> {
    // Through a blank page, so a change of hash alone is a fresh load too.
    await driver.get('about:blank')
    // The driver may answer before the blank page is the document; the app's address would then be
    // a change of hash in the page still shown, not a fresh load.
    await waitFor(() => location.href === 'about:blank')
    await driver.get(`${APP_ORIGIN}/index.html${hash}`)
    // The driver can answer while the blank page is still the document (the app's load started,
    // not committed): a script then runs there, where local storage is refused as insecure.
    await appLoaded()
  }

  async function close(): Promise<void> {
    // Ending the session closes the view, and the shell ends with it.
    await driver.quit().catch(() => undefined)
    await stop(server?.process)
    await service.close()
    await undoBeforeShell?.()
    await session.close()
  }

  try {
    // The session may open before the shell's own first load has even started: that load would
    // replace any page the driver opened until then. Wait for it, then load a page of the lane's.
    await appLoaded()
    await open('#/login')

    // The build's own API base is the stand-in's default port; point the app at this instance instead.
    // The layout's own start-up jobs (release notes of this version, the update check against the
    // real feed) count as done, so their dialog and toasts never sit over a page under test.
    await setItems({
      quillora_api_base: origin,
      quillora_last_seen_version: SHELL_VERSION,
      quillora_update_last_check: String(Date.now()),
    })
  } catch (error) {
    const log = join(ARTIFACTS_DIR, `webkit-start-failed-${process.pid}-${Date.now()}.log`)
    writeFileSync(log, `${describeError(error)}\n\n${server!.output()}`)
    await close()
    throw error
  }

  async function waitFor<T>(script: string | ((...args: never[]) => T), timeout = WAIT_MS, ...args: unknown[]): Promise<T> {
    // Taken here: a time-out names the awaited script and the test line that waited for it.
    const where = new Error('waited for the page')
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
    try {
      return (await driver.wait(probe, timeout)) as T
    } catch (error) {
      if (!(error instanceof Error) || error.name !== 'TimeoutError') throw error
      where.message = `${error.message}, waiting for: ${String(script).replace(/\s+/g, ' ').slice(0, 300)}`
      where.name = 'TimeoutError'
      throw where
    }
  }

  async function settled(): Promise<void> {
    await waitFor(() =>
      document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getComputedTiming().iterations === Infinity),
    )
  }

  async function click(target: string | By | WebElement | Promise<WebElement>): Promise<void> {
    const locator = typeof target === 'string' ? By.css(target) : target instanceof By ? target : null
    const given = locator ? null : await (target as WebElement | Promise<WebElement>)
    const name = locator ? String(locator) : 'the element'
    for (let attempt = 1; ; attempt++) {
      await settled()
      const el = locator ? await driver.wait(until.elementLocated(locator), WAIT_MS, `no element ${name}`) : given!
      let before: number
      try {
        before = await driver.executeAsyncScript<number>(MARK_CLICK_TARGET, el)
        await el.click()
      } catch (error) {
        // Re-rendered, or still covered by something leaving, between finding and pressing.
        const again = locator ? PRESS_AGAIN_LOCATED : PRESS_AGAIN_GIVEN
        if (attempt < 3 && error instanceof Error && again.test(error.name)) continue
        throw error
      }
      // Made again only when the page saw it land on something else; one it has not seen yet is waited for.
      const outcome = await waitFor(CLICK_OUTCOME, WAIT_MS, before).catch((error: Error) => {
        throw new Error(`the click on ${name} never reached the page: ${error.message}`)
      })
      if (outcome === 'hit') return
      if (attempt === 3) throw new Error(`the click on ${name} landed elsewhere three times`)
    }
  }

  async function find(css: string, timeout = WAIT_MS): Promise<WebElement> {
    return driver.wait(until.elementLocated(By.css(css)), timeout, `no element ${css}`)
  }

  return {
    driver,
    service,
    origin,
    env: session.env,
    open,
    control,
    waitFor,
    find,
    click,
    settled,
    async toastShown(text, timeout) {
      await waitFor((t: string) => [...document.querySelectorAll('.n-message')].some((m) => m.textContent?.includes(t)), timeout, text)
    },
    async signIn(userId = 1) {
      const { token, user } = await control<{ token: string; user: unknown }>('/__control/token', { userId })
      await setItems({ quillora_token: token, quillora_user: JSON.stringify(user) })
    },
    async setTheme(theme) {
      await setItems({ quillora_theme: theme })
    },
    async nextFrames() {
      await driver.executeScript(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
    },
    output: () => server!.output(),
    async screenshot(name) {
      const png = Buffer.from(await driver.takeScreenshot(), 'base64')
      if (name) writeFileSync(join(ARTIFACTS_DIR, `webkit-${name}.png`), png)
      return decodePng(png)
    },
    close,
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

/** How long what a page shows may take to reach the screen on a busy machine. */
const PAINT_WAIT_MS = 20_000

export interface PaintedShot {
  png: DecodedPng
  rects: (Rect & { label: string })[]
  /** The labels of the elements in view that have no ink in the screenshot. */
  blank: string[]
}

/**
 * The view screenshot once every element matching css that is wholly in view has ink in it. What
 * the page shows reaches the screen some frames after the page says it is ready (an image that
 * loads and moves the text below it, a font rasterised for the first time), later on a busy
 * machine; an element the engine laid out but never paints is still blank when the wait ends and
 * is returned by its label.
 */
export async function paintedShot(lane: Lane, css: string, name?: string): Promise<PaintedShot> {
  const until = Date.now() + PAINT_WAIT_MS
  for (;;) {
    await lane.settled()
    await lane.nextFrames()
    const rects = await visibleRects(lane.driver, css)
    const png = await lane.screenshot(name)
    const blank = blankRects(png, rects).map((i) => rects[i]!.label)
    if ((rects.length > 0 && blank.length === 0) || Date.now() > until) return { png, rects, blank }
  }
}

/** How many distinct colours a screenshot has, sampled: a blank or failed paint has one or two. */
export function colourCount(png: DecodedPng): number {
  const seen = new Set<number>()
  const p = png.pixels
  for (let i = 0; i < p.length && seen.size < 4096; i += 4 * 7) seen.add((p[i]! << 16) | (p[i + 1]! << 8) | p[i + 2]!)
  return seen.size
}
