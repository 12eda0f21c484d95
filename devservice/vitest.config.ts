import { defineConfig } from 'vitest/config'
import { fileURLToPath } from 'node:url'

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // The stand-in runs on its own fake clock; the limit only catches a hang, also on a busy machine.
    testTimeout: 30_000,
  },
})
