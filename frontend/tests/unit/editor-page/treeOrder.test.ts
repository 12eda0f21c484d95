import { describe, expect, it } from 'vitest'
import { AxiosError } from 'axios'
import type { BookStructure, ReorderVolume, Volume } from '@/api/chapters'
import { reorderBody } from '@/api/chapters'
import { createTreeActions } from '@/editor/treeActions'
import { orderOnto } from '@/editor/structure'
import { copyVolumes, patchNames, readOrder, structureSignature } from '@/components/editor-page/treeOrder'
import { ChapterSession } from '@/editor/chapterSession'
import { createRecordingToast } from '@/services/toast'

const ch = (id: number, name = `第${id}章`, words_count = 10) => ({ id, name, words_count, updated_at: '' })

function structure(): BookStructure {
  return {
    book: { id: 1, name: '书', words_count: 40 },
    volumes: [
      { id: 0, name: '未分卷', chapters: [ch(1)] },
      { id: 10, name: '第一卷', chapters: [ch(2), ch(3)] },
      { id: 20, name: '第二卷', chapters: [] },
    ],
  }
}

/** Rows as the tree draws them, in the order a drag left them: [volume id, chapter ids][]. */
function dom(rows: [number, number[]][]): HTMLElement {
  const root = document.createElement('div')
  root.innerHTML = rows
    .map(
      ([v, chapters]) =>
        `<section class="tree-volume" data-vol-id="${v}"><div class="volume-head"></div>` +
        `<div class="chapter-list" data-vol-id="${v}">${chapters.map((c) => `<div class="chapter-row" data-ch-id="${c}"></div>`).join('')}` +
        `${chapters.length ? '' : '<div class="chapter-empty">拖章节到这里</div>'}</div></section>`,
    )
    .join('')
  return root
}

describe('reading the order back', () => {
  it.each<[string, [number, number[]][], ReturnType<typeof reorderBody>]>([
    [
      'a chapter dropped into an empty volume',
      [[0, [1]], [10, [2]], [20, [3]]],
      [
        { id: 0, order: 0, chapters: [{ id: 1, order: 0 }] },
        { id: 10, order: 1, chapters: [{ id: 2, order: 0 }] },
        { id: 20, order: 2, chapters: [{ id: 3, order: 0 }] },
      ],
    ],
    [
      'a volume dropped above volume 0',
      [[10, [2, 3]], [0, [1]], [20, []]],
      [
        { id: 10, order: 0, chapters: [{ id: 2, order: 0 }, { id: 3, order: 1 }] },
        { id: 0, order: 1, chapters: [{ id: 1, order: 0 }] },
        { id: 20, order: 2, chapters: [] },
      ],
    ],
    [
      'a drop where it started',
      [[0, [1]], [10, [2, 3]], [20, []]],
      [
        { id: 0, order: 0, chapters: [{ id: 1, order: 0 }] },
        { id: 10, order: 1, chapters: [{ id: 2, order: 0 }, { id: 3, order: 1 }] },
        { id: 20, order: 2, chapters: [] },
      ],
    ],
  ])('%s', (_name, rows, body) => {
    const order = readOrder(dom(rows), copyVolumes(structure()))
    expect(reorderBody(order)).toEqual(body)
  })

  it('marks each chapter with its new volume, null for the loose ones, and skips unknown rows', () => {
    const order = readOrder(dom([[99, [7]], [0, [2]], [10, [3, 1, 42]]]), copyVolumes(structure()))
    expect(order.map((v) => v.id)).toEqual([0, 10])
    expect(order[0]!.chapters.map((c) => [c.id, c.volume_id])).toEqual([[2, null]])
    expect(order[1]!.chapters.map((c) => [c.id, c.volume_id])).toEqual([
      [3, 10],
      [1, 10],
    ])
  })
})

describe('names and counts after a drag', () => {
  it('the patch finds a chapter moved to another volume by id, and moves nothing', () => {
    const working = readOrder(dom([[0, []], [10, [2]], [20, [3, 1]]]), copyVolumes(structure()))
    const fresh = structure()
    fresh.volumes[0]!.chapters[0] = ch(1, '改了名', 99)
    fresh.volumes[1]!.name = '新卷名'
    patchNames(working, fresh)
    expect(working.map((v) => [v.id, v.name, v.chapters.map((c) => `${c.id}:${c.name}:${c.words_count}`)])).toEqual([
      [0, '未分卷', []],
      [10, '新卷名', ['2:第2章:10']],
      [20, '第二卷', ['3:第3章:10', '1:改了名:99']],
    ])
    expect(structureSignature(fresh)).toContain('c1:改了名:99')
  })

  it('the page takes a successful order into its structure, so a later patch and "+ 章" see it', () => {
    const session = new ChapterSession({
      calls: { getBookStructure: async () => structure(), getChapter: async () => ({}) as never, updateChapter: async () => ({}) as never },
      toast: createRecordingToast(),
      dialogs: { choose: async () => null },
    })
    session.state.bookId = 1
    session.state.structure = structure()
    const moved = readOrder(dom([[20, [3]], [0, [1]], [10, [2]]]), copyVolumes(session.state.structure))
    session.applyOrder(1, moved)
    const held = session.state.structure
    expect(held.volumes.map((v) => [v.id, v.chapters.map((c) => c.id)])).toEqual([
      [20, [3]],
      [0, [1]],
      [10, [2]],
    ])
    // The entries are the page's own objects, so a save's name and count patch reaches them.
    held.volumes[0]!.chapters[0]!.name = '已保存'
    expect(structureSignature(held)).toContain('c3:已保存:10')
  })
})

