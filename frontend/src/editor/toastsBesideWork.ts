import { onBeforeUnmount, onMounted, watch, type Ref } from 'vue'
import { STATUS_BAR_PX } from '@/editor/editorLayout'
import { resetToastPlace, setToastPlace, toastPlaceBeside, type WorkSpan } from '@/services/toastPlace'

/** The horizontal extent covered by these boxes together; null when there is none to keep clear. */
export function spanOf(boxes: readonly { left: number; right: number; width: number }[]): WorkSpan | null {
  const shown = boxes.filter((b) => b.width > 0)
  if (!shown.length) return null
  return { left: Math.min(...shown.map((b) => b.left)), right: Math.max(...shown.map((b) => b.right)) }
}

/**
 * While the editor page is shown, the window's toasts land beside the chapter's title field and
 * text column. The work moves when a pane beside it folds, opens or changes width, which resizes
 * `pane`; the window's own resizing and a chapter opened or closed are followed too.
 */
export function useToastsBesideWork(pane: Ref<HTMLElement | null>, work: () => WorkSpan | null, shownChapter: () => unknown): void {
  // Above the status bar, whose save state and counts the author reads while a notice shows.
  const place = () => setToastPlace(toastPlaceBeside(work(), window.innerWidth, STATUS_BAR_PX))
  let observer: ResizeObserver | null = null
  onMounted(() => {
    window.addEventListener('resize', place)
    if (typeof ResizeObserver !== 'undefined' && pane.value) {
      observer = new ResizeObserver(place)
      observer.observe(pane.value)
    }
    place()
  })
  watch(shownChapter, place, { flush: 'post' })
  onBeforeUnmount(() => {
    window.removeEventListener('resize', place)
    observer?.disconnect()
    observer = null
    resetToastPlace()
  })
}
