import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { useSharedPage } from '../home/sharedPage'
import type { Locator, Page } from 'playwright-core'
import { recordSummary, startHarness, type Harness } from '../harness'
import { screenshotBothThemes } from '../home/homeHelpers'
import { clickSettled } from '../motion'
import { asDevice, clearFaults, editorAt, fault, holdRequests, resetShared, serviceCaller, typeAtEnd } from '../editor-page/editorHelpers'

let h: Harness
const shared = useSharedPage(() => h)

beforeAll(async () => {
  h = await startHarness()
})
afterAll(async () => {
  recordSummary(`RELIABILITY chapter_tree scenarios=${outcomes.length} wrong=${outcomes.filter((o) => o.wrong.length).length}`)
  await h?.close()
})
beforeEach(async () => {
  await resetShared(shared)
})

type ReorderBody = { volumes: { id: number; order: number; chapters: { id: number; order: number }[] }[] }

const row = (page: Page, name: string) => page.locator('.chapter-row', { hasText: name })
const volume = (page: Page, id: number) => page.locator(`.tree-volume[data-vol-id="${id}"]`)
const toast = (page: Page, text: string) => page.locator('.n-message', { hasText: text })

/** The ids per volume as the tree shows them. */
function shown(page: Page): Promise<[number, number[]][]> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.tree-volume')].map((v) => [
      Number(v.dataset.volId),
      [...v.querySelectorAll<HTMLElement>('.chapter-row')].map((c) => Number(c.dataset.chId)),
    ]),
  )
}

async function reorders(): Promise<ReorderBody[]> {
  const log = await h.control<{ body: ReorderBody }[]>('/__control/log?path=/api/mobile/notebook/books/1/reorder&method=POST')
  return log.map((e) => e.body)
}

/** Where the element is once the tree stopped moving: a reload or a drop's animation shifts rows. */
async function settledBox(page: Page, element: Locator) {
  let last = await element.boundingBox()
  for (;;) {
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))))
    const now = await element.boundingBox()
    if (last && now && now.x === last.x && now.y === last.y && now.height === last.height) return now
    last = now
  }
}

/**
 * A drag by the handle, in small steps, as the list sorter needs to see the pointer travel. Rows the
 * pointer passes move aside with an animation, and while it runs the sorter ignores the pointer over
 * them; so the drop waits until the dragged row sits where it is meant to, coming over the target
 * again as long as it does not.
 */
async function drag(page: Page, handle: Locator, target: Locator, where: 'above' | 'below' | 'inside' = 'above'): Promise<void> {
  const from = await settledBox(page, handle)
  const dragged = await handle.evaluateHandle((el) => el.closest('.chapter-row, .tree-volume')!)
  const onto = await target.elementHandle()
  const inPlace = () =>
    page.evaluate(
      ([d, t, w]) => {
        if (w === 'inside') return true
        const rows = [...t!.parentElement!.children].filter((c) => c.matches('.chapter-row, .tree-volume'))
        const i = rows.indexOf(d as Element)
        const j = rows.indexOf(t!)
        return i >= 0 && i === (w === 'above' ? j - 1 : j + 1)
      },
      [dragged, onto, where] as const,
    )
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2)
  await page.mouse.down()
  await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2 + 4, { steps: 3 })
  for (let attempt = 0; ; attempt++) {
    const to = await settledBox(page, target)
    const y = where === 'above' ? to.y + 3 : where === 'below' ? to.y + to.height - 3 : to.y + to.height / 2
    await page.mouse.move(to.x + 40, y, { steps: attempt ? 3 : 12 })
    await page.mouse.move(to.x + 42, y, { steps: 2 })
    if (attempt === 5 || (await inPlace())) break
    await page.mouse.move(to.x + 42, to.y + to.height / 2, { steps: 2 })
  }
  await page.mouse.up()
}

