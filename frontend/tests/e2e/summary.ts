import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { join } from 'node:path'
import { ARTIFACTS_DIR } from './harness'

const SUMMARY_SUFFIX = '.summary.txt'

/** Summary lines (RELIABILITY, SECURITY ...) that suites leave behind, printed once the whole run is over. */
export function setup(): void {
  if (!existsSync(ARTIFACTS_DIR)) return
  for (const file of readdirSync(ARTIFACTS_DIR)) {
    if (file.endsWith(SUMMARY_SUFFIX) || file === 'reliability.txt') rmSync(join(ARTIFACTS_DIR, file))
  }
}

export function teardown(): void {
  if (!existsSync(ARTIFACTS_DIR)) return
  for (const file of readdirSync(ARTIFACTS_DIR).sort()) {
    if (file.endsWith(SUMMARY_SUFFIX) || file === 'reliability.txt') {
      process.stdout.write(readFileSync(join(ARTIFACTS_DIR, file), 'utf8'))
    }
  }
}
