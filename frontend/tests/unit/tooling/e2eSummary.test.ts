// @vitest-environment node
import { describe, expect, it } from 'vitest'
import { aggregateSummaries } from '../../e2e/summary'

describe('summary lines of the browser tests', () => {
  it.each([
    [
      'adds up the counts of one kind and name from several files',
      ['RELIABILITY chapter_save scenarios=10 lost=0', 'RELIABILITY chapter_save scenarios=2 lost=3'],
      ['RELIABILITY chapter_save scenarios=12 lost=3'],
    ],
    [
      'keeps other names and kinds apart, in the order they first appear',
      [
        'RELIABILITY chapter_save scenarios=1 lost=0',
        'SECURITY ipc attempts=4 accepted=0',
        'RELIABILITY practice_draft scenarios=3 lost=0',
        'RELIABILITY chapter_save scenarios=1 lost=1',
      ],
      ['RELIABILITY chapter_save scenarios=2 lost=1', 'SECURITY ipc attempts=4 accepted=0', 'RELIABILITY practice_draft scenarios=3 lost=0'],
    ],
    [
      'passes lines without counts unchanged and drops blank ones',
      ['', 'note: 2 screenshots', '  ', 'RELIABILITY x n=1'],
      ['note: 2 screenshots', 'RELIABILITY x n=1'],
    ],
    ['a count missing from one file counts from where it appears', ['K n a=1', 'K n a=2 b=5'], ['K n a=3 b=5']],
  ])('%s', (_name, lines, expected) => {
    expect(aggregateSummaries(lines)).toEqual(expected)
  })
})
