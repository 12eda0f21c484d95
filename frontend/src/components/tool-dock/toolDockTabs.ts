import type { Component } from 'vue'
import {
  BarChartOutline,
  BulbOutline,
  CubeOutline,
  HammerOutline,
  LocationOutline,
  PersonOutline,
  SparklesOutline,
} from '@vicons/ionicons5'
import type { ToolDockTabProps } from '@/editor/dockProps'

export type ToolDockTabKey = 'stats' | 'ai' | 'character' | 'place' | 'item' | 'notes' | 'worldbuild'

/** Which panel component a tab shows; the three entity tabs share one. */
export type ToolDockPanelName = 'stats' | 'ai' | 'entity' | 'notes' | 'worldbuild'

export interface ToolDockTab {
  key: ToolDockTabKey
  label: string
  icon: Component
  panel: ToolDockPanelName
  entityType: '' | 'character' | 'place' | 'item'
}

/** The rail, top to bottom. */
export const TOOL_DOCK_TABS: readonly ToolDockTab[] = [
  { key: 'stats', label: '统计', icon: BarChartOutline, panel: 'stats', entityType: '' },
  { key: 'ai', label: 'AI 助手', icon: SparklesOutline, panel: 'ai', entityType: '' },
  { key: 'character', label: '人物', icon: PersonOutline, panel: 'entity', entityType: 'character' },
  { key: 'place', label: '场景', icon: LocationOutline, panel: 'entity', entityType: 'place' },
  { key: 'item', label: '道具', icon: CubeOutline, panel: 'entity', entityType: 'item' },
  { key: 'notes', label: '闪念', icon: BulbOutline, panel: 'notes', entityType: '' },
  { key: 'worldbuild', label: '设定', icon: HammerOutline, panel: 'worldbuild', entityType: '' },
]

export function tabOf(key: ToolDockTabKey): ToolDockTab {
  return TOOL_DOCK_TABS.find((tab) => tab.key === key) ?? TOOL_DOCK_TABS[0]
}

/** The dock's own state: the tab the expanded panel shows and the tab floating beside a collapsed rail. */
export interface ToolDockState {
  active: ToolDockTabKey
  flyout: ToolDockTabKey | null
}

export function initialDockState(): ToolDockState {
  return { active: 'stats', flyout: null }
}

/**
 * A rail button pressed. The pressed tab always becomes the active one, so expanding the dock later shows it;
 * collapsed, the same button again closes its flyout.
 */
export function chooseTab(state: ToolDockState, key: ToolDockTabKey, collapsed: boolean): ToolDockState {
  if (!collapsed) return { active: key, flyout: null }
  return { active: key, flyout: state.flyout === key ? null : key }
}

export function isTabLit(state: ToolDockState, key: ToolDockTabKey, collapsed: boolean): boolean {
  return collapsed ? state.flyout === key : state.active === key
}

/** The values the page handed the dock, with the dock's own entity type for this tab. */
export function tabPropsFor(values: Omit<ToolDockTabProps, 'entityType'>, tab: ToolDockTab): ToolDockTabProps {
  return { ...values, entityType: tab.entityType }
}
