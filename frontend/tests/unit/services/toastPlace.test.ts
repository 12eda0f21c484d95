import { describe, expect, it } from 'vitest'
import { TOAST_GAP_PX, TOAST_STRIP_CLASS, toastPlaceBeside } from '@/services/toastPlace'
import { spanOf } from '@/editor/toastsBesideWork'

describe('toasts beside the work', () => {
  // The spans are those the editor measures: title field and text column at each window size.
  it.each([
    ['1280: the sidebar and tree are wider than the dock', { left: 436, right: 924 }, 1280, 'bottom-left', 436 - 2 * TOAST_GAP_PX],
    ['960: only the sidebar is left of the column', { left: 216, right: 888 }, 960, 'bottom-left', 216 - 2 * TOAST_GAP_PX],
    ['a column pushed left by a folded sidebar', { left: 72, right: 700 }, 1280, 'bottom-right', 1280 - 700 - 2 * TOAST_GAP_PX],
  ] as const)('%s', (_name, work, width, placement, strip) => {
    const place = toastPlaceBeside(work, width, 26)
    expect(place.placement).toBe(placement)
    expect(place.containerClass).toBe(TOAST_STRIP_CLASS)
    expect(place.containerStyle?.width).toBe(`${strip}px`)
    // Above the bar along the foot, and clear of the work on its own side.
    expect(place.containerStyle?.bottom).toBe(`${26 + TOAST_GAP_PX / 2}px`)
    const stripLeft = placement === 'bottom-left' ? TOAST_GAP_PX : width - TOAST_GAP_PX - strip
    expect(stripLeft + strip <= work.left || stripLeft >= work.right).toBe(true)
  })

  it.each([
    ['no chapter shown', null, 1280],
    ['the minimal window, whose text fills it', { left: 16, right: 304 }, 320],
  ] as const)('stay at the top with %s', (_name, work, width) => {
    expect(toastPlaceBeside(work, width)).toEqual({ placement: 'top' })
  })

  it('measure the title field and the column together, leaving out what is not laid out', () => {
    const box = (left: number, right: number) => ({ left, right, width: right - left })
    expect(spanOf([box(248, 559), box(216, 888)])).toEqual({ left: 216, right: 888 })
    expect(spanOf([box(0, 0), box(216, 888)])).toEqual({ left: 216, right: 888 })
    expect(spanOf([])).toBeNull()
  })
})
