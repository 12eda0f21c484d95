import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { startHarness, type Harness } from '../harness'
import { failWith, requests, screenshotBothThemes, toast } from '../home/homeHelpers'
import { BASE, bodyField, bodyOf, holdRequests, myTopics, openAt, openWrite, submitButton, titleField } from './practiceHelpers'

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

describe('practice writing page', () => {
  // The status line's second after the last change runs on the page's real clock here.
  it('writes the daily question from the hub, counts, saves its draft, submits and replaces itself by the work', async () => {
    const page = await openAt(h, '#/practice', '.daily-card')
    await page.locator('[data-action="daily-write"]').click()
    await bodyField(page).waitFor()
    await expect(page.locator('.write-type').innerText()).resolves.toBe('诗歌')
    await expect(page.locator('.write-period').innerText()).resolves.toBe('冬至')
    await expect(page.locator('.write-prompt .prompt-text').innerText()).resolves.toBe('写一首关于初雪的短诗，不超过十二行。')
    await expect(page.locator('.write-hint').innerText()).resolves.toBe('从一个颜色写起')

    await titleField(page).fill('题'.repeat(81))
    await expect(titleField(page).inputValue()).resolves.toHaveLength(80)
    await titleField(page).fill('初雪 ')
    await bodyField(page).fill(`${bodyOf(29)} \u3000\n`)
    await expect(page.locator('.write-count').innerText()).resolves.toBe('29 字')
    await expect(submitButton(page).isDisabled()).resolves.toBe(true)
    await bodyField(page).press('End')
    await bodyField(page).pressSequentially('雪')
    await expect(page.locator('.write-count').innerText()).resolves.toBe('30 字')
    await expect(submitButton(page).isDisabled()).resolves.toBe(false)
    await page.locator('.write-status', { hasText: /^草稿已存 · \d\d:\d\d$/ }).waitFor()
    const draft = await page.evaluate(() => localStorage.getItem('practice-draft:31:5'))
    expect(JSON.parse(draft!)).toEqual({ title: '初雪 ', body: `${bodyOf(29)} \u3000\n雪` })
    await screenshotBothThemes(h, page, 'write', () => bodyField(page).waitFor(), 'practice')

    // The submission is held in the browser while the form under way is looked at.
    const submitting = await holdRequests(page, `${BASE}/31/submit`)
    await submitButton(page).click()
    await page.locator('[data-action="submit"]', { hasText: '提交中…' }).waitFor()
    await expect(bodyField(page).getAttribute('readonly')).resolves.not.toBeNull()
    await submitting.release()
    await toast(page, '提交成功')
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    await page.locator('.topic-title', { hasText: '初雪' }).waitFor()
    const sent = (await requests(h, `${BASE}/31/submit`, 'POST'))[0]!.body
    expect(sent).toEqual({ title: '初雪', body: `${bodyOf(29)} \u3000\n雪`.trim(), question_id: 5 })
    await expect(page.evaluate(() => localStorage.getItem('practice-draft:31:5'))).resolves.toBeNull()
    await page.goBack()
    await page.waitForURL(/#\/practice$/)
  })

  it('keeps everything after a refused or malformed submission', async () => {
    const page = await openAt(h, '#/practice/write/25?type=freedom', '.write-body')
    await expect(page.locator('.write-period').innerText()).resolves.toBe('今天想写点什么')
    await titleField(page).fill('早市')
    await bodyField(page).fill(bodyOf(40))
    await failWith(h, 'POST', `${BASE}/25/submit`, '投稿太频繁，请稍后再试', 1)
    await submitButton(page).click()
    await toast(page, '提交失败：投稿太频繁，请稍后再试')
    await expect(bodyField(page).inputValue()).resolves.toBe(bodyOf(40))

    await page.route('**/api/mobile/practices/25/submit', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ code: 200, message: '', data: { id: '7' } }) }),
    )
    await submitButton(page).click()
    await toast(page, '提交失败：提交成功但返回数据异常')
    await expect(page.url()).toMatch(/#\/practice\/write\/25/)
    await expect(page.evaluate(() => JSON.parse(localStorage.getItem('practice-draft:25:na')!))).resolves.toEqual({ title: '早市', body: bodyOf(40) })
  })

  it('files a question opened without its type under the chosen period, and restores drafts per question', async () => {
    const page = await openAt(h, '#/practice/write/31?question_id=5', '.write-body')
    // The type's current period (freedom) is not the chosen one: no header, the question's prompt.
    await expect(page.locator('.write-period').count()).resolves.toBe(0)
    await page.locator('.write-prompt .prompt-text', { hasText: '初雪' }).waitFor()
    await titleField(page).fill('雪')
    await bodyField(page).fill(bodyOf(30, '雪'))
    await openWrite(h, page, '#/practice/write/31')
    await expect(bodyField(page).inputValue()).resolves.toBe('')
    await page.locator('.write-no-prompt', { hasText: '暂无可用练习题目，请回去换一个题型' }).waitFor()
    await openWrite(h, page, '#/practice/write/31?question_id=5')
    await page.locator('.write-status', { hasText: '已恢复上次草稿' }).waitFor()
    await submitButton(page).click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    expect((await requests(h, `${BASE}/31/submit`, 'POST')).map((r) => r.body)).toEqual([{ title: '雪', body: bodyOf(30, '雪').trim(), question_id: 5 }])
  })

  it('ignores a question id that is not digits, a broken draft, and reads a body-only draft', async () => {
    const page = await openAt(h, '#/practice', '.all-card')
    await page.evaluate(() => {
      localStorage.setItem('practice-draft:25:na', '{"title": "半')
      localStorage.setItem('practice-draft:26:na', '{"body": "只有正文"}')
    })
    await openWrite(h, page, '#/practice/write/25?question_id=12a')
    await expect(page.locator('.write-status').innerText()).resolves.toBe('')
    await expect(requests(h, `${BASE}/questions/`).then((r) => r.length)).resolves.toBe(0)
    await titleField(page).fill('新稿')
    await expect(page.evaluate(() => localStorage.getItem('practice-draft:25:na'))).resolves.toBe('{"title":"新稿","body":""}')
    await openWrite(h, page, '#/practice/write/26?type=scene')
    await expect([await titleField(page).inputValue(), await bodyField(page).inputValue()]).toEqual(['', '只有正文'])
    await h.open(page, '#/practice/write/abc')
    await page.locator('.route-not-found', { hasText: '练习不存在' }).waitFor()
    await page.locator('.route-not-found').getByRole('button', { name: '返回' }).click()
    await page.waitForURL(/#\/practice\/write\/26/)
    expect((await myTopics(h)).total).toBe(42)
  })
})
