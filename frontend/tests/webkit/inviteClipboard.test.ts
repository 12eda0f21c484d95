import { execFile, spawn, type ChildProcess } from 'node:child_process'
import { promisify } from 'node:util'
import { afterAll, describe, expect, it } from 'vitest'
import { APP_ORIGIN, eventually, type Lane } from './harness'
import { useLane } from './useLane'

// The clipboard as the shell's engine lets pages read it: our own pages read it without a gesture
// (the invitation watcher), a page of any other origin in the same view does not.

const run = promisify(execFile)
let lane: Lane
useLane((l) => (lane = l))
const owners: ChildProcess[] = []
afterAll(() => {
  for (const owner of owners) if (owner.exitCode === null) owner.kill()
})

const invitation = (name: string, code: string) =>
  `白露 邀请你在「Quillora」一起冲一段码字！\n房间：${name}\n口令：${code}\n复制这段话，打开Quillora会自动加入。`

const x = async (command: string, ...args: string[]) => (await run(command, args, { env: lane.env })).stdout

// The engine's clipboard reads take a MIME text target, the one GTK and Qt programs offer beside
// X11's own UTF8_STRING (xclip's default, which the engine reads as empty).
const TEXT_TARGET = ['-selection', 'clipboard', '-t', 'text/plain;charset=utf-8']

/** Puts text on the display's clipboard the way another program does: xclip owns it from then on. */
async function copyElsewhere(text: string): Promise<void> {
  const owner = spawn('xclip', [...TEXT_TARGET, '-quiet'], { env: lane.env, stdio: ['pipe', 'ignore', 'ignore'] })
  owners.push(owner)
  owner.stdin!.end(text)
  await eventually('the text on the clipboard', async () => (await x('xclip', '-o', ...TEXT_TARGET).catch(() => '')) === text)
}

/** What a page script gets from the clipboard, without any gesture: the text, or why not. */
const readByScript = () =>
  lane.driver.executeAsyncScript<{ text?: string; refused?: string }>(function (done: (r: unknown) => void) {
    if (!navigator.clipboard) return done({ refused: 'no clipboard API' })
    navigator.clipboard.readText().then(
      (text) => done({ text }),
      (error: Error) => done({ refused: error.name }),
    )
  })

/** A 4×4 PNG put on the clipboard by a page script, as the sprint result's image copy does. */
const copyImageByScript = () =>
  lane.driver.executeAsyncScript<string>(function (done: (r: string) => void) {
    const canvas = document.createElement('canvas')
    canvas.width = canvas.height = 4
    canvas.getContext('2d')!.fillRect(0, 0, 4, 4)
    canvas.toBlob((blob) =>
      navigator.clipboard.write([new ClipboardItem({ 'image/png': blob! })]).then(
        () => done('copied'),
        (error: Error) => done(error.name),
      ),
    )
  })

const offerText = () =>
  lane.waitFor(() => [...document.querySelectorAll('.n-dialog')].find((d) => d.textContent!.includes('检测到邀请口令'))?.textContent)

async function answerOffer(button: string): Promise<void> {
  await lane.waitFor(() => document.getAnimations().length === 0)
  await lane.driver.executeScript((label: string) => {
    const dialog = [...document.querySelectorAll('.n-dialog')].find((d) => d.textContent!.includes('检测到邀请口令'))!
    ;[...dialog.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent!.includes(label))!.click()
  }, button)
}

describe('clipboard in the shell', () => {
  it('offers an invitation copied by another program, on the timed check and on refocus', async () => {
    await copyElsewhere(invitation('晨间冲刺', '晨光万字'))
    await lane.signIn()
    await lane.open('#/workspace')
    expect(await offerText()).toContain('晨间冲刺 （口令：晨光万字）正在 等待开车，要加入吗？')
    await answerOffer('不了')
    await lane.waitFor(() => !document.querySelector('.n-dialog'))

    // The window loses and regains the focus for real, with a new invitation waiting. A driven
    // view has the window's focus only once the session switches to it; that focus is checked
    // too, and the watcher leaves a second between focus checks.
    await lane.driver.executeScript(() => {
      const mark = () => ((window as { lastFocusAt?: number }).lastFocusAt = performance.now())
      mark()
      window.addEventListener('focus', mark)
    })
    await lane.driver.switchTo().window(await lane.driver.getWindowHandle())
    await lane.waitFor(() => document.hasFocus() && performance.now() - (window as { lastFocusAt?: number }).lastFocusAt! > 1_100)
    await copyElsewhere(invitation('接力夜话', '夜话接力'))
    const xid = (await x('xdotool', 'getactivewindow')).trim()
    await x('xdotool', 'windowminimize', '--sync', xid)
    await lane.waitFor(() => !document.hasFocus())
    await x('xdotool', 'windowactivate', '--sync', xid)
    expect(await offerText()).toContain('接力夜话')
    await answerOffer('加入房间')
    await lane.waitFor(() => location.hash === '#/room/2')
  })

  it('lets only the application origin read and write it without a gesture', async () => {
    const text = invitation('晨间冲刺', '晨光万字')
    await copyElsewhere(text)
    await lane.open('#/login')
    expect(await readByScript()).toEqual({ text })

    // Straight from our page to another origin's document in the same view, and back.
    await lane.driver.get(`${lane.origin}/api/desktop/release-notes`)
    // The driver may answer while the page it left is still being torn down.
    await lane.waitFor((origin: string) => location.origin === origin && document.readyState === 'complete', undefined, lane.origin)
    const elsewhere = await readByScript()
    expect(elsewhere.text).toBeUndefined()
    expect(await lane.driver.executeScript(() => document.execCommand('paste'))).toBe(false)

    expect(await copyImageByScript()).not.toBe('copied')

    await lane.driver.get(`${APP_ORIGIN}/index.html#/login`)
    expect(await readByScript()).toEqual({ text })
    // Another program gets the image our page copies.
    expect(await copyImageByScript()).toBe('copied')
    const png = (await run('xclip', ['-o', '-selection', 'clipboard', '-t', 'image/png'], { env: lane.env, encoding: 'buffer' })).stdout
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  })
})
