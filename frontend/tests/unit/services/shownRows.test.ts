import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, shallowRef } from 'vue'
import { ROWS_PER_DRAW, ROWS_PER_STEP, shownRows } from '@/services/shownRows'

const ids = (n: number, from = 1) => Array.from({ length: n }, (_, i) => from + i)

describe('shownRows', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function held(initial: number[]) {
    const list = shallowRef(initial)
    const scope = effectScope()
    const shown = scope.run(() => shownRows(() => list.value))!
    return { list, shown, scope }
  }

  it('draws a long answer a slice per task up to one step, with the rest counted from the step', async () => {
    const { list, shown, scope } = held([])
    list.value = ids(10_000)
    await nextTick()
    expect(shown.rows.value).toEqual(ids(ROWS_PER_DRAW))
    expect(shown.rest.value).toBe(10_000 - ROWS_PER_STEP)
    await vi.runAllTimersAsync()
    expect(shown.rows.value).toEqual(ids(ROWS_PER_STEP))

    shown.more()
    await vi.runAllTimersAsync()
    expect(shown.rows.value).toEqual(ids(2 * ROWS_PER_STEP))
    expect(shown.rest.value).toBe(10_000 - 2 * ROWS_PER_STEP)
    scope.stop()
  })

  it('shows a short list whole at once and never takes drawn rows back when the list is replaced', async () => {
    const { list, shown, scope } = held(ids(ROWS_PER_DRAW))
    expect(shown.rows.value).toEqual(ids(ROWS_PER_DRAW))
    expect(shown.rest.value).toBe(0)
    expect(vi.getTimerCount()).toBe(0)

    list.value = ids(ROWS_PER_STEP + 5)
    await vi.runAllTimersAsync()
    list.value = ids(ROWS_PER_STEP + 5, 2)
    await nextTick()
    expect(shown.rows.value).toEqual(ids(ROWS_PER_STEP, 2))
    scope.stop()
  })

  it('leaves no timer behind when its page goes while rows are still to draw', async () => {
    const { list, scope } = held([])
    list.value = ids(500)
    await nextTick()
    expect(vi.getTimerCount()).toBe(1)
    scope.stop()
    expect(vi.getTimerCount()).toBe(0)
  })
})
