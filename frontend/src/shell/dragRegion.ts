import { hasShell } from './bridge'
import { currentWindow } from './window'

/** Elements that move their window when pressed; the web view ignores CSS app-region. */
export const DRAG_REGION_SELECTOR = '.minimal-drag-bar'

function onPress(event: MouseEvent): void {
  if (event.button !== 0) return
  const target = event.target
  if (!(target instanceof Element) || !target.closest(DRAG_REGION_SELECTOR)) return
  if (!hasShell()) return
  event.preventDefault()
  currentWindow()
    .startDragging()
    .catch((error: unknown) => console.warn('window drag failed', error))
}

/**
 * Lets a primary-button press on a drag region start a system move of the window. Listens on the
 * document, so regions that pages add later work too. Answers a function that removes the listener.
 */
export function installDragRegions(root: Document = document): () => void {
  root.addEventListener('mousedown', onPress, true)
  return () => root.removeEventListener('mousedown', onPress, true)
}
