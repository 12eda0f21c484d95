import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { inspectPng, startHarness, type Harness } from '../harness'
import { requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { aiDelay, asUser, BASE, holdRequests, openAt } from './practiceHelpers'

let h: Harness
beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

// Seeded works: 501 another writer's, scored 78.26; 502 unscored; 508 the demo author's own, unscored.
const OTHERS_SCORED = 501
const OTHERS_UNSCORED = 502
const OWN = 508

const openTopic = (id: number | string) => openAt(h, `#/practice/topics/${id}`, '.topic-title, .topic-missing')

/** Selects `length` characters of the body from `start` and lets go of the mouse there. */
async function selectBody(page: Page, start: number, length: number): Promise<void> {
  await page.evaluate(
    ([s, n]) => {
      const body = document.querySelector('.topic-body')!
      const node = body.firstChild!
      const range = document.createRange()
      range.setStart(node, s!)
      range.setEnd(node, s! + n!)
      const selection = window.getSelection()!
      selection.removeAllRanges()
      selection.addRange(range)
      body.dispatchEvent(new MouseEvent('mouseup', { bubbles: true }))
    },
    [start, length],
  )
}

describe('work page', () => {
  it('lets the owner score and get guidance with their waits, comment, like and bookmark', async () => {
    await aiDelay(h, 0)
    const page = await openTopic(OWN)
    await expect(page.locator('.topic-type-line').innerText()).resolves.toMatch(/三题故事\s*1 小时前/)
    await expect(page.locator('.score-card .practice-pill').innerText()).resolves.toBe('扣 5 积分')
    await expect(page.locator('.guidance-card .practice-pill').innerText()).resolves.toBe('扣 3 积分')

    // The AI's answers are held in the browser until their waits have been seen.
    const scoring = await holdRequests(page, `${BASE}/topics/${OWN}/score`)
    await page.locator('[data-action="score"]').click()
    await page.locator('.ai-wait', { hasText: 'AI 正在评分…通常 10-30 秒' }).waitFor()
    await scoring.release()
    await toast(page, '已评分')
    await expect(page.locator('.score-cell').count()).resolves.toBe(5)
    const numbers = (await page.locator('.score-cell .score-number').allInnerTexts()).map(Number)
    expect(numbers[1]! + numbers[2]! + numbers[3]! + numbers[4]!).toBeCloseTo(numbers[0]!, 5)
    await expect(page.locator('.score-label').allInnerTexts()).resolves.toEqual(['综合分', '内容质量 / 40', '技法运用 / 30', '题目契合 / 20', '创新亮点 / 10'])
    await expect(page.locator('.score-block-title').allInnerTexts()).resolves.toEqual(['亮点', '可改进', '建议'])

    const guiding = await holdRequests(page, `${BASE}/topics/${OWN}/guidance`)
    await page.locator('[data-action="guide"]').click()
    await page.locator('.ai-wait', { hasText: 'AI 在仔细阅读…' }).waitFor()
    await guiding.release()
    await page.locator('.guidance-text', { hasText: '编辑建议' }).waitFor()
    const points = await h.control<{ points: number }>('/__control/practice', {})
    expect(points.points).toBe(12)

    const send = page.locator('[data-action="send"]')
    await page.locator('.comment-input textarea').fill('   ')
    await expect(send.isDisabled()).resolves.toBe(true)
    await page.locator('.comment-input textarea').fill('第一句可以再短一点')
    await send.click()
    await page.locator('.comment-row', { hasText: '第一句可以再短一点' }).waitFor()
    await expect(page.locator('.comments-card .ai-head').innerText()).resolves.toBe('评论 (1)')
    await expect(page.locator('.comment-input textarea').inputValue()).resolves.toBe('')

    await h.control('/__control/faults', { method: 'POST', path: `${BASE}/topics/${OWN}/like`, delayMs: 400, times: 1 })
    await page.locator('[data-action="like"]').dblclick()
    await page.locator('[data-action="like"].is-on').waitFor()
    await expect(requests(h, `${BASE}/topics/${OWN}/like`, 'POST').then((r) => r.length)).resolves.toBe(1)
    await page.locator('[data-action="collect"]').click()
    await toast(page, '已收藏')
    await page.locator('[data-action="collect"].is-on').waitFor()
    await page.locator('[data-action="collect"]').click()
    await toast(page, '已取消收藏')
    await page.locator('[data-action="collect"]:not(.is-on)').waitFor()
    await screenshotBothThemes(h, page, 'topic', () => page.locator('.score-grid').waitFor(), 'practice')

    // One score per visit, and the service keeps it: the work shown anew, by way of the about page.
    await page.evaluate(() => (location.hash = '#/about'))
    await page.locator('.about-page').waitFor()
    await page.evaluate((id) => (location.hash = `#/practice/topics/${id}`), OWN)
    await page.locator('.score-cell.is-total').waitFor()
    await expect(page.locator('[data-action="score"]').count()).resolves.toBe(0)
    await expect(page.locator('[data-action="like"].is-on').count()).resolves.toBe(1)
  })

  it('shows a visitor the existing score alone, and nothing of an unscored work', async () => {
    const page = await openTopic(OTHERS_SCORED)
    await expect(page.locator('.score-card .practice-pill').innerText()).resolves.toBe('作者已评分')
    await expect(page.locator('.score-cell').count()).resolves.toBe(1)
    await expect(page.locator('.score-cell .score-number').innerText()).resolves.toBe('78.3')
    await expect(page.locator('.topic-author .practice-pill').innerText()).resolves.toBe('78.3 分')
    await expect(page.locator('[data-action="score"]').count()).resolves.toBe(0)
    await expect(page.locator('.guidance-card').count()).resolves.toBe(0)
    await expect(page.locator('.comment-row').count()).resolves.toBe(1)
    await h.open(page, `#/practice/topics/${OTHERS_UNSCORED}`)
    await page.locator('.topic-title', { hasText: '菜市场' }).waitFor()
    await expect(page.locator('.score-card').count()).resolves.toBe(0)
    await expect(page.locator('.comment-row').count()).resolves.toBe(0)
    await page.locator('.practice-empty', { hasText: '还没有评论，第一个说点啥' }).waitFor()
  })

  it('reports a lack of points, missing works and ids that are none', async () => {
    await aiDelay(h, 0)
    await h.control('/__control/practice', { points: 4 })
    const page = await openTopic(OWN)
    await page.locator('[data-action="score"]').click()
    await toast(page, '评分失败：积分不足：评分需要 5 积分，当前 4 积分')
    await page.locator('[data-action="score"]').waitFor()
    await page.locator('[data-action="guide"]').click()
    await page.locator('.guidance-text').waitFor()

    await h.open(page, '#/practice/topics/9999')
    await page.locator('.load-failure-text', { hasText: '加载失败：作品不存在或已删除' }).waitFor()
    // An id that is no number is refused at the router, before the page asks for anything.
    await h.open(page, '#/practice/topics/abc')
    await page.locator('.route-not-found').waitFor()
    await page.getByRole('button', { name: '返回' }).waitFor()
    await expect(requests(h, `${BASE}/topics/abc`).then((r) => r.length)).resolves.toBe(0)
  })

  it('shares a selected passage and the whole text as downloads', async () => {
    const page = await openTopic(OWN)
    const body = await page.locator('.topic-body').innerText()
    await selectBody(page, 0, 3)
    await page.waitForFunction(() => !document.querySelector('.passage-share'))
    await selectBody(page, 0, 4)
    const button = page.locator('.passage-share')
    await expect(button.innerText()).resolves.toBe('分享这段 (4 字)')
    const [card] = await Promise.all([page.waitForEvent('download'), button.click()])
    expect(card.suggestedFilename()).toBe('钥匙与灯塔-选段.png')
    await toast(page, '卡片已生成')
    await button.waitFor({ state: 'detached' })
    expect((await inspectPng(h.browser, readFileSync((await card.path())!))).width).toBeGreaterThan(300)

    const [long] = await Promise.all([page.waitForEvent('download'), page.locator('[data-action="share-long"]').click()])
    expect(long.suggestedFilename()).toBe('钥匙与灯塔-长图.png')
    await toast(page, '长图已生成')
    const picture = await inspectPng(h.browser, readFileSync((await long.path())!))
    expect(picture.height).toBeGreaterThan(picture.width / 2)
    expect(body.length).toBeGreaterThan(30)

    // A mouse-down outside the body and the button hides it.
    await selectBody(page, 2, 10)
    await button.waitFor()
    await page.locator('.comments-card .ai-head').click()
    await button.waitFor({ state: 'detached' })
  })

  it('keeps a score that arrives after the page was left on the service only', async () => {
    await aiDelay(h, 0)
    const page = await openTopic(OWN)
    // The score is held in the browser until the page has been left.
    const scoring = await holdRequests(page, `${BASE}/topics/${OWN}/score`)
    await page.locator('[data-action="score"]').click()
    await page.locator('.ai-wait').waitFor()
    const answered = page.waitForResponse((r) => r.url().endsWith(`/topics/${OWN}/score`))
    await h.open(page, '#/practice')
    await page.locator('.all-card').first().waitFor()
    await scoring.release()
    await answered
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
    await expect(page.locator('.n-message', { hasText: '已评分' }).count()).resolves.toBe(0)
    const kept = await asUser<{ topic: { score_summary: unknown } }>(h, 'GET', `${BASE}/topics/${OWN}`)
    expect(kept.topic.score_summary).not.toBeNull()
  })
})
