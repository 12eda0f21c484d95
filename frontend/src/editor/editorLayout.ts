import { onBeforeUnmount, onMounted, ref, type Ref } from 'vue'

/** The narrowest the chapter's text column may get; what surrounds it gives way first. */
export const TEXT_COLUMN_MIN_PX = 480

export const SIDEBAR_PX = 200
export const SIDEBAR_ICONS_PX = 56
export const TREE_PX = 220
export const DOCK_PX = 340
export const DOCK_RAIL_PX = 56
export const SIDE_PADDING_WIDE_PX = 64
// Narrow enough that the default 1280 px window keeps the tree and the open dock beside a full column.
export const SIDE_PADDING_NARROW_PX = 16
/** Height of the status bar along the page's foot (EditorStatusBar.vue). */
export const STATUS_BAR_PX = 26
/** The text pane's own scroll bar (base.css) takes this much of the column. */
export const SCROLLBAR_PX = 6

/** What of the editor page's frame gives way to keep the text column readable. */
export interface EditorLayout {
  sidePadding: number
  /** The dock shows only its rail; its panels open as flyouts. */
  dockRail: boolean
  /** The chapter tree is behind a toggle and opens over the pane. */
  treeFolded: boolean
  /** The main sidebar shows its icons only. */
  sidebarIcons: boolean
}

/** Which panes are on screen at all (focus and minimal mode hide them) and whether the author folded the dock. */
export interface EditorFrame {
  sidebar: boolean
  tree: boolean
  dock: boolean
  dockCollapsed: boolean
}

/**
 * In order, the side padding, the dock, the tree and then the sidebar give way until the text column
 * holds `TEXT_COLUMN_MIN_PX`; each comes back as the window widens. Past the last step the column is
 * as wide as the window allows.
 */
export function editorLayoutFor(windowWidth: number, frame: EditorFrame): EditorLayout {
  const layout: EditorLayout = { sidePadding: SIDE_PADDING_WIDE_PX, dockRail: false, treeFolded: false, sidebarIcons: false }
  const column = () => {
    const sidebar = frame.sidebar ? (layout.sidebarIcons ? SIDEBAR_ICONS_PX : SIDEBAR_PX) : 0
    const tree = frame.tree && !layout.treeFolded ? TREE_PX : 0
    const dock = frame.dock ? (frame.dockCollapsed || layout.dockRail ? DOCK_RAIL_PX : DOCK_PX) : 0
    return windowWidth - sidebar - tree - dock - 2 * layout.sidePadding - SCROLLBAR_PX
  }
  const steps: ((l: EditorLayout) => void)[] = [
    (l) => (l.sidePadding = SIDE_PADDING_NARROW_PX),
    (l) => (l.dockRail = frame.dock),
    (l) => (l.treeFolded = frame.tree),
    (l) => (l.sidebarIcons = frame.sidebar),
  ]
  for (const step of steps) {
    if (column() >= TEXT_COLUMN_MIN_PX) break
    step(layout)
  }
  return layout
}

/** The window's width as the page sees it, followed on resize. */
export function useWindowWidth(): Ref<number> {
  const width = ref(typeof window === 'undefined' ? 1280 : window.innerWidth)
  const follow = () => (width.value = window.innerWidth)
  onMounted(() => {
    follow()
    window.addEventListener('resize', follow)
  })
  onBeforeUnmount(() => window.removeEventListener('resize', follow))
  return width
}
