import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import { firstPagePreload } from './tooling/firstPagePreload'

// The desktop shell serves the build from its own origin, so every asset path stays relative.
export default defineConfig({
  base: './',
  plugins: [vue(), firstPagePreload()],
  resolve: {
    alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) },
  },
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    chunkSizeWarningLimit: 2048,
  },
  test: {
    include: ['tests/unit/**/*.test.ts'],
    setupFiles: ['tests/unit/pendingTimers.ts'],
    environment: 'jsdom',
    globals: false,
    // Unit tests wait on fake clocks only, so the limits just catch a hang: on a machine with every
    // core busy, mounting a page alone can take several seconds of real time.
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
})
