import { computed, ref, type ComputedRef } from 'vue'

/** How many rows a long list adds at a time. */
export const ROWS_PER_STEP = 100

export interface ShownRows<T> {
  /** The rows on screen: the list's first ones, a step at a time. */
  rows: ComputedRef<readonly T[]>
  /** How many rows are not on screen yet. */
  rest: ComputedRef<number>
  more(): void
}

/**
 * A long list in pages: a page never renders ten thousand rows because the service sent them,
 * the author asks for the next ones with "显示更多".
 */
export function shownRows<T>(list: () => readonly T[] | null | undefined, step = ROWS_PER_STEP): ShownRows<T> {
  const limit = ref(step)
  const all = () => list() ?? []
  const rows = computed(() => {
    const items = all()
    return items.length > limit.value ? items.slice(0, limit.value) : items
  })
  const rest = computed(() => Math.max(0, all().length - limit.value))
  return { rows, rest, more: () => void (limit.value += step) }
}
