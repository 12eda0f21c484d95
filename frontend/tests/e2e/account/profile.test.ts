import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { closingAsks, pagesTextMatrix } from '../pagesText'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page; the second author's row
// signs the same profile in as that author.
const shared = useSharedPage(() => h, { switchUsers: true })
beforeEach(async () => {
  await shared.reset()
})

async function openProfile(userId = 1): Promise<Page> {
  const page = await shared.at('#/profile', { userId })
  await page.locator('.pp-user-card').waitFor()
  return page
}

// A 1x1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')

describe('profile page', () => {
  it('shows the card and counters; a save keeps a blank name and clears the signature', async () => {
    const page = await openProfile()
    await expect(page.locator('.pp-name').innerText()).resolves.toBe('林墨')
    await expect(page.locator('.pp-handle').innerText()).resolves.toBe('@linmo')
    await expect(page.locator('.pp-stat-fans .pp-stat-number').innerText()).resolves.toBe('348')
    await screenshotBothThemes(h, page, 'profile', () => page.locator('.pp-user-card').waitFor(), 'account')

    await page.locator('.pp-edit').click()
    await page.locator('.pp-input-name input').fill('   ')
    await page.locator('.pp-input-signature input').fill('')
    // "保存" twice in a row sends one request.
    await page.locator('.pp-save').dblclick()
    await toast(page, '已保存')
    const patches = await requests(h, '/api/mobile/me/profile', 'PATCH')
    expect(patches).toHaveLength(1)
    expect(patches[0]!.body).toEqual({ handle: 'linmo', signature: '', introduction: '悬疑与日常之间来回横跳，连载《雾港灯塔》。' })
    await expect(page.locator('.pp-signature').innerText()).resolves.toBe('还没填写签名')
    await expect(page.locator('.pp-name').innerText()).resolves.toBe('林墨')
  })

  it('asks before a mask click or Esc drops a typed profile; reopening starts from the saved one', () =>
    matrix.row('profile: the editor closed by its mask', 'lost', async () => {
      const page = await openProfile()
      await page.locator('.pp-edit').click()
      const modal = page.locator('.pp-edit-modal')
      const signature = modal.locator('.pp-input-signature input')
      await signature.fill('写到天亮')
      await closingAsks(page, modal, signature, '写到天亮')
      expect(await requests(h, '/api/mobile/me/profile', 'PATCH')).toEqual([])
      await page.locator('.pp-edit').click()
      expect(await signature.inputValue()).not.toBe('写到天亮')
    }))

  it('keeps the form open with the service message when a save fails', async () => {
    const page = await openProfile()
    await page.locator('.pp-edit').click()
    await page.locator('.pp-input-handle input').fill('1bad')
    await page.locator('.pp-save').click()
    await toast(page, '保存失败：handle 须以字母开头')
    expect(await page.locator('.pp-input-handle input').inputValue()).toBe('1bad')
  })

  it('shows the id without a handle, uploads the same avatar twice, and signs out only when confirmed', async () => {
    const page = await openProfile(2)
    await expect(page.locator('.pp-handle').innerText()).resolves.toBe('@2')
    for (let i = 1; i <= 2; i++) {
      await page.locator('.pp-file').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG })
      await expect.poll(async () => (await requests(h, '/api/mobile/me/avatar', 'POST')).length).toBe(i)
      await toast(page, '头像已更新')
      await expect.poll(() => page.locator('.pp-camera').isDisabled()).toBe(false)
    }
    await page.locator('.pp-avatar[src]').waitFor()
    await page.locator('.user-block .user-avatar[src]').waitFor()

    await page.locator('.pp-logout').click()
    await page.locator('.n-dialog').getByRole('button', { name: '取消' }).click()
    expect(await page.evaluate(() => localStorage.getItem('quillora_token'))).not.toBeNull()
    await page.locator('.pp-logout').click()
    await page.locator('.n-dialog').getByRole('button', { name: '退出' }).click()
    await page.waitForURL(/#\/login/)
  })

  it('shows a failed load instead of zero counters, and keeps the sign-out', async () => {
    await failWith(h, 'GET', '/api/mobile/me/profile', '服务维护中')
    const page = await shared.at('#/profile')
    await page.locator('.load-failure-text', { hasText: '加载失败：服务维护中' }).waitFor()
    await expect(page.locator('.pp-stat-number, .pp-user-card').count()).resolves.toBe(0)
    await page.locator('.pp-logout').waitFor()
  })
})
