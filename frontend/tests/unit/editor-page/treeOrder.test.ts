import { describe, expect, it } from 'vitest'
import type { BookStructure } from '@/api/chapters'
import { reorderBody } from '@/api/chapters'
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
