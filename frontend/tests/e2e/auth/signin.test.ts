import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Dialog, Page, Request } from 'playwright-core'
import { startHarness, type Harness } from '../harness'

let h: Harness

// The file's rows share two browser profiles instead of one each: one on real timers and one on
// Playwright's clock, so countdowns and polls move when told. Between rows a profile's page rests
// on a static file of the build (the app's timers and requests end with it) and starts its next
// row as a fresh load with its storage emptied: a signed-out client, or one holding a session.
const profiles: { real?: Page; clock?: Page } = {}
/**
 * A sign-in page the last row left with nothing running (no code polled, no session): a row that
 * only needs a sign-in page of its profile takes it over instead of loading the app again.
 */
let idle: Page | null = null
const leaveIdle = (page: Page) => (idle = page)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  for (const page of Object.values(profiles)) {
    if (page.isClosed()) continue
    await page.unrouteAll({ behavior: 'ignoreErrors' })
    if (page !== idle) await page.goto(`${h.origin}/favicon.svg`)
  }
  await h.control('/__control/reset', {})
})

async function profile(onClock: boolean): Promise<Page> {
  const key = onClock ? 'clock' : 'real'
  let page = profiles[key]
  if (page === idle) {
    idle = null
    await page!.goto(`${h.origin}/favicon.svg`)
  }
  if (!page || page.isClosed()) {
    page = await h.newPage()
    if (onClock) await page.clock.install()
    await page.goto(`${h.origin}/favicon.svg`)
    profiles[key] = page
  }
  await page.evaluate(() => {
    localStorage.clear()
    sessionStorage.clear()
  })
  return page
}

/**
 * The sign-in page of a client without a session; `onClock` runs it on Playwright's clock. With
 * `takeOver`, an idle sign-in page the last row left in that profile serves, its dialogs closed.
 */
async function openLogin(onClock = false, { takeOver = false } = {}): Promise<Page> {
  const left = profiles[onClock ? 'clock' : 'real']
  if (takeOver && left && left === idle && !left.isClosed()) {
    idle = null
    if (/#\/login$/.test(left.url()) && !(await storedToken(left))) {
      await left.evaluate(() => document.querySelectorAll('.n-message-wrapper').forEach((el) => el.remove()))
      if (await left.locator('.n-modal').count()) {
        await left.keyboard.press('Escape')
        await left.locator('.n-modal').first().waitFor({ state: 'detached' })
      }
      await left.locator('.login-card').waitFor()
      return left
    }
  }
  const page = await profile(onClock)
  await h.open(page, '#/login')
  await page.locator('.login-card').waitFor()
  return page
}

/** The workspace of a client that signed in as the demo author before this load. */
async function openSignedIn(): Promise<Page> {
  const page = await profile(false)
  await h.signIn(page)
  await h.open(page, '#/workspace')
  return page
}

/** Resolves once none of the app's calls of the stand-in is on its way. */
function quietAfter(page: Page, ready: () => Promise<unknown>): Promise<void> {
  const open = new Set<unknown>()
  const ours = (req: Request) =>
    (req.resourceType() === 'fetch' || req.resourceType() === 'xhr') && req.url().startsWith(h.origin)
  const started = (req: Request) => ours(req) && open.add(req)
  let settle: () => void = () => undefined
  const ended = (req: Request) => {
    open.delete(req)
    if (!open.size) settle()
  }
  page.on('request', started)
  page.on('requestfinished', ended)
  page.on('requestfailed', ended)
  return ready()
    .then(() => (open.size ? new Promise<void>((r) => (settle = r)) : undefined))
    .finally(() => {
      page.off('request', started)
      page.off('requestfinished', ended)
      page.off('requestfailed', ended)
    })
}

