import { rmSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { chromium, type Browser, type Page } from 'playwright-core'
import { startDevService, type DevService } from '../../../../devservice/src/server'
import { buildEditorPage } from '../editor/fixture'
import { CHROMIUM_ARGS, controlClient, inspectPng, screenshotPath, type ControlCall } from '../harness'

const FIXTURE_DIR = fileURLToPath(new URL('./resultFixture', import.meta.url))
const HOST = 1

let service: DevService
let browser: Browser
let outDir: string
let control: ControlCall

beforeAll(async () => {
  outDir = await buildEditorPage({ fixtureDir: FIXTURE_DIR })
  service = await startDevService({ port: 0, webRoot: outDir })
  control = controlClient(service.origin)
  browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: CHROMIUM_ARGS })
})
afterAll(async () => {
  await browser?.close().catch(() => undefined)
  await service?.close()
  rmSync(outDir, { recursive: true, force: true })
})
beforeEach(async () => {
  await control('/__control/reset', {})
  await control('/__control/rooms', { countdown_seconds: 0 })
})

async function api(method: string, path: string, body?: unknown): Promise<any> {
  const res = await fetch(service.origin + path, {
    method,
    headers: { Authorization: `Bearer ${service.state.issueToken(HOST)}`, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  return (await res.json()).data
}

/** An ended room of the host's and the dialog open over it. */
async function openEnded(deviceScaleFactor = 1): Promise<{ page: Page; room: { id: number; room_code: string } }> {
  const room = (await api('POST', '/api/mobile/rooms', { name: '战绩房' })).room
  await api('POST', `/api/mobile/rooms/${room.id}/start`)
  await api('POST', `/api/mobile/rooms/${room.id}/end`)
  const context = await browser.newContext({ viewport: { width: 1100, height: 800 }, deviceScaleFactor, acceptDownloads: true })
  await context.addInitScript(
    ([base, t]) => {
      localStorage.setItem('quillora_api_base', base!)
      localStorage.setItem('quillora_token', t!)
    },
    [service.origin, service.state.issueToken(HOST)],
  )
  const page = await context.newPage()
  await page.goto(`${service.origin}/index.html?room=${room.id}`)
  return { page, room }
}

describe('room result dialog', () => {
  it('draws the image at the capped scale, lists the ranking, copies one PNG and saves a named download', async () => {
    const { page, room } = await openEnded(3)
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: service.origin })
    await page.locator('.room-result-row').first().waitFor()
    await expect(page.locator('.room-result-title').innerText()).resolves.toBe(`战绩 · ${room.room_code}`)
    const size = await page.locator('.room-result-canvas').evaluate((c: HTMLCanvasElement) => [c.width, c.height])
    expect(size).toEqual([1500, (320 + 96 + 130) * 2])
    await expect(page.locator('.room-result-row .room-result-name').first().innerText()).resolves.toContain('房主')
    const shots: Buffer[] = []
    for (const theme of ['light', 'dark']) {
      await page.evaluate((t) => (document.documentElement.dataset.theme = t), theme)
      shots.push(await page.screenshot({ path: screenshotPath(`room-result-${theme}`) }))
    }
    for (const png of shots) expect((await inspectPng(browser, png)).colours).toBeGreaterThan(8)
    expect(shots[0]!.equals(shots[1]!)).toBe(false)

    await page.locator('.room-result-copy').click()
    await page.locator('.room-result-copy', { hasText: '已复制' }).waitFor()
    const types = await page.evaluate(async () => (await navigator.clipboard.read()).map((i) => i.types))
    expect(types).toEqual([['image/png']])

    const [download] = await Promise.all([page.waitForEvent('download'), page.locator('.room-result-save').click()])
    expect(download.suggestedFilename()).toMatch(new RegExp(`^战绩-${room.room_code}-\\d{13}\\.png$`))
    await page.locator('.room-result-close').click()
    await page.locator('.room-result-backdrop').waitFor({ state: 'detached' })
    expect(await page.evaluate(() => (window as any).__fixture.closes())).toBe(1)
    await page.context().close()
  })

  it('stays on "结算中…" with the buttons disabled after a failed load, and "重试" loads again', async () => {
    await control('/__control/faults', { method: 'GET', path: '/api/mobile/rooms/*/result', status: 500, message: '服务忙', times: 1 })
    const { page } = await openEnded()
    await page.locator('.room-result-retry').waitFor()
    await expect(page.locator('.room-result-pending').innerText()).resolves.toContain('结算中…')
    expect(await page.locator('.room-result-copy').isDisabled()).toBe(true)
    expect(await page.locator('.room-result-save').isDisabled()).toBe(true)
    await page.locator('.room-result-retry').click()
    await page.locator('.room-result-row').first().waitFor()
    expect(await page.locator('.room-result-save').isDisabled()).toBe(false)
    // A click on the backdrop closes.
    await page.mouse.click(5, 5)
    await page.locator('.room-result-backdrop').waitFor({ state: 'detached' })
    await page.context().close()
  })
})
