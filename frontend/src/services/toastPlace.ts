import { reactive } from 'vue'

/** Where the window's toasts land: the kit's message placements, and a strip they are kept within. */
export interface ToastPlace {
  placement: 'top' | 'bottom-left' | 'bottom-right'
  /** Set while toasts are kept to a strip beside the work; the strip's width is `containerStyle`'s. */
  containerClass?: string
  containerStyle?: Record<string, string>
}

/** The horizontal extent of what the author works on (a chapter's title field and its text column). */
export interface WorkSpan {
  left: number
  right: number
}

/** Space kept between a toast and the window's edge or the work. */
export const TOAST_GAP_PX = 12
/** A strip narrower than this holds a toast only as a column of a few characters a line. */
export const TOAST_STRIP_MIN_PX = 160
export const TOAST_STRIP_CLASS = 'toasts-beside-work'

const TOP: ToastPlace = { placement: 'top' }

/**
 * Toasts go to the bottom of the wider side beside the work, so they cover neither the title being
 * named nor the text being written. When neither side holds a readable strip (the minimal window),
 * they stay at the top as everywhere else. `bottomInset` keeps a bar along the window's foot readable.
 */
export function toastPlaceBeside(work: WorkSpan | null, windowWidth: number, bottomInset = 0): ToastPlace {
  if (!work) return TOP
  const leftStrip = work.left - 2 * TOAST_GAP_PX
  const rightStrip = windowWidth - work.right - 2 * TOAST_GAP_PX
  const strip = Math.floor(Math.max(leftStrip, rightStrip))
  if (strip < TOAST_STRIP_MIN_PX) return TOP
  const left = leftStrip >= rightStrip
  return {
    placement: left ? 'bottom-left' : 'bottom-right',
    containerClass: TOAST_STRIP_CLASS,
    containerStyle: {
      ...(left ? { left: `${TOAST_GAP_PX}px`, right: 'auto' } : { left: 'auto', right: `${TOAST_GAP_PX}px` }),
      bottom: `${bottomInset + TOAST_GAP_PX / 2}px`,
      width: `${strip}px`,
    },
  }
}

/** The window's one toast place; the root's message provider follows it. */
export const toastPlace = reactive<ToastPlace>({ ...TOP })

export function setToastPlace(place: ToastPlace): void {
  toastPlace.placement = place.placement
  toastPlace.containerClass = place.containerClass
  toastPlace.containerStyle = place.containerStyle
}

/** Back to the top of the window, where every other page has its toasts. */
export function resetToastPlace(): void {
  setToastPlace(TOP)
}
