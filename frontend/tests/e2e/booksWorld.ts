import { afterAll, expect } from 'vitest'
import { recordSummary } from './harness'

/**
 * What a books and world-building scenario found wrong: characters gone or changed (lost), a record
 * in the wrong book or place (misplaced), a second book, record or notebook (duplicated). Each file's
 * share goes into one RELIABILITY line for the run.
 */
export interface BooksWorldFindings {
  lost: string[]
  misplaced: string[]
  duplicated: string[]
}

/** Registers the file's share of the line; returns the runner of one scenario, which fails on any finding. */
export function useBooksWorld(): (name: string, run: (found: BooksWorldFindings) => Promise<void>) => Promise<void> {
  const results: { name: string; found: BooksWorldFindings }[] = []
  afterAll(() => {
    const sum = (key: keyof BooksWorldFindings) => results.reduce((n, r) => n + r.found[key].length, 0)
    for (const r of results) {
      const all = [...r.found.lost, ...r.found.misplaced, ...r.found.duplicated]
      if (all.length) console.log(`  wrong in "${r.name}": ${all.join('; ')}`)
    }
    if (results.length) {
      recordSummary(
        `RELIABILITY books_world scenarios=${results.length} lost=${sum('lost')} misplaced=${sum('misplaced')} duplicated=${sum('duplicated')}`,
      )
    }
  })
  return async (name, run) => {
    const found: BooksWorldFindings = { lost: [], misplaced: [], duplicated: [] }
    await run(found)
    results.push({ name, found })
    expect(found).toEqual({ lost: [], misplaced: [], duplicated: [] })
  }
}
