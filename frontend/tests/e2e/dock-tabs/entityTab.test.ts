import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { clearFaults, fault, resetShared, serviceCaller } from '../editor-page/editorHelpers'
import { dockTabAt, editorText, panel, recordRoutes } from './dockTabsHelpers'

let h: Harness
const shared = useSharedPage(() => h)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

interface FoundName {
  id: number
  name: string
  type: string
}

/** Runs the service's entity scan of the demo book and answers the names it found of a type. */
async function scannedNames(type: string): Promise<FoundName[]> {
  const call = serviceCaller(h)
  await call('POST', '/api/mobile/notebook/books/1/scan', {})
  const found = await call<{ items: FoundName[] }>('GET', `/api/mobile/notebook/books/1/entities?type=${type}`)
  return found.items
}

const settingCard = (page: Page, name: string) => panel(page).locator('.setting-card', { has: page.locator('.card-name', { hasText: name }) })
const foundCard = (page: Page, name: string) => panel(page).locator('.found-card', { has: page.locator('.card-name', { hasText: name }) })
const detail = (page: Page) => page.locator('.entity-detail')

describe('entity tabs', () => {
  it('lists records and found names, adopts a name and inserts a reference', async () => {
    const found = await scannedNames('character')
    expect(found.length).toBeGreaterThan(0)
    const page = await dockTabAt(shared, '人物')
    await settingCard(page, '沈棠').waitFor()
    await expect(panel(page).locator('.setting-card').count()).resolves.toBe(3)
    // A name the records do not already hold, so its adoption is told apart from them.
    const first = found.find((f) => !['沈棠', '周海生', '梅秀兰'].includes(f.name))!
    await foundCard(page, first.name).waitFor()
    await screenshotBothThemes(h, page, 'entity-tab', () => settingCard(page, '沈棠').waitFor(), 'editor')

    await foundCard(page, first.name).locator('.card-adopt').click()
    await toast(page, `「${first.name}」已采纳`)
    await settingCard(page, first.name).locator('.recognised', { hasText: '已识别' }).waitFor()
    await expect(foundCard(page, first.name).count()).resolves.toBe(0)
    const [created] = await requests(h, '/api/mobile/worldbuild/books/1/settings', 'POST')
    expect(created!.body).toMatchObject({ type: 'character', name: first.name, linked_entity_id: first.id })
    expect((created!.body as { importance: number }).importance).toBeGreaterThan(0)

    await page.locator('.ProseMirror').click()
    await page.keyboard.press('Control+Home')
    await settingCard(page, '沈棠').locator('.card-ref').click()
    const chip = page.locator('.ProseMirror setting-ref', { hasText: '沈棠' })
    await chip.waitFor()
    expect(await chip.getAttribute('class')).toContain('setting-ref-character')

    // A found name goes in as plain text at the end of the chapter.
    const other = found.find((f) => f.id !== first.id && f.name !== '沈棠')
    if (other) {
      await foundCard(page, other.name).locator('.card-insert').click()
      await expect.poll(() => editorText(page)).toMatch(new RegExp(`${other.name}\\s*$`))
    }
  })

  it('searches, switches type, and reports a failed adoption', async () => {
    const found = await scannedNames('place')
    const page = await dockTabAt(shared, '人物')
    await settingCard(page, '沈棠').waitFor()
    await panel(page).locator('.entity-search input').fill('守灯')
    await expect(panel(page).locator('.setting-card .card-name').allInnerTexts()).resolves.toEqual(['沈棠'])
    await panel(page).locator('.entity-search input').fill('没有这个')
    await panel(page).locator('.empty-title', { hasText: '还没有人物' }).waitFor()

    await panel(page).locator('.entity-search input').fill('')
    await page.locator('.rail-tab', { hasText: '场景' }).click()
    await settingCard(page, '灯塔').waitFor()
    await expect(panel(page).locator('.entity-search input').getAttribute('placeholder')).resolves.toBe('搜索场景…')
    const place = found.find((f) => f.id !== 1001)
    if (place) {
      await fault(h, { method: 'POST', path: '/api/mobile/worldbuild/books/1/settings', status: 500, message: '服务忙', times: 1 })
      await foundCard(page, place.name).locator('.card-adopt').click()
      await toast(page, '采纳结果未知：服务忙')
      await expect(foundCard(page, place.name).locator('.card-adopt').innerText()).resolves.toBe('采纳')
      await clearFaults(h)
    }
  })

  it('shows a record in the detail dialog, inserts it as a reference and opens it for editing', async () => {
    const page = await dockTabAt(shared, '人物')
    await settingCard(page, '沈棠').locator('.card-name').click()
    await detail(page).waitFor()
    await expect(detail(page).locator('.n-card-header').innerText()).resolves.toContain('设定档案')
    await expect(detail(page).locator('.detail-content').innerText()).resolves.toContain('习惯数台阶')
    await detail(page).locator('.detail-insert').click()
    await detail(page).waitFor({ state: 'hidden' })
    await page.locator('.ProseMirror setting-ref', { hasText: '沈棠' }).waitFor()

    await settingCard(page, '周海生').locator('.card-name').click()
    await detail(page).locator('.detail-name', { hasText: '周海生' }).waitFor()
    await expect(detail(page).locator('.detail-empty').innerText()).resolves.toContain('还没有详细描述')

    const routes = await recordRoutes(page)
    await detail(page).locator('.detail-edit').click()
    await page.locator('.wb-card').first().waitFor()
    const id = (await serviceCaller(h)<{ items: { id: number; name: string }[] }>('GET', '/api/mobile/worldbuild/books/1/settings?type=character')).items.find(
      (s) => s.name === '周海生',
    )!.id
    expect(await routes()).toContain(`#/worldbuild/1?type=character&setting=${id}`)
  })

  it('points to the world-building page when the type is empty, and a card\'s edit button carries the type', async () => {
    await fault(h, { method: 'GET', path: '/api/mobile/worldbuild/books/1/settings', code: 200, message: 'ok', times: 1 })
    const page = await dockTabAt(shared, '道具')
    await panel(page).locator('.empty-title', { hasText: '还没有道具' }).waitFor()
    await expect(panel(page).locator('.empty-hint').innerText()).resolves.toContain('或在 App 端笔记本运行实体扫描。')
    await panel(page).locator('.entity-refresh').click()
    await settingCard(page, '未寄出的信').waitFor()

    const routes = await recordRoutes(page)
    await settingCard(page, '未寄出的信').locator('.card-edit').click()
    await page.locator('.wb-card').first().waitFor()
    expect(await routes()).toContain('#/worldbuild/1?type=item')
  })
})

