import { defineAsyncComponent, type Component } from 'vue'
import type { ToolDockPanelName } from './toolDockTabs'

// Each panel's code is fetched the first time its tab is shown.
export const TOOL_DOCK_PANELS: Record<ToolDockPanelName, Component> = {
  stats: defineAsyncComponent(() => import('./tabs/StatsTab.vue')),
  ai: defineAsyncComponent(() => import('./tabs/AiTab.vue')),
  entity: defineAsyncComponent(() => import('./tabs/EntityTab.vue')),
  notes: defineAsyncComponent(() => import('./tabs/NotesTab.vue')),
  worldbuild: defineAsyncComponent(() => import('./tabs/WorldBuildTab.vue')),
}
