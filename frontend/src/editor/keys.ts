import { isComposing, type EditorFeatureHooks } from './pageOps'

/** What the editor page's keys reach. */
export interface EditorKeyTargets {
  save(): void
  toggleFocus(): void
  expandDock(): void
  minimalMode(): boolean
  exitMinimal(): void
  hooks: EditorFeatureHooks
}

/**
 * The editor page's window keys; the first rule that matches acts. Keys are compared by the
 * character they produce, so Ctrl+Shift+S ("S" with Shift) is no save, while Caps Lock's "S"
 * without Shift still is. Answers whether the key was taken.
 */
export function handleEditorKey(event: KeyboardEvent, t: EditorKeyTargets): boolean {
  if (isComposing(event)) return false
  const mod = event.ctrlKey || event.metaKey
  const key = event.key
  const take = (run: () => void) => {
    event.preventDefault()
    run()
    return true
  }
  if (mod) {
    if ((key === 's' || key === 'S') && !event.shiftKey) return take(t.save)
    if (key === '\\') return take(t.toggleFocus)
    if (key === '/') return take(t.expandDock)
    if (key === 'k' || key === 'K') return take(() => t.hooks.openInlineAi?.())
  }
  const stage = t.hooks.inlineAiStage?.() ?? 'closed'
  if (key === 'Escape') {
    // One Escape does one thing, from the innermost layer outwards.
    if (stage !== 'closed') return take(() => t.hooks.closeInlineAi?.())
    if (t.hooks.closeDockFlyout?.()) {
      event.preventDefault()
      return true
    }
    if (t.hooks.continueWritingRuns?.()) return take(() => t.hooks.stopContinueWriting?.())
    if (t.minimalMode()) return take(t.exitMinimal)
    return false
  }
  if (key === 'Enter' && stage === 'preview') return take(() => t.hooks.acceptInlineAi?.())
  return false
}
