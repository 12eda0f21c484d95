// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { workerCount, type WorkerKind } from '../../../../scripts/lib/workers.mjs'

const GIB = 1024 ** 3

describe('test workers that fit the machine', () => {
  it.each<[string, WorkerKind, number, number, Record<string, string>, number]>([
    ['two cores still run two browser files', 'e2e', 2, 24, {}, 2],
    ['eight cores leave one core to the stand-ins', 'e2e', 8, 24, {}, 6],
    ['sixteen cores stop at six browsers', 'e2e', 16, 64, {}, 6],
    ['little memory holds the browsers back', 'e2e', 8, 4, {}, 2],
    ['one shell a core pair', 'lane', 2, 24, {}, 1],
    ['at most three shells', 'lane', 8, 24, {}, 3],
    ['GUI tests on two cores run one at a time', 'gui', 2, 24, {}, 1],
    ['a variable sets the count by hand', 'e2e', 2, 24, { QUILLORA_E2E_WORKERS: '5' }, 5],
    ['a variable that is not a count is ignored', 'lane', 8, 24, { QUILLORA_LANE_WORKERS: 'many' }, 3],
    ['the GUI jobs variable', 'gui', 8, 24, { GUI_TEST_JOBS: '1' }, 1],
  ])('%s', (_name, kind, cores, gib, env, expected) => {
    expect(workerCount(kind, env, cores, gib * GIB)).toBe(expected)
  })
})
