import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { useSharedPage } from '../home/sharedPage'
import { closingAsks, DISCARD_TITLE, pagesTextMatrix } from '../pagesText'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'

let h: Harness
const matrix = pagesTextMatrix()
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
// One page for the file: each row reaches its route from the about page.
const shared = useSharedPage(() => h, { switchUsers: true })
beforeEach(async () => {
  await shared.reset()
})

const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')
const image = (name: string) => ({ name, mimeType: 'image/png', buffer: PNG })

async function openFeedback(): Promise<Page> {
  const page = await shared.at('#/feedback')
  await page.locator('.fb-card').first().waitFor()
  return page
}

/** Pastes images into the page as the clipboard would. */
function pasteImages(page: Page, count: number) {
  return page.evaluate((n) => {
    const data = new DataTransfer()
    const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0))
    for (let i = 0; i < n; i++) data.items.add(new File([bytes], `paste-${i}.png`, { type: 'image/png' }))
    data.items.add('just text', 'text/plain')
    window.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true }))
  }, count)
}

describe('feedback page', () => {
  it('lists the own tickets and opens one with its screenshots, reward and note', async () => {
    const page = await openFeedback()
    await expect(page.locator('.fb-card').count()).resolves.toBe(3)
    const accepted = page.locator('.fb-card', { hasText: '断网后自动保存提示一直转圈' })
    await expect(accepted.locator('.fb-reward-pill').innerText()).resolves.toBe('50 积分')
    await expect(accepted.locator('.fb-shot-count').innerText()).resolves.toBe('2 张')
    await screenshotBothThemes(h, page, 'feedback', () => page.locator('.fb-card').first().waitFor(), 'account')

    await accepted.click()
    const detail = page.locator('.fb-detail')
    await detail.locator('.fb-note-box', { hasText: '管理员备注：已复现' }).waitFor()
    await expect(detail.locator('.fb-reward-box').innerText()).resolves.toContain('已发奖：50 积分')
    await expect(detail.locator('.fb-shot img').count()).resolves.toBe(2)
    await detail.locator('.fb-shot img').first().click()
    await page.locator('.n-image-preview-toolbar').waitFor()
    await page.keyboard.press('Escape')
  })

  it('asks before a mask click or Esc drops a typed ticket; an untouched form closes at once', () =>
    matrix.row('feedback: the new-ticket form closed by its mask', 'lost', async () => {
      const page = await openFeedback()
      const form = page.locator('.fb-form')
      await page.locator('.fb-new').click()
      await form.waitFor()
      await page.mouse.click(4, 4)
      await form.waitFor({ state: 'hidden' })
      await page.locator('.fb-new').click()
      const description = form.locator('.fb-input-description textarea')
      await description.fill('导出时卡住，第三次才成功')
      await closingAsks(page, form, description, '导出时卡住，第三次才成功')
      await page.locator('.fb-new').click()
      expect(await description.inputValue()).toBe('')
      expect(await page.locator('.n-dialog', { hasText: DISCARD_TITLE }).count()).toBe(0)
    }))

  it('submits a ticket with uploaded and pasted screenshots, six at most', async () => {
    const page = await openFeedback()
    await page.locator('.fb-new').click()
    const form = page.locator('.fb-form')
    await form.locator('.fb-chip', { hasText: '建议' }).click()
    await form.locator('.fb-input-title input').fill('   ')
    await form.locator('.fb-input-description textarea').fill('描述')
    expect(await form.locator('.fb-submit').isDisabled()).toBe(true)
    await form.locator('.fb-input-title input').fill('  导出按钮太隐蔽  ')

    await page.locator('.fb-file').setInputFiles([image('1.png'), image('2.png'), image('3.png'), image('4.png')])
    await expect.poll(() => form.locator('.fb-thumb').count()).toBe(4)
    await pasteImages(page, 3)
    await toast(page, '最多 6 张')
    await expect.poll(() => form.locator('.fb-thumb').count()).toBe(6)
    await expect(form.locator('.fb-add-tile').count()).resolves.toBe(0)
    await form.locator('.fb-thumb-remove').first().click()
    await expect(form.locator('.fb-thumb').count()).resolves.toBe(5)

    await form.locator('.fb-submit').click()
    await toast(page, '已提交，等待审核')
    const [sent] = await requests(h, '/api/mobile/feedback', 'POST')
    expect(sent!.body).toMatchObject({ type: 'suggestion', title: '导出按钮太隐蔽', description: '描述', app_platform: 'desktop' })
    expect((sent!.body as { screenshots: string[] }).screenshots).toHaveLength(5)
    expect((sent!.body as { os: string }).os.length).toBeLessThanOrEqual(60)
    expect(sent!.body).not.toHaveProperty('app_version')
    await page.locator('.fb-card').first().filter({ hasText: '导出按钮太隐蔽' }).waitFor()
  })

  it('keeps the form on a failed submit and reports failed uploads and loads', async () => {
    const page = await openFeedback()
    await page.locator('.fb-new').click()
    await failWith(h, 'POST', '/api/v1/images', '图片服务繁忙', 1)
    await page.locator('.fb-file').setInputFiles([image('a.png')])
    await toast(page, '图片上传失败：图片服务繁忙')
    await page.locator('.fb-input-title input').fill('标题')
    await page.locator('.fb-input-description textarea').fill('描述')
    await failWith(h, 'POST', '/api/mobile/feedback', '提交太频繁', 1)
    await page.locator('.fb-submit').click()
    await toast(page, '提交失败：提交太频繁')
    expect(await page.locator('.fb-input-title input').inputValue()).toBe('标题')
    // Pasting while the form is closed does nothing.
    await page.locator('.fb-form').getByRole('button', { name: '取消' }).click()
    await pasteImages(page, 1)
    expect(await requests(h, '/api/v1/images', 'POST')).toHaveLength(1)

    await failWith(h, 'GET', '/api/mobile/feedback', '反馈服务维护中')
    const failed = await shared.at('#/feedback')
    await failed.locator('.load-failure-text', { hasText: '加载失败：反馈服务维护中' }).waitFor()
    expect(await failed.locator('.fb-empty').count()).toBe(0)
  })
})