describe('chapter tree', () => {
  it('drags a chapter into another volume and a volume above volume 0, each sent as the order shown', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    expect(await shown(page)).toEqual([
      [0, [190]],
      [11, [101, 102, 103]],
      [12, [111, 112]],
    ])
    await screenshotBothThemes(h, page, 'tree', () => row(page, '第一章').waitFor(), 'chapter')

    await drag(page, row(page, '第三章').locator('.ch-handle'), row(page, '第四章'), 'above')
    await expect.poll(() => reorders().then((r) => r.length)).toBe(1)
    expect(await shown(page)).toEqual([
      [0, [190]],
      [11, [101, 102]],
      [12, [103, 111, 112]],
    ])
    expect((await reorders())[0]!.volumes).toEqual([
      { id: 0, order: 0, chapters: [{ id: 190, order: 0 }] },
      { id: 11, order: 1, chapters: [{ id: 101, order: 0 }, { id: 102, order: 1 }] },
      { id: 12, order: 2, chapters: [{ id: 103, order: 0 }, { id: 111, order: 1 }, { id: 112, order: 2 }] },
    ])

    await drag(page, volume(page, 12).locator('.vol-handle'), volume(page, 0), 'above')
    await expect.poll(() => reorders().then((r) => r.length)).toBe(2)
    expect((await reorders())[1]!.volumes.map((v) => v.id)).toEqual([12, 0, 11])

    // A save's name change shows in the moved row, and the dragged order stays.
    await row(page, '第三章').click()
    // The title field is the open chapter's: wait until the clicked one has loaded into it.
    await expect.poll(() => page.locator('.chapter-title-input').inputValue()).toBe('第三章 码头失踪案')
    await page.locator('.chapter-title-input').fill('第三章 改过的名字')
    await page.locator('.chapter-title-input').press('Enter')
    await page.keyboard.press('Control+s')
    await row(page, '第三章 改过的名字').waitFor()
    expect(await shown(page)).toEqual([
      [12, [103, 111, 112]],
      [0, [190]],
      [11, [101, 102]],
    ])
  })

  it('a failing reorder shows its error and the service’s order returns', async () => {
    const page = await editorAt(shared, '#/editor/1/101')
    await fault(h, { method: 'POST', path: '/api/mobile/notebook/books/1/reorder', status: 500, message: '排序服务暂时不可用', times: 1 })
    await drag(page, row(page, '第一章').locator('.ch-handle'), row(page, '第五章'), 'below')
    await toast(page, '保存排序失败：排序服务暂时不可用').waitFor()
    await expect.poll(() => shown(page)).toEqual([
      [0, [190]],
      [11, [101, 102, 103]],
      [12, [111, 112]],
    ])
  })

  it('adds, renames and deletes volumes and chapters', async () => {
    const page = await editorAt(shared, '#/editor/1/101')

    await page.locator('.tree-add-volume').click()
    await toast(page, '已新建卷').waitFor()
    const added = await page.locator('.tree-volume').last().getAttribute('data-vol-id')

    // "+ 章" goes into the last real volume and opens the new chapter.
    await page.locator('.tree-add-chapter').click()
    await toast(page, '已新建章节').waitFor()
    await page.waitForURL((url) => /#\/editor\/1\/\d+$/.test(url.hash) && !url.hash.endsWith('/101'))
    const newId = Number(page.url().split('/').pop())
    expect((await shown(page)).find(([v]) => String(v) === added)![1]).toEqual([newId])
    await expect(page.locator('.chapter-row.is-active').getAttribute('data-ch-id')).resolves.toBe(String(newId))

    // Rename: Enter then blur sends one call; Escape sends none; the same name none.
    const name = volume(page, 11).locator('.volume-name')
    await name.dblclick()
    await page.locator('.volume-rename').fill('第一卷 新潮')
    await page.locator('.volume-rename').press('Enter')
    await volume(page, 11).locator('.volume-name', { hasText: '第一卷 新潮' }).waitFor()
    await volume(page, 12).locator('.volume-name').dblclick()
    await page.locator('.volume-rename').fill('不要')
    await page.locator('.volume-rename').press('Escape')
    await volume(page, 12).locator('.volume-name').dblclick()
    await page.locator('.volume-rename').press('Enter')
    await volume(page, 0).locator('.volume-name').dblclick()
    await expect(page.locator('.volume-rename').count()).resolves.toBe(0)
    const renames = async (id: number) =>
      (await h.control<{ body: { name: string } }[]>(`/__control/log?path=/api/mobile/notebook/volumes/${id}&method=PATCH`)).map((r) => r.body.name)
    expect(await renames(11)).toEqual(['第一卷 新潮'])
    expect(await renames(12)).toEqual([])

    // Delete a volume with merge into the preselected target.
    await volume(page, 12).locator('.volume-head').hover()
    await volume(page, 12).locator('.vol-delete').click()
    const dlg = page.locator('.volume-delete-dialog')
    await dlg.waitFor()
    expect(await dlg.locator('.vd-text').innerText()).toContain('即将删除 《第二卷 旧信》（含 2 章）')
    await expect(dlg.locator('.vd-target.is-chosen').innerText()).resolves.toContain('第一卷 新潮')
    await clickSettled(dlg.locator('.vd-confirm'))
    await toast(page, '已删除卷，章节已合并到目标卷').waitFor()
    await expect.poll(async () => (await shown(page)).find(([v]) => v === 11)![1]).toEqual([101, 102, 103, 111, 112])

    // Deleting the open chapter opens the first chapter and rewrites the route.
    await row(page, '第一章').click()
    await expect.poll(() => page.locator('.chapter-title-input').inputValue()).toBe('第一章 起雾的早晨')
    await typeAtEnd(page, '删前一句')
    await row(page, '第一章').hover()
    await row(page, '第一章').locator('.ch-delete').click()
    await clickSettled(page.locator('.n-dialog', { hasText: '确定删除《第一章 起雾的早晨》？' }).locator('.n-button', { hasText: '删除' }))
    // Exactly: the volume's "已删除卷，…" may still be showing.
    await page.locator('.n-message').getByText('已删除', { exact: true }).waitFor()
    await page.waitForURL(/#\/editor\/1\/190$/)
    await expect(page.locator('.chapter-title-input').inputValue()).resolves.toBe('番外：守灯人的日记')
    expect(await row(page, '第一章').count()).toBe(0)
    // No save of the deleted chapter came after its deletion.
    const log = await h.control<{ method: string; path: string }[]>('/__control/log?path=/api/mobile/notebook/chapters/101')
    const deletedAt = log.findIndex((e) => e.method === 'DELETE')
    expect(deletedAt).toBeGreaterThanOrEqual(0)
    expect(log.slice(deletedAt + 1).filter((e) => e.method === 'PATCH')).toEqual([])
  })

  it('keeps the last volume, and deleting the last chapter leaves the empty state', async () => {
    const page = await editorAt(shared, '#/editor/2')
    await expect(page.locator('.vol-delete').count()).resolves.toBe(0)

    const three = await editorAt(shared, '#/editor/3/301')
    // A book whose only volume is 0: "+ 章" sends an empty body.
    await three.locator('.tree-add-chapter').click()
    await toast(three, '已新建章节').waitFor()
    const created = await h.control<{ body: unknown }[]>('/__control/log?path=/api/mobile/notebook/books/3/chapters&method=POST')
    expect(created.map((c) => c.body)).toEqual([{}])
    for (const name of ['第2章', '第一章 锈剑']) {
      await row(three, name).hover()
      await row(three, name).locator('.ch-delete').click()
      await clickSettled(three.locator('.n-dialog').locator('.n-button', { hasText: '删除' }))
      await three.locator('.n-dialog').waitFor({ state: 'detached' })
    }
    await three.waitForURL(/#\/editor\/3$/)
    await three.locator('.editor-empty', { hasText: '从左侧选一章开始写' }).waitFor()
    expect(await asDevice(h).chapter(301)).toBeFalsy()
  })
})

// Each row ends with the tree, the page and the service holding one order, and every action's result
// in place; a row where they disagree, or something is missing, counts as wrong.
const outcomes: { name: string; wrong: string[] }[] = []
const STRUCTURE_PATH = '/api/mobile/notebook/books/1/structure'

type Named = [number, string, number[]][]

/** The volumes with their names and chapter ids as the tree shows them. */
function shownNamed(page: Page): Promise<Named> {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>('.tree-volume')].map((v) => [
      Number(v.dataset.volId),
      v.querySelector('.volume-name')?.textContent ?? '',
      [...v.querySelectorAll<HTMLElement>('.chapter-row')].map((c) => Number(c.dataset.chId)),
    ]),
  ) as Promise<Named>
}