const toast = (page: Page, text: string) => page.locator('.n-message', { hasText: text }).first().waitFor()
const tab = (page: Page, name: string) => page.locator('.n-tabs-tab', { hasText: name }).click()
const agree = (page: Page) => page.locator('.consent-text').click()
const storedToken = (page: Page) => page.evaluate(() => localStorage.getItem('quillora_token'))
/** How often the page asks about a QR ticket (the sign-in page's own interval). */
const QR_POLL_MS = 1500
const nextPoll = (page: Page) => page.clock.runFor(QR_POLL_MS)
const requests = (path: string) => h.control<{ method: string; path: string; body: unknown }[]>(`/__control/log?path=${encodeURIComponent(path)}`)

describe('password sign-in', () => {
  it('asks for consent, shows the service message for a wrong password, signs in and survives a reload', async () => {
    const page = await openLogin()
    await tab(page, '密码登录')
    await page.fill('input[placeholder="手机号 / 用户名"]', 'demo')
    await page.fill('input[placeholder="密码"]', 'wrong-password')
    await page.locator('.submit-btn', { hasText: /^\s*登录\s*$/ }).click()
    await toast(page, '请先勾选并同意《用户协议》和《隐私政策》')
    expect(await requests('/api/v1/authorizations')).toHaveLength(0)

    await agree(page)
    await page.press('input[placeholder="密码"]', 'Enter')
    await toast(page, '账号或密码错误')
    expect(page.url()).toMatch(/#\/login$/)
    expect(await storedToken(page)).toBeNull()

    await page.fill('input[placeholder="密码"]', 'quillora123')
    await page.press('input[placeholder="密码"]', 'Enter')
    await page.waitForURL(/#\/workspace$/)
    await toast(page, '登录成功')
    await expect(page.locator('.user-block .user-name').innerText()).resolves.toBe('林墨')

    await page.reload()
    await page.locator('.user-block .user-name').waitFor()
    expect(page.url()).toMatch(/#\/workspace$/)
    // Back does not return to the sign-in page it replaced.
    await h.open(page, '#/login')
    await page.waitForURL(/#\/workspace$/)
  })

  it('does not submit on the Enter that confirms a pinyin composition', async () => {
    const page = await openLogin()
    await agree(page)
    await tab(page, '密码登录')
    await page.fill('input[placeholder="手机号 / 用户名"]', 'demo')
    // The composition's Enter comes with a password the service refuses: had it submitted, the
    // log would hold that attempt, or its refusal would keep the page from signing in below.
    await page.fill('input[placeholder="密码"]', 'wrong-password')
    await page.locator('input[placeholder="密码"]').dispatchEvent('keydown', { key: 'Enter', keyCode: 229, isComposing: true, bubbles: true })
    expect(page.url()).toMatch(/#\/login$/)
    // The same key outside a composition does submit.
    await page.fill('input[placeholder="密码"]', 'quillora123')
    await page.locator('input[placeholder="密码"]').dispatchEvent('keydown', { key: 'Enter', keyCode: 13, isComposing: false, bubbles: true })
    await page.waitForURL(/#\/workspace$/)
    const attempts = await requests('/api/v1/authorizations')
    expect(attempts.map((r) => (r.body as { password?: string }).password)).toEqual(['quillora123'])
  })
})

describe('text-message sign-in', () => {
  it('keeps "发送" off for malformed numbers, counts down, and signs a new number up', async () => {
    const page = await openLogin(true)
    const send = page.locator('.send-btn')
    for (const bad of ['12012345678', '1381234567', '2381234567a']) {
      await page.fill('input[placeholder="手机号"]', bad)
      await expect(send.isDisabled()).resolves.toBe(true)
    }
    await page.fill('input[placeholder="手机号"]', '13912345678')
    await expect(send.isDisabled()).resolves.toBe(false)

    await send.click()
    await toast(page, '请先勾选并同意《用户协议》和《隐私政策》')
    await agree(page)
    await page.locator('.submit-btn', { hasText: '登录 / 注册' }).click()
    await toast(page, '请先发送验证码并填写')

    await send.click()
    await toast(page, '验证码已发送')
    await expect(send.innerText()).resolves.toMatch(/^(60|59)s$/)
    await expect(send.isDisabled()).resolves.toBe(true)
    await page.clock.runFor(1000)
    await expect(send.innerText()).resolves.toMatch(/^(59|58)s$/)

    const { code } = await h.control<{ code: string }>('/__control/sms/latest?phone=13912345678')
    await page.fill('input[placeholder="4 位验证码"]', code === '0000' ? '1111' : '0000')
    await page.press('input[placeholder="4 位验证码"]', 'Enter')
    await toast(page, '验证码错误')

    await page.fill('input[placeholder="4 位验证码"]', code)
    await page.press('input[placeholder="4 位验证码"]', 'Enter')
    await page.waitForURL(/#\/workspace$/)
    await expect(page.locator('.user-block .user-name').innerText()).resolves.toBe('作者5678')
  })
})

describe('QR sign-in', () => {
  type Ticket = { ticket: string; status: string; count: number }
  const latest = () => h.control<Ticket>('/__control/qr/latest')

  it('counts down on its own and turns an unscanned code into 已过期', async () => {
    await h.control('/__control/qr/config', { ttl_seconds: 2 })
    const page = await openLogin()
    await tab(page, '扫码登录')
    await page.locator('.qr-status', { hasText: /[12]s 后过期/ }).waitFor()
    await page.locator('.qr-status', { hasText: '已过期' }).waitFor()
  })

  it('shows an expired code, refreshes it on click, and starts a new ticket when the tab is selected again', async () => {
    const page = await openLogin(true)
    await tab(page, '扫码登录')
    await page.locator('.qr-status', { hasText: /后过期/ }).waitFor()
    const first = await latest()
    await h.control(`/__control/qr/${first.ticket}`, { status: 'expired' })
    await nextPoll(page)
    await page.locator('.qr-status', { hasText: '已过期' }).waitFor()
    await page.locator('.veil-expired', { hasText: '二维码已失效' }).click()
    await page.locator('.qr-status', { hasText: /后过期/ }).waitFor()
    const second = await latest()
    expect(second.ticket).not.toBe(first.ticket)

    await tab(page, '密码登录')
    await tab(page, '扫码登录')
    await page.locator('.qr-status', { hasText: /后过期/ }).waitFor()
    const third = await latest()
    expect(third.ticket).not.toBe(second.ticket)

    // Only the ticket on screen is polled once the tab moved on.
    const before = (await requests('/api/v1/qr-login/poll')).length
    await tab(page, '短信登录/注册')
    // Two poll intervals on the page's clock: a ticket still polled would ask twice.
    await page.clock.runFor(2 * QR_POLL_MS)
    const polls = await requests('/api/v1/qr-login/poll')
    expect(polls.length - before).toBeLessThanOrEqual(1)
    leaveIdle(page)
  })

  it('does not claim success for a code that another sign-in used up', async () => {
    const page = await openLogin(true, { takeOver: true })
    await tab(page, '扫码登录')
    await page.locator('.qr-status', { hasText: /后过期/ }).waitFor()
    const { ticket } = await latest()
    await h.control(`/__control/qr/${ticket}`, { status: 'used' })
    await nextPoll(page)
    await page.locator('.qr-status', { hasText: '二维码已使用，请刷新' }).waitFor()
    expect(await page.locator('.qr-status').innerText()).not.toContain('登录成功')
    expect(page.url()).toMatch(/#\/login$/)
    // Off the tab, so the next row's selecting it asks for a new code.
    await tab(page, '短信登录/注册')
    leaveIdle(page)
  })

  it('follows the phone from scanned to confirmed and signs in with the token, without consent', async () => {
    const page = await openLogin(true, { takeOver: true })
    await tab(page, '扫码登录')
    await page.locator('.qr-status', { hasText: /\d+s 后过期/ }).waitFor()
    const first = await latest()
    const text = await page.locator('.qr-status').innerText()
    expect(Number(text.replace(/s.*/, ''))).toBeGreaterThan(115)
    // The code is drawn: a QR canvas has dark and light pixels. The status shows as soon as the
    // ticket is in, the drawing follows; its light margin tells when it is there.
    await page.waitForFunction(() => {
      const c = document.querySelector<HTMLCanvasElement>('.qr-canvas')
      return !!c && c.width > 0 && c.getContext('2d')!.getImageData(0, 0, 1, 1).data[3] === 255
    })
    const dark = await page.evaluate(() => {
      const c = document.querySelector<HTMLCanvasElement>('.qr-canvas')!
      const d = c.getContext('2d')!.getImageData(0, 0, c.width, c.height).data
      let n = 0
      for (let i = 0; i < d.length; i += 4) if (d[i]! < 80) n++
      return n / (d.length / 4)
    })
    expect(dark).toBeGreaterThan(0.2)
    expect(dark).toBeLessThan(0.8)

    await h.control(`/__control/qr/${first.ticket}`, { status: 'scanned' })
    await nextPoll(page)
    await page.locator('.qr-status', { hasText: '已扫码，等你在手机上确认' }).waitFor()
    await page.locator('.veil-scanned', { hasText: '扫描成功' }).waitFor()

    await h.control(`/__control/qr/${first.ticket}`, { status: 'confirmed' })
    await nextPoll(page)
    await page.waitForURL(/#\/workspace$/)
    await toast(page, '扫码登录成功')
    expect(await storedToken(page)).toMatch(/^qt_1_/)
  })
})

describe('session', () => {
  it('signs out from the sidebar onto the sign-in page, even when the service is slow', async () => {
    const page = await openSignedIn()
    await page.locator('.logout-btn').waitFor()
    // The service holds the sign-out's answer until the page has been seen waiting for it.
    let answer!: () => void
    const held = new Promise<void>((r) => (answer = r))
    const asked = new Promise<void>((seen) =>
      void page.route('**/api/v1/authorizations/current', async (route) => {
        seen()
        await held
        await route.continue()
      }),
    )
    await page.locator('.logout-btn').click()
    await asked
    // A second click while the first is under way sends nothing more.
    await page.locator('.logout-btn').click()
    expect(page.url()).toMatch(/#\/workspace$/)
    const answered = page.waitForResponse((res) => res.url().endsWith('/api/v1/authorizations/current'))
    answer()
    await answered
    await page.waitForURL(/#\/login$/)
    await page.locator('.login-card').waitFor()
    // The guard has had its say once the sign-in page has drawn a frame.
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
    expect(page.url()).toMatch(/#\/login$/)
    expect(await storedToken(page)).toBeNull()
    const del = await requests('/api/v1/authorizations/current')
    expect(del.map((r) => r.method)).toEqual(['DELETE'])
  })

  it('keeps the author signed in when the service is cut during a reload', async () => {
    const page = await openSignedIn()
    await page.locator('.user-block .user-name').waitFor()
    await h.control('/__control/faults', { method: 'GET', path: '/api/v1/user', mode: 'reset' })
    await page.reload()
    await expect.poll(async () => (await requests('/api/v1/user')).map((r) => (r as { status?: number }).status), { timeout: 10_000 }).toContain(0)
    // The shelf still loads with the session: the check's failure is no sign-out.
    await page.locator('.book-grid .book-card:not(.add-card)').first().waitFor()
    expect(page.url()).toMatch(/#\/workspace$/)
    expect(await storedToken(page)).not.toBeNull()
    await expect(page.locator('.user-block .user-name').innerText()).resolves.toBe('林墨')

    await h.control('/__control/faults', undefined, 'DELETE')
    await page.locator('.nav-item', { hasText: '码字统计' }).click()
    await page.waitForURL(/#\/stats$/)
  })
})

describe('an ended session', () => {
  it('stays on the page after a 401 and reaches the sign-in page at the next navigation', async () => {
    const page = await profile(false)
    await h.signIn(page)
    // The workspace checks the session when it mounts; revoked before that answer, it would sign out there.
    await quietAfter(page, async () => {
      await h.open(page, '#/workspace')
      await page.locator('.user-block .user-name').waitFor()
      await page.locator('.add-create').waitFor()
    })
    const token = await storedToken(page)
    await h.control('/__control/revoke', { token })

    // The editor asks for the book's structure with the revoked token.
    await page.evaluate(() => (location.hash = '#/editor/1'))
    await expect.poll(async () => (await requests('/api/mobile/notebook/books/1/structure')).map((r) => (r as { status?: number }).status), { timeout: 10_000 }).toContain(401)
    await expect.poll(() => storedToken(page), { timeout: 5_000 }).toBeNull()
    expect(page.url()).toMatch(/#\/editor\/1$/)
    await expect(page.locator('.user-block .user-name').innerText()).resolves.toBe('林墨')

    await page.locator('.nav-item', { hasText: '书架' }).click()
    await page.waitForURL(/#\/login$/)
    await page.locator('.login-card').waitFor()
    leaveIdle(page)
  })
})

describe('legal documents', () => {
  it('opens both documents from the consent row with their titles', async () => {
    const page = await openLogin(false, { takeOver: true })
    await page.locator('.consent-link', { hasText: '《用户协议》' }).click()
    await page.locator('.legal-doc h1', { hasText: 'Quillora 用户协议' }).waitFor()
    await expect(page.locator('.n-card-header', { hasText: '用户协议' }).count()).resolves.toBe(1)
    await expect(page.locator('.legal-doc table td').count()).resolves.toBeGreaterThan(0)
    await page.keyboard.press('Escape')
    await page.locator('.legal-doc').waitFor({ state: 'detached' })
    await page.locator('.consent-link', { hasText: '《隐私政策》' }).click()
    await page.locator('.legal-doc h1', { hasText: 'Quillora 隐私政策' }).waitFor()
    leaveIdle(page)
  })

  it('shows "加载失败：" with the service message', async () => {
    await h.control('/__control/faults', { method: 'GET', path: '/api/mobile/conventions/3', status: 503, message: '协议服务维护中', times: 1 })
    const page = await openLogin(false, { takeOver: true })
    await page.locator('.consent-link', { hasText: '《隐私政策》' }).click()
    await page.locator('.legal-error', { hasText: '加载失败：协议服务维护中' }).waitFor()
    leaveIdle(page)
  })

  it('runs nothing from a hostile document and keeps its links inert', async () => {
    await h.control('/__control/conventions/4', { copyOf: 99 })
    const page = await openLogin(false, { takeOver: true })
    let dialogs = 0
    const onDialog = (d: Dialog) => {
      dialogs++
      void d.dismiss()
    }
    page.on('dialog', onDialog)
    await page.locator('.consent-link', { hasText: '《用户协议》' }).click()
    await page.locator('.legal-doc', { hasText: '正文最后一段，应当保留。' }).waitFor()
    const doc = page.locator('.legal-doc')
    await expect(doc.locator('script, style, iframe, form, input, object, svg, math, img[onerror]').count()).resolves.toBe(0)
    await expect(doc.locator('[onclick], [onmouseover], [style], [id], [name]').count()).resolves.toBe(0)

    await doc.locator('p', { hasText: '点击这一段' }).click()
    await doc.locator('h2').hover()
    const link = doc.locator('a', { hasText: '危险链接' })
    await link.click({ force: true })
    await expect(link.getAttribute('href')).resolves.toBeNull()
    // Tab never lands on a link inside the document.
    for (let i = 0; i < 8; i++) {
      await page.keyboard.press('Tab')
      expect(await page.evaluate(() => !!document.activeElement?.closest('.legal-doc a'))).toBe(false)
    }
    // An image left in the document would run a handler once it failed to load.
    await page.waitForFunction(() => [...document.querySelectorAll('.legal-doc img')].every((img) => (img as HTMLImageElement).complete))
    expect(await page.evaluate(() => (window as unknown as { __legalPwned?: string }).__legalPwned ?? null)).toBeNull()
    expect(dialogs).toBe(0)
    expect(page.url()).toMatch(/#\/login$/)
    page.off('dialog', onDialog)
  })
})
