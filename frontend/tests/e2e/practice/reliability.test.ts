import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import type { BrowserContext, Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { DISCARD_TITLE, pagesTextMatrix } from '../pagesText'
import { adoptShared, isShared, sharedPage } from '../sharedPage'
import { toast } from '../home/homeHelpers'
import { BASE, bodyField, bodyOf, holdRequests, myTopics, submitButton, titleField } from './practiceHelpers'

// Every scenario types marked text; afterwards each piece must be in a work on the service, or come
// back in the draft when the page is opened again. What is in neither is lost.

let h: Harness
const matrix = pagesTextMatrix()
const results: { name: string; lost: number }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  const lost = results.reduce((n, r) => n + r.lost, 0)
  for (const r of results.filter((x) => x.lost)) console.log(`  lost in "${r.name}": ${r.lost}`)
  recordSummary(`RELIABILITY practice_draft scenarios=${results.length} lost=${lost}`)
  await h?.close()
})
beforeEach(async () => {
  await h.control('/__control/reset', {})
})

const WRITE = '#/practice/write/25?type=freedom'

/** Fills the page's storage: halving chunks until a single character no longer fits leaves no room at all. */
const fillStorage = (page: Page) =>
  page.evaluate(() => {
    let size = 512 * 1024
    for (let i = 0; size >= 1; i++) {
      try {
        localStorage.setItem(`__fill_${i}`, 'x'.repeat(size))
      } catch {
        size = Math.floor(size / 2)
      }
    }
  })

/** The file's shared page of the demo author, its storage back to the session alone. */
async function author(): Promise<{ context: BrowserContext; page: Page }> {
  const page = await sharedPage(h, '#/about')
  await page.locator('.about-page').waitFor()
  return { context: page.context(), page }
}

/**
 * The route at `hash` in the row's page, reached from the about page as the app's own links reach
 * it: the view mounts afresh without loading the app again. A page just opened loads it instead.
 */
async function go(page: Page, hash: string, ready = '.write-body, .write-missing'): Promise<void> {
  if (!page.url().startsWith(`${h.origin}/index.html`)) await h.open(page, hash)
  else if (!(await page.locator('.about-page').count())) {
    await page.evaluate(() => (location.hash = '#/about'))
    await page.locator('.about-page').waitFor()
  }
  if (page.url().startsWith(`${h.origin}/index.html#/about`)) await page.evaluate((to) => (location.hash = to), hash)
  await page.locator(ready).first().waitFor()
}

/** Types like an author, key by key, into the title or the body. */
async function typeInto(page: Page, field: 'title' | 'body', text: string): Promise<void> {
  const el = field === 'title' ? titleField(page) : bodyField(page)
  await el.click()
  await el.press('End')
  await el.pressSequentially(text, { delay: 5 })
}

/**
 * Lifts every fault and counts what is lost: typed pieces found in no work of the author's are
 * looked for in the fields of the page opened again at `hash` in the same profile, after its
 * pages were closed. The shared profile stays open for the next row, on the page opened last.
 */
async function settle(name: string, context: BrowserContext, typed: string[], hashes = [WRITE]): Promise<number> {
  await h.control('/__control/faults', undefined, 'DELETE')
  const works = (await myTopics(h)).items.map((t) => `${t.title}\n${t.body}`).join('\n')
  let missing = typed.filter((piece) => !works.includes(piece))
  if (missing.length) {
    const wasShared = context.pages().some(isShared)
    for (const p of context.pages()) await p.close()
    const page = await context.newPage()
    if (wasShared) adoptShared(h, page)
    let fields = ''
    for (const hash of hashes) {
      await go(page, hash)
      fields += `${await titleField(page).inputValue()}\n${await bodyField(page).inputValue()}\n`
    }
    missing = missing.filter((piece) => !fields.includes(piece))
  }
  if (!context.pages().some(isShared)) await context.close()
  const lost = missing.reduce((n, piece) => n + [...piece].length, 0)
  results.push({ name, lost })
  return lost
}