async function serviceOrder(): Promise<Named> {
  const structure = await serviceCaller(h)<{ volumes: { id: number; name: string; chapters: { id: number }[] }[] }>('GET', STRUCTURE_PATH)
  return structure.volumes.map((v) => [v.id, v.name, v.chapters.map((c) => c.id)])
}

/** The order the page holds: focus mode takes the tree away, and back it comes drawn from the page's structure. */
async function pageOrder(page: Page): Promise<Named> {
  const tree = page.locator('.chapter-tree')
  await page.keyboard.press('Control+Backslash')
  await tree.waitFor({ state: 'detached' })
  await page.keyboard.press('Control+Backslash')
  await tree.locator('.tree-volume').first().waitFor()
  return shownNamed(page)
}

/**
 * Runs one row: `run` leaves the page settled and answers what it finds missing itself; then tree,
 * page and service are compared.
 */
async function treeRow(name: string, run: (page: Page) => Promise<string[]>): Promise<void> {
  const page = await editorAt(shared, '#/editor/1/101')
  const wrong: string[] = []
  try {
    wrong.push(...(await run(page)))
    await clearFaults(h)
    const tree = await shownNamed(page)
    const service = await serviceOrder()
    const held = await pageOrder(page)
    if (JSON.stringify(tree) !== JSON.stringify(service)) wrong.push(`tree ${JSON.stringify(tree)} ≠ service ${JSON.stringify(service)}`)
    if (JSON.stringify(held) !== JSON.stringify(service)) wrong.push(`page ${JSON.stringify(held)} ≠ service ${JSON.stringify(service)}`)
  } catch (error) {
    wrong.push(`broke off: ${(error as Error).message} ${JSON.stringify(await shownNamed(page).catch(() => null))} ${JSON.stringify(await reorders())}`)
  } finally {
    outcomes.push({ name, wrong })
    // A row that went wrong may have left a drag, a held call or focus mode behind: the next row boots afresh.
    if (wrong.length) await shared.discard()
  }
  expect(wrong, wrong.join('\n')).toEqual([])
}