/**
 * A book on a service whose structure loads can be held: volume 0 with chapter 1, 第一卷 (70) with
 * 2 and 3, 第二卷 (71) with 4. Reorders follow the stand-in: listed volumes first, listed chapters
 * move, others stay where they were.
 */
function treeBook() {
  const volumes = [
    { id: 0, name: '未分卷', chapters: [1] },
    { id: 70, name: '第一卷', chapters: [2, 3] },
    { id: 71, name: '第二卷', chapters: [4] },
  ]
  const names = new Map([1, 2, 3, 4].map((id) => [id, `第${id}章`]))
  const held: { resolve: () => void }[] = []
  const fail = { reorder: false, structure: false }
  const sent: ReorderVolume[][] = []
  let holding = false
  const snapshot = (): BookStructure => ({
    book: { id: 7, name: '书', words_count: 0 },
    volumes: volumes.map((v) => ({ id: v.id, name: v.name, chapters: v.chapters.map((id) => ch(id, names.get(id))) })),
  })
  const down = () => new AxiosError('Network Error', 'ERR_NETWORK')
  const calls = {
    async createChapter(_book: number, fields: { volume_id?: number } = {}) {
      const id = Math.max(...names.keys()) + 1
      names.set(id, `第${id}章`)
      volumes.find((v) => v.id === (fields.volume_id ?? 0))!.chapters.push(id)
      return { id }
    },
    async createVolume() {
      volumes.push({ id: 72, name: '新卷', chapters: [] })
    },
    async updateVolume(id: number, fields: { name: string }) {
      volumes.find((v) => v.id === id)!.name = fields.name
    },
    async deleteVolume(id: number, target?: number | null) {
      const gone = volumes.findIndex((v) => v.id === id)
      volumes.find((v) => v.id === target)!.chapters.push(...volumes[gone]!.chapters)
      volumes.splice(gone, 1)
    },
    async deleteChapter() {},
    async reorderStructure(_book: number, body: ReorderVolume[]) {
      sent.push(body)
      if (fail.reorder) throw down()
      const listed = new Set(body.flatMap((v) => v.chapters.map((c) => c.id)))
      for (const v of volumes) v.chapters = v.chapters.filter((id) => !listed.has(id))
      const byId = new Map(volumes.map((v) => [v.id, v]))
      for (const v of [...body].reverse()) {
        const own = byId.get(v.id)!
        own.chapters = [...v.chapters.map((c) => c.id), ...own.chapters]
      }
      const order = [...body.map((v) => byId.get(v.id)!), ...volumes.filter((v) => !body.some((b) => b.id === v.id))]
      volumes.splice(0, volumes.length, ...order)
    },
  }
  const session = new ChapterSession({
    calls: {
      async getBookStructure() {
        if (holding) await new Promise<void>((resolve) => held.push({ resolve }))
        if (fail.structure) throw down()
        return snapshot()
      },
      async getChapter(id) {
        return { id, name: names.get(id)!, content: '', target_words: 0, updated_at: '2031-05-01T08:00:00.000Z' }
      },
      async updateChapter(id) {
        return { name: names.get(id)!, words_count: 0 }
      },
    },
    toast: createRecordingToast(),
    dialogs: { choose: async () => null },
  })
  const toast = createRecordingToast()
  const tree = createTreeActions({
    session,
    calls,
    toast,
    dialogs: { confirm: async () => true },
    replaceRoute: async () => undefined,
  })
  const flush = async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve()
  }
  return {
    session,
    s: session.state,
    tree,
    toast,
    fail,
    sent,
    /** From now on structure loads wait for `release`. */
    hold: () => void (holding = true),
    async release() {
      holding = false
      while (held.length) held.shift()!.resolve()
      await flush()
    },
    flush,
    service: () => ids(snapshot()),
  }
}

const ids = (structure: Pick<BookStructure, 'volumes'> | null) => structure?.volumes.map((v) => [v.id, v.chapters.map((c) => c.id)]) ?? []

