import { availableParallelism } from 'node:os'
import { defineConfig } from 'vitest/config'
import { fileURLToPath } from 'node:url'

// Each file runs its own stand-in and Chromium, and a browser wants about two cores: half the
// cores in workers (at most 4), one on a two-core machine. QUILLORA_E2E_WORKERS sets it by hand.
const workers = Number(process.env.QUILLORA_E2E_WORKERS) || Math.min(4, Math.max(1, Math.floor(availableParallelism() / 2)))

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
    pool: 'forks',
    fileParallelism: workers > 1,
    maxWorkers: workers,
  },
})
