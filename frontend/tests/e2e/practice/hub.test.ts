import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { Page } from 'playwright-core'
import { startHarness, type Harness } from '../harness'
import { failWith, screenshotBothThemes } from '../home/homeHelpers'
import { BASE, holdRequests, openAt } from './practiceHelpers'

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

const allCard = (page: Page, url: string) => page.locator(`.all-card[data-url="${url}"]`)
const shown = (page: Page, selector: string) => page.locator(selector).allInnerTexts()

describe('practice hub', () => {
  it('shows the daily card, the recommended and all types with glyphs for missing or broken banners', async () => {
    const page = await openAt(h, '#/practice', '.daily-card')
    await expect(page.locator('.daily-head').innerText()).resolves.toContain('诗歌')
    await expect(page.locator('.daily-difficulty').innerText()).resolves.toBe('难度 2')
    await expect(shown(page, '.daily-tag')).resolves.toEqual(['诗', '冬天', '意象', '短诗'])
    await expect(page.locator('.daily-hint').innerText()).resolves.toBe('从一个颜色写起')
    await expect(page.locator('.all-card').count()).resolves.toBe(12)
    await expect(page.locator('.hub-count').innerText()).resolves.toBe('12')

    // micro's banner answers 404, freedom has none, flash is a key without a glyph of its own.
    await page.waitForFunction(() => document.querySelectorAll('.all-card img').length === 3)
    await expect(allCard(page, 'micro').locator('.type-glyph').innerText()).resolves.toBe('微')
    await expect(allCard(page, 'freedom').locator('.type-glyph').innerText()).resolves.toBe('自')
    await expect(allCard(page, 'flash').locator('.type-glyph').innerText()).resolves.toBe('题')
    await expect(allCard(page, 'santi').locator('img').count()).resolves.toBe(1)

    const desc45 = await allCard(page, 'santi').locator('.type-desc').innerText()
    expect([...desc45]).toHaveLength(45)
    const rec = await page.locator('.recommend-card[data-url="santi"] .type-desc').innerText()
    expect(rec).toBe(`${[...desc45].slice(0, 40).join('')}…`)
    await expect(page.locator('.recommend-card[data-url="santi"]').innerText()).resolves.toContain('推荐')
    await expect(allCard(page, 'character').locator('.level-pill').innerText()).resolves.toBe('Lv.3+')
    await expect(allCard(page, 'santi').locator('.level-pill').count()).resolves.toBe(0)
    await screenshotBothThemes(h, page, 'hub', () => page.locator('.daily-card').waitFor(), 'practice')

    await page.locator('[data-action="daily-write"]').click()
    await page.waitForURL(/#\/practice\/write\/31\?/)
    const url = new URL(page.url().replace('#/', ''))
    expect([url.searchParams.get('question_id'), url.searchParams.get('type')]).toEqual(['5', 'poem'])
  })

  it('leads a finished daily question to its work, and opens the pages behind the buttons', async () => {
    const page = await openAt(h, '#/practice', '.daily-card')
    await page.evaluate(async (base) => {
      const token = localStorage.getItem('quillora_token')
      await fetch(`${localStorage.getItem('quillora_api_base')}${base}/31/submit`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ title: '初雪', body: '雪落下来的时候，整个院子都安静了，连屋檐上的麻雀也不再说话。', question_id: 5 }),
      })
    }, BASE)
    // The hub asks for the daily question again when it is shown anew: by way of the about page,
    // without loading the app again.
    await page.evaluate(() => (location.hash = '#/about'))
    await page.locator('.about-page').waitFor()
    await page.evaluate(() => (location.hash = '#/practice'))
    await page.locator('[data-action="daily-done"]').click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    await page.locator('.topic-title', { hasText: '初雪' }).waitFor()
    await page.goBack()
    await page.locator('[data-action="challenges"]').click()
    await page.waitForURL(/#\/practice\/challenges$/)
    await page.goBack()
    await page.locator('[data-action="my"]').click()
    await page.waitForURL(/#\/practice\/my$/)
  })

  it('shows what it got when calls fail, and a daily answer without a period leads to the type page', async () => {
    await failWith(h, 'GET', `${BASE}/recommendations`, '推荐服务维护中')
    await failWith(h, 'GET', `${BASE}/daily`, '每日一题维护中')
    const page = await openAt(h, '#/practice', '.all-card')
    await expect(page.locator('.daily-card').count()).resolves.toBe(0)
    await expect(page.locator('.recommend-card').count()).resolves.toBe(0)
    await expect(page.locator('.n-message').count()).resolves.toBe(0)

    // Once the poem's period is over the daily question has none: "开写" opens the type page.
    await h.control('/__control/faults', undefined, 'DELETE')
    await h.control('/__control/clock', { advanceMs: 4 * 24 * 3600_000 })
    const later = await openAt(h, '#/practice', '.daily-card')
    await later.locator('[data-action="daily-write"]').click()
    await later.waitForURL(/#\/practice\/types\/poem$/)
  })
})

describe('practice type page', () => {
  it('shows the period with its prompt, the four tabs, and opens the writing page', async () => {
    const page = await openAt(h, '#/practice/types/santi', '.period-card')
    await expect(page.locator('.practice-title').innerText()).resolves.toBe('三题故事')
    await expect(page.locator('.period-title').innerText()).resolves.toBe('钥匙、灯塔、旧照片')
    await expect(shown(page, '.period-prompt .prompt-label')).resolves.toEqual(['词 A', '词 B', '词 C'])
    await expect(page.locator('.period-stats').innerText()).resolves.toMatch(/5 人参加[\s\S]*5 篇作品/)
    await expect(page.locator('[data-action="mine"]').innerText()).resolves.toContain('看我的作品')
    await expect(page.locator('[data-action="write"]').innerText()).resolves.toContain('再写一篇')
    await expect(page.locator('.work-card').count()).resolves.toBe(5)
    await screenshotBothThemes(h, page, 'type', () => page.locator('.period-card').waitFor(), 'practice')

    await page.locator('.type-tab[data-tab="history"]').click()
    await expect(shown(page, '.history-title')).resolves.toEqual(['三题故事 · 往期 1', '三题故事 · 往期 2'])
    await expect(page.locator('.history-meta').first().innerText()).resolves.toMatch(/^0 作品 · 0 人 · 截止 /)
    await page.locator('.type-tab[data-tab="questions"]').click()
    await expect(shown(page, '.question-length')).resolves.toEqual(['建议 300-800 字', '建议 300-300 字'])
    await expect(page.locator('.question-card').nth(1).locator('.prompt-text').innerText()).resolves.toBe('火车、糖、遗嘱')
    await page.locator('.type-tab[data-tab="leaderboard"]').click()
    await expect(shown(page, '.rank-place')).resolves.toEqual(['🥇', '🥈', '🥉', '#4'])
    await expect(shown(page, '.rank-score')).resolves.toEqual(['91.5', '84.0', '70.3', '66.0'])
    await expect(page.locator('.rank-row').nth(2).locator('.rank-name').innerText()).resolves.toBe('匿名')

    await page.locator('[data-action="write"]').click()
    await page.waitForURL(/#\/practice\/write\/24\?type=santi$/)
    await page.goBack()
    await page.locator('.type-tab[data-tab="topics"]').click()
    await page.locator('.work-card', { hasText: '灯塔下 1' }).click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
  })

  it('renders every prompt form, and shows scores, times and counts on the works', async () => {
    const page = await openAt(h, '#/practice/types/scene', '.period-card')
    await expect(shown(page, '.period-prompt .prompt-label')).resolves.toEqual(['场景', '关键词', '字数限制'])
    await expect(shown(page, '.period-prompt .prompt-item')).resolves.toEqual(['雨伞', '硬币'])
    for (const [url, labels] of [
      ['dialogue', ['角色 A', '角色 B', '目标']],
      ['prompt', ['主题', 'mood', '提示']],
    ] as const) {
      await h.open(page, `#/practice/types/${url}`)
      await page.locator('.period-prompt .prompt-label').first().waitFor()
      await expect(shown(page, '.period-prompt .prompt-label')).resolves.toEqual(labels)
    }
    await expect(page.locator('.period-prompt .prompt-value').first().innerText()).resolves.toBe('故乡的河')
    await h.open(page, '#/practice/types/flash')
    await page.locator('.period-title', { hasText: '窗外' }).waitFor()
    await expect(page.locator('.period-prompt .prompt-text').innerText()).resolves.toBe('{不是 JSON')

    await h.open(page, '#/practice/types/freedom')
    await page.locator('.period-title', { hasText: '今天想写点什么' }).waitFor()
    await expect(page.locator('.period-prompt .prompt-text').innerText()).resolves.toBe('写一个清晨的菜市场。\n要有声音，也要有气味。')
    const cards = page.locator('.work-card')
    await expect(cards.nth(0).locator('.work-author').innerText()).resolves.toMatch(/青衫\s*78\.3 分\s*1 小时前/)
    await expect(cards.nth(1).locator('.work-author').innerText()).resolves.toMatch(/白露\s*3 天前/)
    await expect(cards.nth(2).locator('.work-author').innerText()).resolves.toMatch(/^匿名/)
    await expect(cards.nth(2).locator('.practice-avatar').innerText()).resolves.toBe('?')
    await expect(cards.nth(0).locator('.practice-meta-row').innerText()).resolves.toMatch(/12 赞\s*1 评/)
  })

  it('without a period shows no card and empty works and ranking, but still history and questions', async () => {
    const page = await openAt(h, '#/practice/types/rewrite', '.type-tabs')
    await expect(page.locator('.period-card').count()).resolves.toBe(0)
    await expect(page.locator('.practice-empty').innerText()).resolves.toBe('还没有作品，第一个写完的就是榜首')
    await page.locator('.type-tab[data-tab="leaderboard"]').click()
    await expect(page.locator('.practice-empty').innerText()).resolves.toBe('排行榜暂无数据')
    await page.locator('.type-tab[data-tab="history"]').click()
    await expect(page.locator('.practice-empty').innerText()).resolves.toBe('还没有历史')
    await page.locator('.type-tab[data-tab="questions"]').click()
    await expect(page.locator('.practice-empty').innerText()).resolves.toBe('题库还没题')
  })

  it('shows a failed period request with "重试", and a late answer of the previous type never shows', async () => {
    await failWith(h, 'GET', `${BASE}/types/poem/active`, '题型服务维护中', 1)
    const page = await openAt(h, '#/practice/types/poem', '.load-failure')
    await page.locator('.load-failure-text', { hasText: '加载失败：题型服务维护中' }).waitFor()
    await expect(page.locator('.type-tabs, .period-card').count()).resolves.toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator('.type-tabs').waitFor()

    // santi's answer is held in the browser until micro's page is shown.
    const santi = await holdRequests(page, `${BASE}/types/santi/active`)
    const late = page.waitForResponse((r) => r.url().includes('/types/santi/active'))
    await h.open(page, '#/practice/types/santi')
    await santi.asked()
    await h.open(page, '#/practice/types/micro')
    await page.locator('.period-title', { hasText: '电梯' }).waitFor()
    await santi.release()
    await late
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
    await expect(page.locator('.period-title').innerText()).resolves.toBe('电梯')
    await expect(page.locator('.practice-title').innerText()).resolves.toBe('微小说')
  })
})

describe('own works and challenges', () => {
  it('shows 30 of the author\'s 42 works with their scores', async () => {
    const page = await openAt(h, '#/practice/my', '.my-card')
    await expect(page.locator('.practice-subtitle').innerText()).resolves.toBe('42 篇作品')
    await expect(page.locator('.my-card').count()).resolves.toBe(30)
    await expect(page.locator('.my-card').first().innerText()).resolves.toMatch(/三题故事[\s\S]*钥匙与灯塔[\s\S]*尚未评分/)
    await expect(page.locator('.my-card .practice-pill.is-brand').count()).resolves.toBeGreaterThan(0)
    await screenshotBothThemes(h, page, 'my', () => page.locator('.my-card').first().waitFor(), 'practice')
    await page.locator('.my-card').first().click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
  })

  it('an author without works is sent to the hub; a failure is shown with "重试"', async () => {
    // The empty list is put in place on the about page, before the page's first call.
    const page = await openAt(h, '#/about', '.about-page')
    await page.route('**/api/mobile/practices/my/topics**', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ code: 200, message: 'ok', data: { items: [], total: 0 } }) }),
    )
    await h.open(page, '#/practice/my')
    await page.locator('.my-empty').waitFor()
    await expect(page.locator('.practice-subtitle').innerText()).resolves.toBe('0 篇作品')
    await page.getByRole('button', { name: '去练笔' }).click()
    await page.waitForURL(/#\/practice$/)
    await page.unrouteAll()
    await failWith(h, 'GET', `${BASE}/my/topics`, '作品服务维护中', 1)
    await h.open(page, '#/practice/my')
    await page.locator('.load-failure-text', { hasText: '加载失败：作品服务维护中' }).waitFor()
    await expect(page.locator('.my-empty, .practice-subtitle').count()).resolves.toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator('.my-card').first().waitFor()
  })

  it('filters challenges with the pills, shows the time left and opens a challenge\'s type', async () => {
    const page = await openAt(h, '#/practice/challenges', '.challenge-card')
    await expect(shown(page, '.challenge-left')).resolves.toEqual(['还剩 1 天', '还剩 5 小时', '还剩 10 天'])
    await screenshotBothThemes(h, page, 'challenges', () => page.locator('.challenge-card').first().waitFor(), 'practice')
    await page.locator('.challenge-card', { hasText: '全站写作马拉松' }).click()
    await expect(page.url()).toMatch(/#\/practice\/challenges$/)

    await page.locator('[data-filter="ended"]').click()
    await page.locator('.challenge-card', { hasText: '秋日场景赛' }).waitFor()
    await expect(shown(page, '.challenge-left')).resolves.toEqual(['已结束'])
    await page.locator('[data-filter="upcoming"]').click()
    await page.locator('.challenge-card', { hasText: '冬至诗会' }).waitFor()

    // The clock moves: pressing the active pill again reloads it.
    await page.locator('[data-filter="active"]').click()
    await page.locator('.challenge-card', { hasText: '微小说限时赛' }).waitFor()
    await h.control('/__control/clock', { advanceMs: 6 * 3600_000 })
    await page.locator('[data-filter="active"]').click()
    await page.locator('.challenge-card', { hasText: '微小说限时赛' }).waitFor({ state: 'detached' })

    // A slow answer for an earlier pill never replaces the list of the later one.
    const ended = await holdRequests(page, `${BASE}/challenges`, { query: { filter: 'ended' } })
    const late = page.waitForResponse((r) => r.url().includes('filter=ended'))
    await page.locator('[data-filter="ended"]').click()
    await ended.asked()
    await page.locator('[data-filter="upcoming"]').click()
    await page.locator('.challenge-card', { hasText: '冬至诗会' }).waitFor()
    await ended.release()
    await late
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))))
    await expect(shown(page, '.challenge-name')).resolves.toEqual(['冬至诗会'])

    await failWith(h, 'GET', `${BASE}/challenges`, '挑战赛维护中', 1)
    await page.locator('[data-filter="ended"]').click()
    await page.locator('.load-failure-text', { hasText: '加载失败：挑战赛维护中' }).waitFor()
    await expect(page.locator('.practice-empty').count()).resolves.toBe(0)
    await page.locator('.load-failure-retry').click()
    await page.locator('.challenge-card', { hasText: '秋日场景赛' }).waitFor()

    await page.locator('[data-filter="active"]').click()
    await page.locator('.challenge-card', { hasText: '三题故事周赛' }).click()
    await page.waitForURL(/#\/practice\/types\/santi$/)
  })
})