describe('feedback review page', () => {
  async function openAdmin(): Promise<Page> {
    const page = await shared.at('#/admin/feedback', { userId: 2 })
    await page.locator('.fa-card').first().waitFor()
    await page.locator('.fa-figures').waitFor()
    return page
  }

  // Before the reviewer's rows: the page still holds the author's session.
  it('sends a non-admin to the workspace, where the service would refuse anyway', async () => {
    const page = await shared.at('#/admin/feedback', { userId: 1 })
    await page.waitForURL(/#\/workspace/)
    // The page's own session, as the app would send it.
    const token = await page.evaluate(() => localStorage.getItem('quillora_token'))
    const res = await fetch(`${h.origin}/api/mobile/admin/feedback`, { headers: { Authorization: `Bearer ${token}` } })
    expect(res.status).toBe(403)
  })

  it('filters, reviews and pays a reward once', async () => {
    const page = await openAdmin()
    await expect(page.locator('.fa-card').count()).resolves.toBe(4)
    await expect(page.locator('.fa-figure-points b').innerText()).resolves.toBe('50')
    await screenshotBothThemes(h, page, 'feedback-admin', () => page.locator('.fa-card').first().waitFor(), 'account')

    await page.locator('.fa-status-chip', { hasText: '待审核' }).click()
    await expect.poll(() => page.locator('.fa-card').count()).toBe(1)
    await page.locator('.fa-status-chip', { hasText: '全部' }).click()
    await page.locator('.fa-search input').pressSequentially('PDF')
    await expect.poll(() => page.locator('.fa-card').count()).toBe(1)
    const searches = (await requests(h, '/api/mobile/admin/feedback', 'GET')).filter((r) => JSON.stringify(r).includes('PDF'))
    expect(searches).toHaveLength(1)
    await page.locator('.fa-search input').fill('')
    await expect.poll(() => page.locator('.fa-card').count()).toBe(4)

    await page.locator('.fa-card', { hasText: '深色模式下引用块颜色太淡' }).click()
    const review = page.locator('.fa-review')
    await expect(review.locator('.fa-review-status.is-active').innerText()).resolves.toBe('审核中')
    await review.locator('.fa-review-status', { hasText: '采纳' }).click()
    await review.locator('.fa-reward-points').click()
    expect(await review.locator('.fa-save').isDisabled()).toBe(true)
    await review.locator('.fa-preset', { hasText: '100' }).click()
    await review.locator('.fa-note textarea').fill('好建议')
    await review.locator('.fa-save').click()
    await toast(page, '已保存 + 奖励已发放')
    await expect.poll(() => page.locator('.fa-figure-points b').innerText()).toBe('150')
    await page.locator('.fa-card', { hasText: '深色模式下引用块颜色太淡' }).locator('.fa-paid', { hasText: '已发 100 积分' }).waitFor()
  })

  it('asks before a mask click or Esc drops a typed review note', () =>
    matrix.row('feedback review: the review dialog closed by its mask', 'lost', async () => {
      const page = await openAdmin()
      await page.locator('.fa-card', { hasText: '希望码字统计能按作品筛选' }).click()
      const review = page.locator('.fa-review')
      const note = review.locator('.fa-note textarea')
      await note.fill('下个版本会做')
      await closingAsks(page, review, note, '下个版本会做')
      expect(await requests(h, '/api/mobile/admin/feedback', 'PATCH')).toEqual([])
    }))

  it('sends no reward when rejecting, and keeps the dialog on a failed save', async () => {
    const page = await openAdmin()
    await page.locator('.fa-card', { hasText: '希望码字统计能按作品筛选' }).click()
    const review = page.locator('.fa-review')
    await review.locator('.fa-review-status', { hasText: '采纳' }).click()
    await review.locator('.fa-reward-points').click()
    await review.locator('.fa-preset', { hasText: '10' }).first().click()
    await review.locator('.fa-review-status', { hasText: '驳回' }).click()
    await failWith(h, 'PATCH', '/api/mobile/admin/feedback/*', '审核服务繁忙', 1)
    await review.locator('.fa-save').click()
    await toast(page, '保存失败：审核服务繁忙')
    await review.locator('.fa-save').click()
    await toast(page, '已保存')
    const patches = await requests(h, '/api/mobile/admin/feedback', 'PATCH')
    expect(patches.at(-1)!.body).toEqual({ status: 'rejected' })
  })
})
