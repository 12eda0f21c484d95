import { afterAll } from 'vitest'

// Naive UI's toasts keep their hide timer past unmount. One that fires while the test environment is
// being torn down throws "window is not defined" and fails the whole run, so the timers a file leaves
// behind are cleared when it ends.
// Files that run in Node have no window and nothing to clear.
if (typeof window !== 'undefined') {
  const pending = new Set<number>()
  const realSetTimeout = window.setTimeout.bind(window)
  const realClearTimeout = window.clearTimeout.bind(window)

  window.setTimeout = ((handler: TimerHandler, timeout?: number, ...args: unknown[]) => {
    const id: number = realSetTimeout(
      (...callArgs: unknown[]) => {
        pending.delete(id)
        if (typeof handler === 'function') handler(...callArgs)
      },
      timeout,
      ...args,
    )
    pending.add(id)
    return id
  }) as typeof window.setTimeout

  window.clearTimeout = ((id?: number) => {
    if (id !== undefined) pending.delete(id)
    realClearTimeout(id)
  }) as typeof window.clearTimeout

  afterAll(() => {
    for (const id of pending) realClearTimeout(id)
    pending.clear()
  })
}
