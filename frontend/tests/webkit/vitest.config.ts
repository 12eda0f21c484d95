import { fileURLToPath } from 'node:url'
import { defineConfig } from 'vitest/config'
import { workerCount } from '../../../scripts/lib/workers.mjs'

// A whole shell per file: half the cores, at most three (QUILLORA_LANE_WORKERS sets it by hand).
const workers = workerCount('lane')

// The WebKitGTK lane: the real shell over WebDriver. Each file brings up its own display, stand-in
// and driver, so files run side by side.
export default defineConfig({
  resolve: {
    alias: { '@': fileURLToPath(new URL('../../src', import.meta.url)) },
  },
  test: {
    root: fileURLToPath(new URL('.', import.meta.url)),
    include: ['**/*.test.ts'],
    environment: 'node',
    testTimeout: 120_000,
    // A lane that did not start is started once more in its file's first hook.
    hookTimeout: 150_000,
    pool: 'forks',
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
})