/** The order a drag leaves: `chapter` taken from wherever it is and put at the end of volume `to`. */
function dragged(structure: BookStructure, chapter: number, to: number): Volume[] {
  const volumes = structure.volumes.map((v) => ({ ...v, chapters: v.chapters.filter((c) => c.id !== chapter) }))
  const moved = structure.volumes.flatMap((v) => v.chapters).find((c) => c.id === chapter)!
  volumes.find((v) => v.id === to)!.chapters.push(moved)
  return volumes
}

describe('a drag while the structure changes', () => {
  it.each<[string, (t: ReturnType<typeof treeBook>) => Promise<void>, (t: ReturnType<typeof treeBook>) => void]>([
    [
      '"+ 章": the new chapter opens and the order takes it along',
      (t) => t.tree.addChapter(),
      (t) => {
        expect(t.s.openId).toBe(5)
        expect(t.s.entry?.id).toBe(5)
        expect(ids(t.s.structure)).toEqual([[0, []], [70, [2, 3]], [71, [4, 1, 5]]])
      },
    ],
    [
      'a volume renamed: the name stays',
      (t) => t.tree.renameVolume(t.s.structure!.volumes[1]!, '雾中卷'),
      (t) => {
        expect(t.s.structure!.volumes.map((v) => v.name)).toEqual(['未分卷', '雾中卷', '第二卷'])
        expect(ids(t.s.structure)).toEqual([[0, []], [70, [2, 3]], [71, [4, 1]]])
      },
    ],
    [
      'a volume deleted into another: its chapters stay, the volume does not come back',
      async (t) => {
        t.tree.askDeleteVolume(t.s.structure!.volumes[1]!)
        await t.tree.confirmDeleteVolume()
      },
      (t) => expect(ids(t.s.structure)).toEqual([[0, []], [71, [4, 1, 2, 3]]]),
    ],
  ])('%s', async (_name, act, check) => {
    const t = treeBook()
    await t.session.start(7, 1)
    const before = t.s.structure!
    t.hold()
    const action = act(t)
    await t.flush()
    // The drag starts from the tree as it was before the action's reload came back.
    const drag = t.tree.reorder(dragged(before, 1, 71))
    await t.release()
    await Promise.all([action, drag])
    check(t)
    expect(t.service()).toEqual(ids(t.s.structure))
    expect(t.toast.shown.filter((m) => m.kind === 'error')).toEqual([])
  })

  it('a load nobody waits for, sent before the drag, cannot bring the old order back', async () => {
    const t = treeBook()
    await t.session.start(7, 1)
    t.hold()
    const stale = t.session.loadStructure()
    await t.flush()
    await t.tree.reorder(dragged(t.s.structure!, 1, 70))
    await t.release()
    await stale
    expect(ids(t.s.structure)).toEqual([[0, []], [70, [2, 3, 1]], [71, [4]]])
    expect(t.service()).toEqual(ids(t.s.structure))
  })

  it('a failed reorder whose reload fails too: the tree is handed the page’s order again, and the next drag sends no part of the failed one', async () => {
    const t = treeBook()
    await t.session.start(7, 1)
    const before = t.s.structure!
    t.fail.reorder = t.fail.structure = true
    await t.tree.reorder(dragged(before, 1, 70))
    expect(t.toast.shown.map((m) => m.text)).toEqual(['保存排序失败：网络连接失败，请检查网络'])
    // A new object: the tree copies it over its working order.
    expect(t.s.structure).not.toBe(before)
    expect(ids(t.s.structure)).toEqual([[0, [1]], [70, [2, 3]], [71, [4]]])
    t.fail.reorder = t.fail.structure = false
    await t.tree.reorder(dragged(t.s.structure!, 2, 71))
    expect(t.sent.at(-1)!.map((v) => [v.id, v.chapters.map((c) => c.id)])).toEqual([[0, [1]], [70, [3]], [71, [4, 2]]])
    expect(t.service()).toEqual(ids(t.s.structure))
  })
})

describe('laying a drag onto the structure', () => {
  it('keeps entries that came since, drops those gone, and skips a volume or chapter named twice', () => {
    const held = structure()
    held.volumes[1]!.chapters.push(ch(5, '新章'))
    held.volumes.push({ id: 30, name: '第三卷', chapters: [ch(6)] })
    held.volumes.splice(2, 1)
    const order = [
      { id: 20, chapters: [{ id: 2 }] },
      { id: 10, chapters: [{ id: 3 }, { id: 1 }, { id: 99 }, { id: 3 }] },
      { id: 0, chapters: [] },
      { id: 10, chapters: [{ id: 2 }] },
    ]
    const laid = orderOnto(held, order)
    expect(ids({ volumes: laid })).toEqual([[10, [3, 1, 2, 5]], [0, []], [30, [6]]])
    // The page's own entries, so later name and count patches reach what the tree shows.
    expect(laid[0]!.chapters[0]).toBe(held.volumes[1]!.chapters[1])
  })
})
