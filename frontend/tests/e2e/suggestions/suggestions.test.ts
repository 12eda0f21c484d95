import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { useBooksWorld } from '../booksWorld'
import { screenshotBothThemes } from '../home/homeHelpers'
import { answer, clearFaults, editorAt, fault, resetShared } from '../editor-page/editorHelpers'
import { answerHandled, closePanel, group, holdNext, responseTo, type Held, openPanel, panel, refTag, saveNow, service, suggestButton, waitToast, watchToasts } from './suggestHelpers'

let h: Harness
const shared = useSharedPage(() => h)
/** Each scenario's differences from what the service should hold, and stale answers that showed. */
const results: { name: string; wrong: string[] }[] = []

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  const wrong = results.reduce((n, r) => n + r.wrong.length, 0)
  for (const r of results.filter((x) => x.wrong.length)) console.log(`  wrong in "${r.name}": ${r.wrong.join(' | ')}`)
  recordSummary(`RELIABILITY marks_and_polish scenarios=${results.length} wrong=${wrong}`)
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
  await clearFaults(h)
  await h.control('/__control/log', undefined, 'DELETE')
})

/** Compares the service's Markdown of a chapter with the expected text; a difference counts. */
async function expectStored(wrong: string[], chapterId: number, expected: string): Promise<void> {
  const stored = await service(h).markdown(chapterId)
  if (stored !== expected) wrong.push(`chapter ${chapterId}: ${JSON.stringify(stored)}`)
  expect(stored).toBe(expected)
}

/**
 * The shared page on the editor at `hash`, loaded afresh from the about page once `prepare` has
 * set up there what must be in place before the editor's first call (held answers, watched toasts).
 */
async function editorAfter(prepare: (page: Page) => Promise<void>, hash: string): Promise<Page> {
  const page = await shared.at('#/about')
  await page.locator('.about-page').waitFor()
  await page.evaluate(() => {
    for (const key of Object.keys(localStorage)) if (/^quillora_(note_)?draft_/.test(key)) localStorage.removeItem(key)
  })
  await prepare(page)
  await page.evaluate((to) => (location.hash = to), hash)
  await page.locator('.ProseMirror').waitFor()
  await page.locator('.chapter-title-input').waitFor()
  return page
}

const batchLog = () => h.control<{ body: { action: string; ids: number[] } }[]>('/__control/log?path=/suggestions/batch&method=POST')
const row = (page: Page, name: string) => page.locator('.chapter-row', { hasText: name })

/** 陆川, called 陆同学, and a second character named only 陆; the chapter mentions both. */
async function seedLu(content: string) {
  const svc = service(h)
  const luChuan = await svc.createSetting(1, '陆川', ['陆同学'])
  const lu = await svc.createSetting(1, '陆')
  await svc.write(101, content)
  return { luChuan, lu, ref: refTag }
}

