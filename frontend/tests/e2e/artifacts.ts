import { fileURLToPath } from 'node:url'

/** What test files leave behind: screenshots, images, and their summary lines. */
export const ARTIFACTS_DIR = fileURLToPath(new URL('../../../build/e2e-artifacts', import.meta.url))
/** Files of summary lines, one per test file, that the run's teardown adds up (summary.ts). */
export const SUMMARY_SUFFIX = '.summary.txt'