const row = useBooksWorld()
const SETTINGS = '/api/mobile/worldbuild/books/1/settings'

describe('adoption makes one record', () => {
  it.each([
    ['clicked twice in the detail dialog', null],
    ['committed, answered 504', { method: 'POST', path: SETTINGS, mode: 'commit', status: 504, times: 1 }],
  ])('%s', async (name, rule) => {
    await row(`adoption ${name}`, async (found) => {
      const names = await scannedNames('character')
      const pick = names.find((f) => !['沈棠', '周海生', '梅秀兰'].includes(f.name))!
      if (rule) await fault(h, rule)
      const page = await dockTabAt(shared, '人物')
      await foundCard(page, pick.name).locator('.card-name').click()
      const adopt = detail(page).locator('.detail-adopt')
      await adopt.click()
      await toast(page, `「${pick.name}」已采纳`)
      // Once adopted, the open dialog no longer offers it.
      if (await adopt.count()) {
        await adopt.click({ force: true, timeout: 2000 }).catch(() => undefined)
        found.duplicated.push('"采纳为设定" still offered after success')
      }
      const call = serviceCaller(h)
      const records = (await call<{ items: { linked_entity_id: number | null }[] }>('GET', SETTINGS)).items
      const linked = records.filter((r) => r.linked_entity_id === pick.id).length
      if (linked !== 1) found.duplicated.push(`${linked} records linked to ${pick.name}`)
      if ((await requests(h, SETTINGS, 'POST')).length !== 1) found.duplicated.push('a second create was sent')
    })
  })
})