const idsOf = (named: Named) => named.map(([v, , chapters]) => [v, chapters])

/** A drag made while the action's reload is held in the browser; answers once the reload is let go. */
async function dragDuringReload(page: Page, act: () => Promise<void>, dragIt: () => Promise<void>): Promise<void> {
  const reload = await holdRequests(page, STRUCTURE_PATH, { method: 'GET' })
  const before = (await reorders()).length
  await act()
  await reload.asked()
  await dragIt()
  await reload.release()
  await expect.poll(() => reorders().then((r) => r.length)).toBe(before + 1)
}

describe('chapter tree while its calls fail or overlap', () => {
  it('a reorder and its reload both failing: the tree shows the page’s order, and the next drag sends only itself', async () => {
    await treeRow('reorder and reload failing', async (page) => {
      // The network is down until the two failures showed (the browser resends a reset request once by itself).
      await fault(h, { method: 'POST', path: '/api/mobile/notebook/books/1/reorder', mode: 'reset' })
      await fault(h, { method: 'GET', path: STRUCTURE_PATH, mode: 'reset' })
      await drag(page, volume(page, 12).locator('.vol-handle'), volume(page, 0), 'above')
      await toast(page, '保存排序失败：网络连接失败，请检查网络').waitFor()
      await toast(page, '加载结构失败：网络连接失败，请检查网络').waitFor()
      await clearFaults(h)
      await expect.poll(() => shown(page)).toEqual([
        [0, [190]],
        [11, [101, 102, 103]],
        [12, [111, 112]],
      ])
      await drag(page, row(page, '第三章').locator('.ch-handle'), row(page, '第四章'), 'above')
      await expect.poll(() => shown(page)).toEqual([
        [0, [190]],
        [11, [101, 102]],
        [12, [103, 111, 112]],
      ])
      await expect.poll(async () => (await reorders()).at(-1)?.volumes.map((v) => [v.id, v.chapters.map((c) => c.id)])).toEqual([
        [0, [190]],
        [11, [101, 102]],
        [12, [103, 111, 112]],
      ])
      return []
    })
  })

  it('a drag while "+ 章" waits for its reload: the new chapter opens and stays in the order', async () => {
    await treeRow('drag after + 章', async (page) => {
      await dragDuringReload(
        page,
        () => page.locator('.tree-add-chapter').click(),
        () => drag(page, row(page, '第三章').locator('.ch-handle'), row(page, '第四章'), 'above'),
      )
      await toast(page, '已新建章节').waitFor()
      await page.waitForURL((url) => /#\/editor\/1\/\d+$/.test(url.hash) && !url.hash.endsWith('/101'))
      const created = Number(page.url().split('/').pop())
      const missing: string[] = []
      await page.locator('.chapter-title-input').waitFor()
      if ((await page.locator('.chapter-row.is-active').getAttribute('data-ch-id')) !== String(created)) missing.push('the new chapter is not the open row')
      const ids = idsOf(await shownNamed(page))
      if (JSON.stringify(ids) !== JSON.stringify([[0, [190]], [11, [101, 102]], [12, [103, 111, 112, created]]])) missing.push(`order ${JSON.stringify(ids)}`)
      return missing
    })
  })

  it('a drag while a rename waits for its reload: the new name stays', async () => {
    await treeRow('drag after rename', async (page) => {
      await dragDuringReload(
        page,
        async () => {
          await volume(page, 11).locator('.volume-name').dblclick()
          await page.locator('.volume-rename').fill('第一卷 改过')
          await page.locator('.volume-rename').press('Enter')
        },
        () => drag(page, row(page, '第三章').locator('.ch-handle'), row(page, '第四章'), 'above'),
      )
      await expect.poll(() => shownNamed(page)).toEqual(
        expect.arrayContaining([[11, '第一卷 改过', [101, 102]], [12, expect.any(String), [103, 111, 112]]]),
      )
      return []
    })
  })

  it('a drag while a volume delete waits for its reload: the volume stays gone and the drag is kept', async () => {
    await treeRow('drag after volume delete', async (page) => {
      await dragDuringReload(
        page,
        async () => {
          await volume(page, 12).locator('.volume-head').hover()
          await volume(page, 12).locator('.vol-delete').click()
          await clickSettled(page.locator('.volume-delete-dialog .vd-confirm'))
          await page.locator('.volume-delete-dialog').waitFor({ state: 'detached' })
        },
        () => drag(page, row(page, '第三章').locator('.ch-handle'), row(page, '第一章'), 'above'),
      )
      await toast(page, '已删除卷，章节已合并到目标卷').waitFor()
      await expect.poll(async () => idsOf(await shownNamed(page))).toEqual([
        [0, [190]],
        [11, [103, 101, 102, 111, 112]],
      ])
      const failed = await toast(page, '保存排序失败').count()
      return failed ? ['the reorder was refused'] : []
    })
  })
})
