import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { serviceCaller } from '../editor-page/editorHelpers'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { holdNext } from '../suggestions/suggestHelpers'
import { useSharedPage } from '../home/sharedPage'
import { motionEnded } from '../motion'
import { card, SETTINGS } from './worldbuildHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h)
const openAt = (_h: Harness, hash: string) => shared.at(hash)
beforeEach(async () => {
  await shared.reset()
  // Paintings answer at once; a test that looks at the busy state holds its painting.
  await h.control('/__control/worldbuild', { imageDelayMs: 0 })
})

async function openImages(page: Page, name: string): Promise<void> {
  await card(page, name).waitFor()
  await card(page, name).hover()
  await motionEnded(page)
  await card(page, name).locator('.wb-act.is-image').click()
}
const bodies = async (path: string) => (await requests(h, path, 'POST')).map((r) => r.body as Record<string, unknown>)

describe('setting images', () => {
  it('draws a portrait, learns the appearance, sets it as the face and shows it on the card and next opening', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await openImages(page, '沈棠')
    const dialog = page.locator('.wb-img-character')
    await dialog.locator('.n-card-header', { hasText: '沈棠 · AI 立绘' }).waitFor()
    await dialog.locator('.wb-img-none', { hasText: '暂无立绘' }).waitFor()
    expect(await dialog.locator('.wb-img-styles .is-on').innerText()).toBe('二次元')
    await dialog.locator('.wb-img-poses [data-value="portrait_full"]').click()
    await dialog.locator('.wb-img-hint input').fill('持灯')

    // The painting is held, so the busy state can be looked at.
    const painting = await holdNext(page, 'POST', '/generate-image')
    await dialog.locator('.wb-img-generate').click()
    await painting.arrived
    await dialog.locator('.wb-img-generate', { hasText: 'AI 出图中…(15-30s)' }).waitFor()
    await dialog.locator('.wb-img-label', { hasText: 'AI 正在画…' }).waitFor()
    expect(await dialog.locator('.wb-img-shimmer').count()).toBe(1)
    // Busy: the corner and the footer still close it, giving the painting up.
    expect(await dialog.locator('.n-base-close').count()).toBe(1)
    expect(await dialog.locator('.wb-img-close').isDisabled()).toBe(false)
    painting.release()
    await dialog.locator('img[alt="候选 1"]').waitFor()
    await dialog.locator('.wb-img-pill', { hasText: '本月剩 19 / 20 张' }).waitFor()
    expect((await bodies('/generate-image')).at(-1)).toEqual({ style: 'anime', pose: 'portrait_full', user_hint: '持灯', count: 1, advanced: {}, auto_extract: true, apply_as_face: false })

    // The service recognised the hair from the text: placeholder and note until the author types.
    await dialog.locator('.wb-img-advanced-head').click()
    const hair = dialog.locator('.wb-img-field[data-key="hair_color"]')
    await expect(hair.locator('input').getAttribute('placeholder')).resolves.toBe('银白')
    await hair.locator('.wb-img-seen', { hasText: 'AI 识别：银白' }).waitFor()
    await hair.locator('input').fill('乌黑')
    expect(await hair.locator('.wb-img-seen').count()).toBe(0)
    await dialog.locator('.wb-img-filled', { hasText: '已填 1' }).waitFor()
    await screenshotBothThemes(h, page, 'image', () => dialog.locator('img[alt="候选 1"]').waitFor(), 'worldbuild')

    await dialog.locator('.wb-img-generate').click()
    await dialog.locator('.wb-img-history .wb-img-label', { hasText: '历史出图（2）' }).waitFor()
    expect((await bodies('/generate-image')).at(-1)).toMatchObject({ advanced: { hair_color: '乌黑' } })

    const candidate = await dialog.locator('img[alt="候选 1"]').getAttribute('src')
    await dialog.locator('.wb-img-cand').first().hover()
    await dialog.locator('.wb-img-use').first().click()
    await toast(page, '已设为正脸')
    expect((await bodies('/set-face')).at(-1)).toEqual({ url: candidate })
    await expect(dialog.locator('.wb-img-frame img[alt="正脸"]').getAttribute('src')).resolves.toBe(candidate)
    expect(await dialog.locator('.wb-img-past.is-face').count()).toBe(1)

    await dialog.locator('.wb-img-close').click()
    await dialog.waitFor({ state: 'hidden' })
    await expect(card(page, '沈棠').locator('.wb-card-image').getAttribute('src')).resolves.toBe(candidate)
    await openImages(page, '沈棠')
    await dialog.locator('.wb-img-label', { hasText: '历史出图（2）' }).waitFor()
    await dialog.locator('.wb-img-pill', { hasText: '本月剩 18 / 20 张' }).waitFor()
    expect(await dialog.locator('img[alt="候选 1"]').count()).toBe(0)
  })

  it('keeps up to three reference images; the add tile comes back after a removal', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await openImages(page, '沈棠')
    const dialog = page.locator('.wb-img-character')
    const png = readFileSync(new URL('../../../public/logo.png', import.meta.url))
    for (let i = 1; i <= 3; i++) {
      await dialog.locator('.wb-img-chooser').setInputFiles({ name: `ref${i}.png`, mimeType: 'image/png', buffer: png })
      await dialog.locator('.wb-img-ref').nth(i - 1).waitFor()
      await dialog.locator('.wb-img-add:not(.is-busy)').or(dialog.locator('.wb-img-ref').nth(2)).first().waitFor()
    }
    await toast(page, '参考图已上传')
    expect(await dialog.locator('.wb-img-add').count()).toBe(0)
    const sources = () => dialog.locator('.wb-img-ref img').evaluateAll((imgs) => imgs.map((i) => i.getAttribute('src')))
    const [first, , third] = await sources()
    await dialog.locator('.wb-img-ref-remove').nth(1).click()
    await dialog.locator('.wb-img-add', { hasText: '加图' }).waitFor()
    expect(await sources()).toEqual([first, third])
  })

  it('saves an image under its built name with the image’s bytes, and opens the address when it cannot be read', async () => {
    const page = await openAt(h, '#/worldbuild/1')
    await openImages(page, '沈棠')
    const dialog = page.locator('.wb-img-character')
    await dialog.locator('.wb-img-styles [data-value="ink"]').click()
    await dialog.locator('.wb-img-generate').click()
    await dialog.locator('img[alt="候选 1"]').waitFor()
    const url = (await dialog.locator('img[alt="候选 1"]').getAttribute('src'))!
    await dialog.locator('.wb-img-cand').first().hover()
    const [download] = await Promise.all([page.waitForEvent('download'), dialog.locator('[title="下载候选 1"]').click()])
    expect(download.suggestedFilename()).toMatch(/^沈棠-ink-\d{10}\.png$/)
    const saved = readFileSync((await download.path())!)
    expect(saved.equals(Buffer.from(await (await fetch(url)).arrayBuffer()))).toBe(true)
    await toast(page, '已开始下载')

    await h.control('/__control/faults', { method: 'GET', path: `${SETTINGS}/images/*`, status: 500, message: '图片暂不可用' })
    await dialog.locator('.wb-img-past').first().hover()
    const [opened] = await Promise.all([page.context().waitForEvent('page'), dialog.locator('.wb-img-past [title="下载这张"]').first().click()])
    await toast(page, '已在新窗口打开，可右键保存')
    expect(opened.url()).toBe(url)
  })
})

