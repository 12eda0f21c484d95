import { describe, expect, it } from 'vitest'
import type { Page, Route } from 'playwright-core'
import { requests } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { afterLeaving, back, h, leave, scenario, useScenarioRun, shared } from './faultScenarios'
import { card, cardAction, SETTINGS } from './worldbuildHelpers'

// Images and records; character chat is in reliability.test.ts.
useScenarioRun()
const openAt = (_h: unknown, hash: string) => shared.at(hash)

/**
 * Lets the next matching request reach the stand-in, which makes the image, and holds its answer
 * until released: a page left meanwhile has given up on an image the service made anyway.
 */
async function holdAnswer(page: Page, method: string, pathEnd: string) {
  let release!: () => void
  const released = new Promise<void>((r) => (release = r))
  let made!: () => void
  const answered = new Promise<void>((r) => (made = r))
  let taken = false
  const matches = (url: URL) => url.pathname.endsWith(pathEnd)
  const handler = async (route: Route) => {
    if (taken || route.request().method() !== method) return route.fallback()
    taken = true
    const response = await route.fetch()
    made()
    await released
    await route.fulfill({ response }).catch(() => undefined)
    await page.unroute(matches, handler).catch(() => undefined)
  }
  await page.route(matches, handler)
  return { answered, release }
}

describe('images and records under faults', () => {
  const openImages = async (page: Page, name: string) => {
    await card(page, name).hover()
    await card(page, name).locator('.wb-act.is-image').click()
  }

  it('a generation left by a route change shows nothing, and its image is in the history next time', async () => {
    await scenario('generation left by a route change', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      await openImages(page, '沈棠')
      // The service makes the painting; its answer is held until the page is left.
      const painting = await holdAnswer(page, 'POST', '/generate-image')
      await page.locator('.wb-img-generate').click()
      await painting.answered
      await page.locator('.wb-img-shimmer').waitFor()
      await leave(page)
      painting.release()
      await afterLeaving(page, wrong)
      await back(page)
      await openImages(page, '沈棠')
      await page
        .locator('.wb-img-history .wb-img-label', { hasText: '历史出图（1）' })
        .waitFor({ timeout: 5000 })
        .catch(() => wrong.push('the kept image is not in the history'))
    })
  })

  it.each([
    ['answered 402', { imageUsed: 20 }, '额度已用完', '额度已用完'],
    ['withheld by review', { auditBlocked: { blocked: 1, returned: 0 } }, '生成的图均不符合平台规范，已全部屏蔽（未扣配额）', '生成成功但没拿到图片，请重试'],
  ])('a generation %s warns and shows no image', async (name, control, warning, line) => {
    await scenario(`generation ${name}`, async (wrong) => {
      await h.control('/__control/worldbuild', control)
      const page = await openAt(h, '#/worldbuild/1?type=place')
      await card(page, '灯塔').waitFor()
      await openImages(page, '灯塔')
      await page.locator('.wb-img-generate').click()
      await page.locator('.wb-img-error', { hasText: line }).waitFor()
      await page.locator('.n-message', { hasText: warning }).waitFor()
      if (!(await page.locator('.n-message--warning-type', { hasText: warning }).count())) wrong.push('not a warning')
      if (await page.locator('.wb-img-cand').count()) wrong.push('a candidate shown')
    })
  })

  it('extraction with one failing create, then a retry, stores each record once', async () => {
    await scenario('extraction retry', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1?type=item')
      await card(page, '未寄出的信').waitFor()
      await page.locator('.wb-extract-button').click()
      const dialog = page.locator('.wb-extract')
      await dialog.locator('.wb-proposal').first().waitFor()
      const chosen = await dialog.locator('.wb-proposal.is-chosen').count()
      await h.control('/__control/faults', { method: 'POST', path: `${SETTINGS}/books/1/settings`, status: 500, message: '存储忙', times: 1 })
      await dialog.locator('.wb-extract-save').click()
      await dialog.locator('.wb-extract-save', { hasText: '保存选中 1 条' }).waitFor()
      await dialog.locator('.wb-extract-save').click()
      await dialog.waitFor({ state: 'detached' })
      const { items } = await (await fetch(`${h.origin}${SETTINGS}/books/1/settings?type=item`, { headers: { Authorization: `Bearer ${(await h.control<{ token: string }>('/__control/token', {})).token}` } })).json().then((b) => b.data)
      const names = items.map((s: { name: string }) => s.name)
      const twice = names.filter((n: string, i: number) => names.indexOf(n) !== i)
      if (twice.length) wrong.push(`stored twice: ${twice.join(' ')}`)
      if (names.length !== 1 + chosen) wrong.push(`${names.length - 1} stored of ${chosen}`)
    })
  })

  it('content typed before a slow whole record arrives is kept', async () => {
    await scenario('typed before a slow getSetting', async (wrong) => {
      const page = await openAt(h, '#/worldbuild/1')
      await card(page, '沈棠').waitFor()
      // The whole record is held until the author has typed, then answers.
      const slow = await holdNext(page, 'GET', `${SETTINGS}/settings/1`)
      await cardAction(page, '沈棠', '编辑')
      await slow.arrived
      const content = page.locator('.wb-form .wb-content textarea')
      await content.fill('作者先写下的一句')
      const whole = page.waitForEvent('requestfinished', (r) => r.url().endsWith(`${SETTINGS}/settings/1`))
      slow.release()
      await whole
      await page.evaluate(() => new Promise((r) => setTimeout(r, 50)))
      if ((await content.inputValue()) !== '作者先写下的一句') wrong.push('typed content replaced')
      await page.locator('.wb-form-save').click()
      await expect.poll(async () => (await requests(h, `${SETTINGS}/settings/1`, 'PATCH')).length).toBe(1)
      const sent = (await requests(h, `${SETTINGS}/settings/1`, 'PATCH'))[0]!.body as { content?: string }
      if (sent.content !== '作者先写下的一句') wrong.push('typed content not sent')
    })
  })
})
