import { writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { afterAll, beforeAll, beforeEach } from 'vitest'
import { ARTIFACTS_DIR, startLane, type Lane, type LaneOptions } from './harness'

/**
 * One lane for a test file: started before its tests and closed after them; before each test the
 * stand-in is reset and `prepare` runs. A failing test leaves a screenshot and what the driver and
 * the shell printed (webkit-failed-<test>.png and .log). With `resetEach: false` the stand-in is
 * reset once, before the first test, for files whose tests go on from one another's state.
 */
export function useLane(
  take: (lane: Lane) => void,
  prepare?: () => Promise<unknown>,
  options: LaneOptions & { resetEach?: boolean } = {},
): void {
  let lane: Lane | undefined
  let started = false
  beforeAll(async () => {
    lane = await startLane(options)
    take(lane)
  })
  afterAll(async () => {
    await lane?.close()
  })
  beforeEach(async ({ task, onTestFailed }) => {
    onTestFailed(async () => {
      const name = `failed-${task.name.slice(0, 20).replace(/\W+/g, '-')}`
      writeFileSync(join(ARTIFACTS_DIR, `webkit-${name}.log`), lane?.output() ?? '')
      await lane?.screenshot(name).catch(() => undefined)
    })
    if (started && options.resetEach === false) return
    started = true
    await lane!.control('/__control/reset', {})
    await prepare?.()
  })
}