const row = useBooksWorld()

describe('a generation given up by closing', () => {
  it('aborts, and the image the service made anyway shows in history once', async () => {
    await row('cancelled generation', async (found) => {
      // The painter keeps its answer back well past the author's giving up; nothing waits for it.
      await h.control('/__control/worldbuild', { imageDelayMs: 5000 })
      const call = serviceCaller(h)
      const galleryOf = async () => ((await call<{ setting: { meta: { gallery?: unknown[] } | null } }>('GET', `${SETTINGS}/settings/1`)).setting.meta?.gallery ?? []).length
      const before = await galleryOf()
      const page = await openAt(h, '#/worldbuild/1')
      await openImages(page, '沈棠')
      const dialog = page.locator('.wb-img-character')
      await dialog.locator('.wb-img-generate').click()
      await dialog.locator('.wb-img-label', { hasText: 'AI 正在画…' }).waitFor()
      // Given up once the service has the request: one closed sooner never reaches it.
      await expect.poll(galleryOf).toBe(before + 1)
      await dialog.locator('.wb-img-close').click()
      await dialog.waitFor({ state: 'hidden' })
      await expect.poll(galleryOf, { timeout: 20_000 }).toBe(before + 1)
      await openImages(page, '沈棠')
      await expect.poll(() => dialog.locator('.wb-img-history img').count(), { timeout: 10_000 }).toBeGreaterThanOrEqual(before + 1)
      const shown = await dialog.locator('.wb-img-history img').count()
      if (shown !== before + 1) found.duplicated.push(`history shows ${shown}, the service holds ${before + 1}`)
      if ((await requests(h, '/generate-image', 'POST')).length !== 1) found.duplicated.push('a second painting was asked for')
    })
  })
})

