import { defineConfig } from 'vitest/config'
import { fileURLToPath } from 'node:url'
import { workerCount } from '../scripts/lib/workers.mjs'

// Each file runs its own stand-in and Chromium; most of a file's time is waiting on the page, so
// files overlap even on two cores. QUILLORA_E2E_WORKERS sets the count by hand.
const workers = workerCount('e2e')

// Browser tests: real Chromium against the stand-in service serving the built app.
export default defineConfig({
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  test: {
    include: ['tests/e2e/**/*.test.ts'],
    globalSetup: ['tests/e2e/summary.ts'],
    environment: 'node',
    // Real browser time: generous, as the files share the machine with each other.
    testTimeout: 120_000,
    hookTimeout: 120_000,
    // A poll waits on something the page or the stand-in does next; a second (the default) is too
    // short for that on a machine whose cores are all busy.
    expect: { poll: { timeout: 10_000 } },
    pool: 'forks',
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
})
