import { computed, getCurrentScope, onScopeDispose, ref, watch, type ComputedRef } from 'vue'

/** How many rows a long list adds at a time. */
export const ROWS_PER_STEP = 100

/**
 * How many rows one task draws; a longer list gets its next rows in the tasks after. Small, because
 * a row with a couple of UI-kit buttons costs about a millisecond to set up, and the page must
 * answer the author within a frame or two of a long answer.
 */
export const ROWS_PER_DRAW = 10

export interface ShownRows<T> {
  /** The rows on screen: the list's first ones, a step at a time. */
  rows: ComputedRef<readonly T[]>
  /** How many rows are not on screen yet. */
  rest: ComputedRef<number>
  more(): void
}

/**
 * The list's rows, drawn a slice per task: a page that is handed a hundred rows shows the first
 * ones at once and keeps answering the author while the others follow, instead of drawing all of
 * them before its next frame. Rows once drawn stay drawn, so a reload or a removed row never takes
 * the others off the screen.
 */
export function drawnRows<T>(list: () => readonly T[]): ComputedRef<readonly T[]> {
  const drawn = ref(ROWS_PER_DRAW)
  let timer: ReturnType<typeof setTimeout> | undefined
  const behind = () => drawn.value < list().length
  function drawMore(): void {
    timer = undefined
    drawn.value += ROWS_PER_DRAW
    if (behind()) timer = setTimeout(drawMore)
  }
  watch(behind, (late) => {
    if (late && timer === undefined) timer = setTimeout(drawMore)
  }, { immediate: true })
  if (getCurrentScope()) onScopeDispose(() => clearTimeout(timer))
  return computed(() => {
    const items = list()
    return items.length > drawn.value ? items.slice(0, drawn.value) : items
  })
}

/**
 * A long list in pages: a page never renders ten thousand rows because the service sent them,
 * the author asks for the next ones with "显示更多".
 */
export function shownRows<T>(list: () => readonly T[] | null | undefined, step = ROWS_PER_STEP): ShownRows<T> {
  const limit = ref(step)
  const all = () => list() ?? []
  const asked = computed(() => {
    const items = all()
    return items.length > limit.value ? items.slice(0, limit.value) : items
  })
  const rows = drawnRows(() => asked.value)
  const rest = computed(() => Math.max(0, all().length - limit.value))
  return { rows, rest, more: () => void (limit.value += step) }
}