describe('reference suggestions', () => {
  it('marks a group and then all, saving references; the first-load toast shows once per chapter', async () => {
    const wrong: string[] = []
    const { luChuan, lu, ref } = await seedLu('陆同学推门进来。陆抬头看他。陆同学笑了笑，陆同学坐下。')
    let seen!: () => Promise<string[]>
    const page = await editorAfter(async (p) => void (seen = await watchToasts(p)), '#/editor/1/101')
    await waitToast(page, '本章发现 4 处可标记引用 — 点工具栏「4 处可标记」按钮查看')
    await expect.poll(() => suggestButton(page).innerText()).toBe('4 处可标记')
    expect(await suggestButton(page).getAttribute('title')).toBe('本章 4 处可标记引用 · 点击查看 / 跑 AI 智能扫')

    await openPanel(page)
    const lu3 = group(page, '陆同学')
    await expect(lu3.locator('.sp-arrow').innerText()).resolves.toBe('→ 陆川')
    await expect(lu3.locator('.sp-count').innerText()).resolves.toBe('3 处')
    await expect(panel(page).locator('.sp-mark-all').innerText()).resolves.toBe('一键全标 (4 处)')
    await screenshotBothThemes(h, page, 'suggestion-panel', () => panel(page).locator('.sp-group').first().waitFor(), 'editor')

    await lu3.locator('.sp-mark').click()
    await waitToast(page, '已标记 3 处「陆同学」')
    await expect.poll(() => panel(page).locator('.sp-mark-all').innerText()).toBe('一键全标 (1 处)')
    await panel(page).locator('.sp-mark-all').click()
    await waitToast(page, '已标记 1 处引用')
    await expect.poll(() => panel(page).locator('.sp-empty').count()).toBe(1)
    await closePanel(page)
    await saveNow(page)
    await expectStored(
      wrong,
      101,
      `${ref(luChuan, '陆同学')} 推门进来。${ref(lu, '陆')} 抬头看他。${ref(luChuan, '陆同学')} 笑了笑，${ref(luChuan, '陆同学')} 坐下。`,
    )
    const batches = await batchLog()
    expect(batches.map((e) => [e.body.action, e.body.ids.length])).toEqual([
      ['accept', 3],
      ['accept', 1],
    ])

    // Another chapter and back: no second toast for this one.
    await row(page, '第二章').click()
    await page.locator('.chapter-title-input[value*="第二章"], .chapter-row.is-active', { hasText: '第二章' }).first().waitFor()
    await row(page, '第一章').click()
    await expect.poll(() => suggestButton(page).innerText()).toBe('')
    expect((await seen()).filter((t) => t.startsWith('本章发现'))).toHaveLength(1)
    results.push({ name: 'group and all with 陆 and 陆同学', wrong })
  })

  it('reports places marked by hand, and leaves code, inline code and split names alone', async () => {
    const wrong: string[] = []
    const svc = service(h)
    // Three AI findings of 阿梅 (梅秀兰, id 3); two of them the author marks by hand.
    await svc.write(103, '阿梅来了。阿梅走了。阿梅笑了。')
    await svc.scan(103)
    await svc.write(103, `${refTag(3, '阿梅')} 来了。${refTag(3, '阿梅')} 走了。阿梅笑了。`)
    const page = await editorAt(shared, '#/editor/1/103')
    await openPanel(page)
    await expect(group(page, '阿梅').locator('.sp-source').first().innerText()).resolves.toMatch(/^AI \d+%$/)
    await group(page, '阿梅').locator('.sp-mark').click()
    await waitToast(page, '已标记 1 处「阿梅」（剩 2 处没找到位置）')
    await closePanel(page)
    await saveNow(page)
    await expectStored(wrong, 103, `${refTag(3, '阿梅')} 来了。${refTag(3, '阿梅')} 走了。${refTag(3, '阿梅')} 笑了。`)
    results.push({ name: 'a group two of whose places were marked by hand', wrong })

    const wrong2: string[] = []
    const luChuan = await svc.createSetting(1, '陆川', ['陆同学'])
    await svc.write(102, '`陆同学`在代码里，**陆**同学被拆开，陆同学在这里。')
    await page.locator('.chapter-row', { hasText: '第二章' }).click()
    await expect.poll(() => suggestButton(page).innerText()).toBe('2 处可标记')
    await openPanel(page)
    await group(page, '陆同学').locator('.sp-mark').click()
    await waitToast(page, '已标记 1 处「陆同学」（剩 1 处没找到位置）')
    await closePanel(page)
    await saveNow(page)
    await expectStored(wrong2, 102, `\`陆同学\`在代码里，**陆**同学被拆开，${refTag(luChuan, '陆同学')} 在这里。`)
    results.push({ name: 'a name in inline code and one split by bold', wrong: wrong2 })
  })

  it('a switch while the batch runs marks only the chapter it was made for; a failing batch keeps the list', async () => {
    const wrong: string[] = []
    const { luChuan, ref } = await seedLu('陆同学推门进来。')
    const svc = service(h)
    const before102 = await svc.markdown(102)
    const page = await editorAt(shared, '#/editor/1/101')
    await expect.poll(() => suggestButton(page).innerText()).toBe('1 处可标记')
    const batch = await holdNext(page, 'POST', '/suggestions/batch')
    await openPanel(page)
    await group(page, '陆同学').locator('.sp-mark').click()
    await batch.arrived
    await closePanel(page)
    await row(page, '第二章').click()
    await expect.poll(() => page.locator('.chapter-row.is-active').innerText()).toContain('第二章')
    await page.locator('.chapter-title-input[value*="第二章"]').waitFor()
    // The answer comes only once the other chapter is open.
    batch.release()
    await waitToast(page, '已标记 1 处「陆同学」')
    await expect.poll(() => suggestButton(page).innerText()).toBe('')
    await expectStored(wrong, 101, `${ref(luChuan, '陆同学')} 推门进来。`)
    await expectStored(wrong, 102, before102)
    results.push({ name: 'a chapter switch while the batch call runs', wrong })

    const wrong2: string[] = []
    await svc.write(103, '陆同学也在这一章。')
    await fault(h, { method: 'POST', path: '/api/mobile/notebook/suggestions/batch', status: 500, message: '服务繁忙', times: 1 })
    await row(page, '第三章').click()
    await expect.poll(() => suggestButton(page).innerText()).toBe('1 处可标记')
    await openPanel(page)
    await group(page, '陆同学').locator('.sp-mark').click()
    await waitToast(page, '批量标记失败：服务繁忙')
    await expect(group(page, '陆同学').count()).resolves.toBe(1)
    if ((await batchLog()).length !== 2) wrong2.push('batch calls')
    results.push({ name: 'a failing batch call', wrong: wrong2 })
  })

  it('drops a suggestion list that answers after a switch', async () => {
    const wrong: string[] = []
    await seedLu('陆同学推门进来。陆同学坐下。')
    let seen!: () => Promise<string[]>
    let list!: Held
    let late!: ReturnType<typeof responseTo>
    const page = await editorAfter(async (p) => {
      seen = await watchToasts(p)
      list = await holdNext(p, 'GET', '/chapters/101/suggestions')
      late = responseTo(p, 'GET', '/chapters/101/suggestions')
    }, '#/editor/1/101')
    await list.arrived
    await row(page, '第二章').click()
    await expect.poll(() => page.locator('.chapter-row.is-active').innerText()).toContain('第二章')
    list.release()
    await answerHandled(page, late)
    const shown = await suggestButton(page).innerText()
    if (shown !== '') wrong.push(`button shows ${shown}`)
    if ((await seen()).some((t) => t.startsWith('本章发现'))) wrong.push('toast of the old chapter')
    expect(wrong).toEqual([])
    results.push({ name: 'a late suggestion list after a switch', wrong })
  })

  it('ignores with the question declined and confirmed, a single "×", and rescans with and without findings', async () => {
    const svc = service(h)
    await svc.write(102, '雨下了一夜。')
    await svc.write(103, '阿梅来了。沈棠看着阿梅。')
    const page = await editorAt(shared, '#/editor/1/102')
    await openPanel(page)
    await panel(page).locator('.sp-empty').waitFor()
    await panel(page).locator('.sp-rescan').click()
    await waitToast(page, 'AI 没发现额外的引用建议')
    await expect(panel(page).isVisible()).resolves.toBe(true)
    await closePanel(page)

    await row(page, '第三章').click()
    await expect.poll(() => suggestButton(page).innerText()).toBe('1 处可标记')
    await openPanel(page)
    await panel(page).locator('.sp-rescan').click()
    await waitToast(page, 'AI 又发现 2 处可标记引用')
    await expect.poll(() => panel(page).locator('.sp-pill').innerText()).toBe('3 处')
    await expect(group(page, '阿梅').locator('.sp-arrow').innerText()).resolves.toBe('→ 梅秀兰')

    await panel(page).locator('.sp-item .sp-x').first().click()
    await expect.poll(() => panel(page).locator('.sp-pill').innerText()).toBe('2 处')

    await panel(page).locator('.sp-ignore-all').click()
    await answer(page, '全部忽略 2 处建议？', '取消')
    await expect(panel(page).locator('.sp-pill').innerText()).resolves.toBe('2 处')
    await panel(page).locator('.sp-ignore-all').click()
    await answer(page, '全部忽略 2 处建议？', '确定')
    await waitToast(page, '已忽略 2 处')
    await panel(page).locator('.sp-empty').waitFor()
    expect((await batchLog()).map((e) => [e.body.action, e.body.ids.length])).toEqual([['ignore', 2]])
  })
})

