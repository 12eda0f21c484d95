import { describe, expect, it } from 'vitest'
import { editorLayoutFor, TEXT_COLUMN_MIN_PX, type EditorFrame } from '@/editor/editorLayout'

const framed: EditorFrame = { sidebar: true, tree: true, dock: true, dockCollapsed: false }
const focus: EditorFrame = { sidebar: false, tree: false, dock: false, dockCollapsed: false }

/** The text column the layout leaves, by the same widths the page's panes have. */
function column(width: number, frame: EditorFrame): number {
  const l = editorLayoutFor(width, frame)
  const sidebar = frame.sidebar ? (l.sidebarIcons ? 56 : 200) : 0
  const tree = frame.tree && !l.treeFolded ? 220 : 0
  const dock = frame.dock ? (frame.dockCollapsed || l.dockRail ? 56 : 340) : 0
  return width - sidebar - tree - dock - 2 * l.sidePadding - 6
}

describe('what gives way in a small window', () => {
  it.each([
    ['a roomy window keeps everything', 1600, framed, { sidePadding: 64, dockRail: false, treeFolded: false, sidebarIcons: false }],
    ['1280: the padding narrows first', 1280, framed, { sidePadding: 16, dockRail: false, treeFolded: false, sidebarIcons: false }],
    ['1024: the dock becomes its rail', 1024, framed, { sidePadding: 16, dockRail: true, treeFolded: false, sidebarIcons: false }],
    ['960: the tree folds too', 960, framed, { sidePadding: 16, dockRail: true, treeFolded: true, sidebarIcons: false }],
    ['760: the sidebar shows icons last', 760, framed, { sidePadding: 16, dockRail: true, treeFolded: true, sidebarIcons: true }],
    ['a dock the author folded is no step of its own at 1024', 1024, { ...framed, dockCollapsed: true }, { sidePadding: 16, dockRail: false, treeFolded: false, sidebarIcons: false }],
    ['focus mode has nothing to fold', 700, focus, { sidePadding: 64, dockRail: false, treeFolded: false, sidebarIcons: false }],
  ])('%s', (_name, width, frame, expected) => {
    expect(editorLayoutFor(width, frame)).toEqual(expected)
  })

  it('keeps the column at its minimum wherever the window allows it, and gives each piece back as it widens', () => {
    let before = editorLayoutFor(600, framed)
    for (let width = 600; width <= 1800; width += 8) {
      const now = editorLayoutFor(width, framed)
      if (width >= 640) expect(column(width, framed)).toBeGreaterThanOrEqual(TEXT_COLUMN_MIN_PX)
      // Widening never takes a piece away again.
      expect(now.sidebarIcons <= before.sidebarIcons && now.treeFolded <= before.treeFolded && now.dockRail <= before.dockRail).toBe(true)
      expect(now.sidePadding).toBeGreaterThanOrEqual(before.sidePadding)
      before = now
    }
  })
})