describe('an allowance used up', () => {
  it('draws a scene with its own styles and fields; review, an exhausted allowance and a used-up month', async () => {
    await h.control('/__control/worldbuild', { imageQuota: 3, imageUsed: 1, auditBlocked: { blocked: 2, returned: 1 } })
    // The allowance a page has heard of stays with it: this row, which uses it up, comes last.
    const page = await openAt(h, '#/worldbuild/1?type=place')
    await openImages(page, '灯塔')
    const dialog = page.locator('.wb-img-simple')
    await dialog.locator('.n-card-header', { hasText: '灯塔 · AI 场景图' }).waitFor()
    expect(await dialog.locator('.wb-img-styles .is-on').getAttribute('data-value')).toBe('cinematic')
    await expect(dialog.locator('.wb-img-hint input').getAttribute('placeholder')).resolves.toBe('如：黄昏 / 烟雾弥漫 / 月光下')
    await dialog.locator('.wb-img-advanced-head', { hasText: '高级：精确控制' }).click()
    await dialog.locator('.wb-img-field[data-key="weather"] input').fill(' 雾 ')
    await dialog.locator('.wb-img-field[data-key="season"] input').fill('   ')
    await dialog.locator('.wb-img-generate').click()
    await toast(page, '本次有 2 张图因不符合平台规范被屏蔽（未扣配额）')
    await dialog.locator('.wb-img-use.is-pill').first().waitFor()
    expect((await bodies('/generate-image')).at(-1)).toEqual({ style: 'cinematic', user_hint: '', count: 1, advanced: { weather: '雾' }, apply_as_face: false })

    await h.control('/__control/worldbuild', { auditBlocked: { blocked: 1, returned: 0 } })
    await dialog.locator('.wb-img-generate').click()
    await toast(page, '生成的图均不符合平台规范，已全部屏蔽（未扣配额）')
    await dialog.locator('.wb-img-error', { hasText: '生成成功但没拿到图片，请重试' }).waitFor()

    await h.control('/__control/worldbuild', { auditBlocked: null })
    await dialog.locator('.wb-img-generate').click()
    await dialog.locator('.wb-img-pill', { hasText: '本月剩 0 / 3 张' }).waitFor()
    expect(await dialog.locator('.wb-img-generate').isDisabled()).toBe(true)
    await dialog.locator('.wb-img-use.is-pill').first().click()
    await toast(page, '已设为主图')
    await dialog.locator('.wb-img-close').click()

    // A record the allowance does not know yet: the service's 402 is a warning, its text the error line.
    await h.control('/__control/worldbuild', { imageQuota: 20, imageUsed: 20 })
    await page.locator('.wb-tab[data-type="faction"]').click()
    await openImages(page, '码头帮')
    const faction = page.locator('.wb-img-simple')
    await faction.locator('.n-card-header', { hasText: '码头帮 · AI 势力徽章' }).waitFor()
    expect(await faction.locator('.wb-img-styles .is-on').getAttribute('data-value')).toBe('heraldic')
    // Still the last allowance the page heard of, so the button is off until a request tells otherwise.
    expect(await faction.locator('.wb-img-generate').isDisabled()).toBe(true)

    // A fresh load knows no allowance yet.
    await page.evaluate(() => void (location.hash = '#/worldbuild/1?type=faction'))
    await page.reload()
    const fresh = page
    await openImages(fresh, '码头帮')
    const again = fresh.locator('.wb-img-simple')
    await again.locator('.wb-img-generate').click()
    await again.locator('.wb-img-error', { hasText: '额度已用完' }).waitFor()
    await fresh.locator('.n-message', { hasText: '额度已用完' }).locator('xpath=ancestor-or-self::*[contains(@class,"n-message--warning-type")]').first().waitFor()
    await again.locator('.wb-img-close').click()
    await fresh.locator('.wb-tab[data-type="system"]').click()
    await card(fresh, '点灯规矩').hover()
    expect(await card(fresh, '点灯规矩').locator('.wb-act.is-image').count()).toBe(0)
    await shared.discard()
  })
})