describe('the setting card', () => {
  const chip = (page: Page, name: string) => page.locator('.ProseMirror setting-ref', { hasText: name }).first()
  const card = (page: Page) => page.locator('.setting-card')

  it('shows the record and its chapters; a chapter row opens that chapter and rewrites the route', async () => {
    const svc = service(h)
    await svc.write(101, `${refTag(1, '沈棠')} 到了雾港。${refTag(2, '老周')} 在码头。`)
    await svc.write(102, `${refTag(1, '沈棠')} 数台阶。${refTag(1, '沈棠')} 上了塔顶。`)
    const page = await editorAt(shared, '#/editor/1/101')
    await chip(page, '沈棠').click()
    await card(page).locator('.sc-chapter').first().waitFor()
    await expect(card(page).locator('.sc-name').innerText()).resolves.toBe('沈棠')
    await expect(card(page).locator('.sc-importance').innerText()).resolves.toBe('重要度 9')
    await expect(card(page).locator('.sc-totals').innerText()).resolves.toBe('2 章 · 3 次提及')
    await screenshotBothThemes(h, page, 'setting-card', () => card(page).locator('.sc-chapter').first().waitFor(), 'editor')

    await card(page).locator('.sc-chapter', { hasText: '第二章' }).click()
    await card(page).waitFor({ state: 'detached' })
    await expect.poll(() => page.url()).toMatch(/#\/editor\/1\/102$/)
    await expect.poll(() => page.locator('.chapter-row.is-active').innerText()).toContain('第二章')
  })

  it('shows the deleted, failing and empty states, and a second click wins over a late first answer', async () => {
    const wrong: string[] = []
    const svc = service(h)
    await svc.deleteSetting(6)
    await svc.write(101, `${refTag(6, '点灯规矩')} 很怪。${refTag(1, '沈棠')} 到了。${refTag(2, '老周')} 在码头。`)
    const page = await editorAt(shared, '#/editor/1/101')

    await chip(page, '点灯规矩').click()
    await expect.poll(() => card(page).locator('.sc-deleted').innerText()).toBe('档案已被删除。')
    await card(page).locator('.sc-close').click()

    await fault(h, { method: 'GET', path: '/api/mobile/worldbuild/settings/1', status: 500, message: '档案服务繁忙', times: 1 })
    await chip(page, '沈棠').click()
    await expect.poll(() => card(page).locator('.sc-error').innerText()).toBe('加载档案失败：档案服务繁忙')
    await card(page).locator('.sc-close').click()

    await fault(h, { method: 'GET', path: '/api/mobile/worldbuild/settings/1/mentions', status: 500, times: 1 })
    await chip(page, '沈棠').click()
    await expect.poll(() => card(page).locator('.sc-totals').innerText()).toBe('0 章 · 0 次提及')
    await expect(card(page).locator('.sc-none').innerText()).resolves.toBe('没在其它章节出场过 — 在正文里多插入几个引用就有了')
    await card(page).locator('.sc-close').click()

    const first = await holdNext(page, 'GET', '/worldbuild/settings/1')
    const late = responseTo(page, 'GET', '/worldbuild/settings/1')
    await chip(page, '沈棠').click()
    await first.arrived
    await chip(page, '老周').click()
    await expect.poll(() => card(page).locator('.sc-name').innerText()).toBe('周海生')
    first.release()
    await answerHandled(page, late)
    const name = await card(page).locator('.sc-name').innerText()
    if (name !== '周海生') wrong.push(`card shows ${name}`)
    expect(name).toBe('周海生')
    results.push({ name: 'a late card after a second click', wrong })
  })
})

const booksWorldRow = useBooksWorld()

describe('a short name beside a longer one', () => {
  it.each([
    ['"全标本组" on 陆', '陆同学推门进来。陆抬头看他。', 'group'],
    ['"一键全标" after an ignore', '陆同学推门。陆同学笑。陆抬头。', 'all'],
  ] as const)('%s leaves 陆同学 whole', async (name, content, how) => {
    await booksWorldRow(name, async (found) => {
      const { luChuan, lu, ref } = await seedLu(content)
      const page = await editorAt(shared, '#/editor/1/101')
      await expect.poll(() => suggestButton(page).innerText()).toMatch(/处可标记/)
      await openPanel(page)
      let expected = `陆同学推门进来。${ref(lu, '陆')} 抬头看他。`
      if (how === 'group') {
        await group(page, '陆').locator('.sp-mark').click()
        await waitToast(page, '已标记 1 处「陆」')
      } else {
        const ignored = responseTo(page, 'POST', '/ignore')
        await group(page, '陆同学').locator('.sp-item .sp-x').first().click()
        await ignored
        await expect.poll(() => group(page, '陆同学').locator('.sp-count').innerText()).toBe('1 处')
        await panel(page).locator('.sp-mark-all').click()
        await waitToast(page, '已标记 2 处引用')
        expected = `${ref(luChuan, '陆同学')} 推门。陆同学笑。${ref(lu, '陆')} 抬头。`
      }
      await closePanel(page)
      await saveNow(page)
      const stored = await service(h).markdown(101)
      if (stored !== expected) found.lost.push(`chapter 101 reads ${JSON.stringify(stored)}`)
    })
  })
})