describe('practice drafts lose nothing', () => {
  it('survives a reload 300 ms after typing, and one after a title alone', async () => {
    const { context, page } = await author()
    await go(page, WRITE)
    await typeInto(page, 'body', '晨雾里的摊贩')
    await page.waitForTimeout(300)
    await page.reload()
    await bodyField(page).waitFor()
    expect(await settle('reload 300 ms after typing', context, ['晨雾里的摊贩'])).toBe(0)

    const second = await author()
    await go(second.page, WRITE)
    await typeInto(second.page, 'title', '只写了标题')
    await second.page.reload()
    await bodyField(second.page).waitFor()
    expect(await settle('reload after a title alone', second.context, ['只写了标题'])).toBe(0)
  })

  it('survives the sidebar within the second and back', async () => {
    const { context, page } = await author()
    await go(page, WRITE)
    await typeInto(page, 'body', '去书架又回来')
    await page.locator('.nav-item', { hasText: '书架' }).click()
    await page.waitForURL(/#\/workspace$/)
    await page.goBack()
    await bodyField(page).waitFor()
    await expect(bodyField(page).inputValue()).resolves.toContain('去书架又回来')
    expect(await settle('the sidebar within the second and back', context, ['去书架又回来'])).toBe(0)
  })

  it('survives "返回" within the second followed by "再写一篇"', async () => {
    const { context, page } = await author()
    await go(page, '#/practice/types/freedom', '[data-action="write"]')
    await page.locator('[data-action="write"]').click()
    await bodyField(page).waitFor()
    await typeInto(page, 'title', '按了返回')
    await typeInto(page, 'body', '返回之前')
    await page.getByRole('button', { name: '返回' }).click()
    await page.locator('[data-action="write"]').click()
    await page.locator('.write-status', { hasText: '已恢复上次草稿' }).waitFor()
    expect(await settle('返回 within the second, then 再写一篇', context, ['按了返回', '返回之前'])).toBe(0)
  })

  /** Fills a work ready to send, answers its pieces. */
  async function readyWork(page: Page, title: string, mark: string): Promise<string[]> {
    await go(page, WRITE)
    await typeInto(page, 'title', title)
    const body = bodyOf(32, mark)
    await bodyField(page).fill(body)
    return [title, body.trim()]
  }

  async function resubmitOnce(page: Page, title: string): Promise<void> {
    await h.control('/__control/faults', undefined, 'DELETE')
    await submitButton(page).click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    expect((await myTopics(h)).items.filter((t) => t.title === title)).toHaveLength(1)
  }

  // A submission the service refused or never got: the text stays in the fields, and the next
  // submission makes one work.
  const submitFailures = [
    { name: 'survives an HTTP 500 on submit, then submits once', row: 'HTTP 500 on submit, then resubmit', title: '先失败一次', mark: '败', fault: { status: 500, message: '服务器开小差', times: 1 }, says: '提交失败：服务器开小差' },
    // On every attempt: the browser itself sends a request again a few times when its connection breaks.
    { name: 'survives a reset connection on submit, then submits once', row: 'a reset connection on submit', title: '连接断了', mark: '断', fault: { mode: 'reset' }, says: '提交失败：网络连接失败，请检查网络' },
  ]
  for (const { name, row, title, mark, fault, says } of submitFailures) it(name, async () => {
    const { context, page } = await author()
    const typed = await readyWork(page, title, mark)
    await h.control('/__control/faults', { method: 'POST', path: `${BASE}/25/submit`, ...fault })
    await submitButton(page).click()
    await toast(page, says)
    await expect(bodyField(page).inputValue()).resolves.toBe(bodyOf(32, mark))
    await resubmitOnce(page, title)
    expect(await settle(row, context, typed)).toBe(0)
  })

  it('finds the work whose answer was dropped after the service kept it', async () => {
    const { context, page } = await author()
    await go(page, WRITE)
    await typeInto(page, 'title', '答复丢了')
    const body = bodyOf(31, '丢')
    await bodyField(page).fill(body)
    // The answer breaks off after the service kept the work (an answer dropped before any byte the browser would send again).
    await h.control('/__control/faults', { method: 'POST', path: `${BASE}/25/submit`, mode: 'cut', times: 1 })
    await submitButton(page).click()
    await toast(page, '提交成功')
    await page.locator('.topic-title', { hasText: '答复丢了' }).waitFor()
    const works = (await myTopics(h)).items.filter((t) => t.title === '答复丢了')
    expect(works).toHaveLength(1)
    expect(page.url()).toMatch(new RegExp(`#/practice/topics/${works[0]!.id}$`))
    expect(await settle('commit then drop the answer', context, ['答复丢了', body.trim()])).toBe(0)
  })

  it('keeps the fields as they were sent while a slow submission is under way', async () => {
    const { context, page } = await author()
    await go(page, WRITE)
    await typeInto(page, 'title', '慢慢来')
    const body = bodyOf(30, '慢')
    await bodyField(page).fill(body)
    // The submission is held in the browser until the late keys have been pressed.
    const submitting = await holdRequests(page, `${BASE}/25/submit`)
    await submitButton(page).click()
    await page.locator('[data-action="submit"]', { hasText: '提交中…' }).waitFor()
    await bodyField(page).press('End')
    await page.keyboard.type('迟到的字')
    await expect(bodyField(page).inputValue()).resolves.toBe(body)
    await submitting.release()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    const typed = ['慢慢来', body.trim()]
    expect(await settle('a slow submit while keys are pressed', context, typed)).toBe(0)
  })

  it('warns once when the storage is full and still submits the text', async () => {
    const { context, page } = await author()
    await go(page, WRITE)
    await fillStorage(page)
    await typeInto(page, 'title', '存不下')
    await toast(page, '本地草稿无法写入（存储已满或不可用），离开前请先提交')
    const body = bodyOf(30, '满')
    await bodyField(page).fill(body)
    await expect(page.locator('.n-message', { hasText: '本地草稿无法写入' }).count()).resolves.toBe(1)
    await submitButton(page).click()
    await page.waitForURL(/#\/practice\/topics\/\d+$/)
    await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('__fill_')).forEach((k) => localStorage.removeItem(k)))
    expect(await settle('full storage', context, ['存不下', body.trim()])).toBe(0)
  })

  it('keeps the drafts of two questions of one period apart', async () => {
    const { context, page } = await author()
    const first = '#/practice/write/31?question_id=5&type=poem'
    const second = '#/practice/write/31?question_id=6&type=poem'
    await go(page, first)
    await typeInto(page, 'body', '第一题的句子')
    await go(page, second)
    await expect(bodyField(page).inputValue()).resolves.toBe('')
    await typeInto(page, 'body', '第二题的句子')
    await go(page, first)
    await expect(bodyField(page).inputValue()).resolves.toBe('第一题的句子')
    expect(await settle('two questions of one period', context, ['第一题的句子', '第二题的句子'], [first, second])).toBe(0)
  })

  it('writes over a broken stored draft and keeps what is typed next', async () => {
    const { context, page } = await author()
    await go(page, '#/practice', '.all-card')
    await page.evaluate(() => localStorage.setItem('practice-draft:25:na', '{"title": "坏'))
    await go(page, WRITE)
    await expect(bodyField(page).inputValue()).resolves.toBe('')
    await typeInto(page, 'body', '坏稿之后')
    expect(await settle('a broken stored draft', context, ['坏稿之后'])).toBe(0)
  })

  it('offers a draft refused because its period closed to the running one, where it arrives whole', () =>
    matrix.row('practice: a draft past its period\'s close', 'lost', async () => {
      const { context, page } = await author()
      await go(page, WRITE)
      await typeInto(page, 'title', '截止前写的')
      const body = bodyOf(30, '截')
      await bodyField(page).fill(body)
      const { opened } = await h.control<{ opened: number }>('/__control/practice', { closePeriod: 'freedom' })
      await submitButton(page).click()
      await toast(page, '提交失败：本期练习已截止，请换一期再写')
      const offer = page.locator('.n-dialog', { hasText: '本期练习已截止' })
      await offer.getByRole('button', { name: '带到当前一期' }).click()
      await page.waitForURL(new RegExp(`#/practice/write/${opened}\\?type=freedom$`))
      await expect.poll(() => titleField(page).inputValue()).toBe('截止前写的')
      expect(await bodyField(page).inputValue()).toBe(body)
      expect(await page.evaluate(() => localStorage.getItem('practice-draft:25:na'))).toBeNull()
      expect(await settle('carried past a closed period', context, ['截止前写的', body.trim()], [`#/practice/write/${opened}?type=freedom`])).toBe(0)
    }))

  it('asks before leaving a draft that only memory holds', () =>
    matrix.row('practice: leaving with storage full', 'lost', async () => {
      const { context, page } = await author()
      await go(page, WRITE)
      await fillStorage(page)
      await typeInto(page, 'title', '只在内存里')
      await toast(page, '本地草稿无法写入（存储已满或不可用），离开前请先提交')
      await page.evaluate(() => (location.hash = '#/practice'))
      const question = page.locator('.n-dialog', { hasText: DISCARD_TITLE })
      await question.getByRole('button', { name: '继续编辑' }).click()
      expect(page.url()).toMatch(/#\/practice\/write\/25/)
      expect(await titleField(page).inputValue()).toBe('只在内存里')
      const body = bodyOf(30, '存')
      await bodyField(page).fill(body)
      await submitButton(page).click()
      await page.waitForURL(/#\/practice\/topics\/\d+$/)
      await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('__fill_')).forEach((k) => localStorage.removeItem(k)))
      expect(await settle('leaving with storage full', context, ['只在内存里', body.trim()])).toBe(0)
    }))
})
